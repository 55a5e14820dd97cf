// Helpers shared by the reader tests: scratch files, the corpus manifest, text checks.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder for this test program's files, with a trailing "/".
const std::string& scratchDir();
void writeFile(const std::string& path, const std::string& bytes);

struct ManifestRow {
    std::string path;  // relative to the corpus folder
    std::string kind;
    std::vector<std::string> phrases;
    std::string password;
};
std::vector<ManifestRow> manifest();
std::string corpusDir();  // with a trailing "/"
std::string readText(const std::string& path);
// A copy of a corpus file under a folder and a name that no legacy code page can
// spell (Lepcha, a musical symbol outside the BMP, Chinese), ending in ext.
std::string copyUnderUnencodableName(const std::string& corpusFile, const std::string& ext);

// White space runs (including CR LF) collapsed to one blank, ends trimmed.
std::string collapse(const std::string& utf8);
std::u16string u16(const std::string& utf8);
std::string u8(const std::u16string& s);

}  // namespace testsupport
