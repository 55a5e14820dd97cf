#pragma once
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "u_XML.h"
#include "text_files.h"

namespace testutil {

// A file in a private temporary folder, removed with the object.
class TempFile {
public:
    TempFile(const std::string& name, const std::string& bytes) {
        char dir[] = "/tmp/qxtestXXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/" + name;
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    ~TempFile() {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    const std::string& path() const { return path_; }
    std::u16string upath() const { return quillon::utf8ToUtf16(path_); }

private:
    std::string dir_, path_;
};

inline std::string corpus(const std::string& rel) { return std::string(TRAWLET_CORPUS_DIR) + "/" + rel; }

inline bool exists(const std::string& p) { return std::ifstream(p).good(); }

inline std::string readFile(const std::string& p) { return testfiles::readAll(p); }
inline std::string collapse(const std::string& s) { return testfiles::collapseSpace(s); }

// The text a workbook reader (TMSExcel, TMSExcelX) loads from these bytes saved
// as `name`, or "ERROR: " and the message it throws.
template <class Reader>
std::string loadedText(const std::string& name, const std::string& bytes) {
    TempFile f(name, bytes);
    Reader x;
    try {
        x.Load(f.upath());
    } catch (const std::exception& e) {
        return std::string("ERROR: ") + e.what();
    }
    return quillon::utf16ToUtf8(x.text());
}

}  // namespace testutil
