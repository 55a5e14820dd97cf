// A per-process scratch file for targets whose reader takes a path: the bytes
// go to RAM-backed storage when there is some, so a run is not disk-bound.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "extract/failure.h"
#include "platform/platform.h"

namespace fuzzfile {

// "<dir>/trawlet-<tag>-fuzz-<pid><ext>", the same path for the whole run.
inline std::string tempPath(std::string_view tag, std::string_view ext) {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/trawlet-" + std::string(tag) + "-fuzz-" + std::to_string(getpid()) + std::string(ext);
}

// The file at `path` holds exactly `bytes` while it lives; removed at the end.
class TempFile {
public:
    TempFile(const std::string& path, std::string_view bytes) : path_(path) {
        FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return;
        ok_ = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        ok_ = std::fclose(f) == 0 && ok_;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
};

// Writes the bytes to this run's file for `tag`/`ext` and hands its path (as the
// readers take it) to read(text, failure); a reader must give exactly one of a
// text and a failure.
template <class Read>
void readAsFileChecked(std::string_view tag, std::string_view ext, const std::string& bytes, Read read) {
    static const std::string path = tempPath(tag, ext);
    TempFile file(path, bytes);
    if (!file.ok()) return;
    std::u16string text;
    trawlet::Failure failure;
    read(platform::fromUtf8(file.path()), text, failure);
    if (text.empty() == failure.empty()) __builtin_trap();
}

}  // namespace fuzzfile
