#pragma once
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "u_XML.h"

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

inline std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// NFC-free whitespace collapse, as the manifest phrases are written.
inline std::string collapse(const std::string& s) {
    std::string out;
    bool space = false;
    for (unsigned char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            space = !out.empty();
            continue;
        }
        if (space) out.push_back(' ');
        space = false;
        out.push_back(char(c));
    }
    return out;
}

}  // namespace testutil
