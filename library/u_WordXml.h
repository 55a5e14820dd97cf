// Word XML document (zip package) reader: one line per non-empty paragraph
// of the main document part.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "u_WideStrings.h"
#include "u_XML.h"
#include "shared/zip/zip.h"

namespace quillon {

class TWordDocXDocument {
public:
    std::u16string FileName;
    TWideStringsText mainText;
    // Read for completeness; they never reach the library's result.
    TWideStringsText endnotes, footnotes, header1, footer1;
    std::vector<std::pair<std::string, std::u16string>> summaryProperties;
    bool readSummaryProperties = true;

    void Load(const std::u16string& fileName);
    void Load() { Load(FileName); }
    // The package's bytes already in memory (no file checks).
    void LoadFromBytes(const std::string& bytes);

private:
    void parsePart(const zip::Archive& zip, const std::string& entry, TWideStringsText& target);
    void parseProperties(const zip::Archive& zip, const std::string& entry);
};

// Whole file as bytes; throws "File %s is not found." when it cannot be read.
std::string readWholeFile(const std::u16string& path);
bool fileExists(const std::u16string& path);

}  // namespace quillon
