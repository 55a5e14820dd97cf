// Read-only zip archive held in memory: central directory, stored and
// deflated entries. Every offset and size is checked against the archive.
#pragma once
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform { class File; }

namespace trawlet::xls {

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZipArchive {
public:
    // Throws ZipError when the bytes are not a readable zip archive.
    explicit ZipArchive(std::string data);
    // An archive read from an open file where its parts lie: only the
    // directory and the entries asked for are read.
    explicit ZipArchive(std::unique_ptr<platform::File> file);
    ~ZipArchive();

    // Entry names compare ASCII case-insensitively, "\" taken as "/", a leading "/" ignored.
    bool has(const std::string& name) const;
    // Whole content of an entry; throws ZipError when missing or damaged.
    std::string read(const std::string& name) const;
    std::vector<std::string> names() const;

    // Entries that would inflate beyond this are refused: a few megabytes of
    // deflate can claim or really hold gigabytes, and every part is parsed
    // into a tree several times its size.
    static uint64_t& maxEntrySize();

private:
    struct Entry {
        std::string name;
        uint16_t method = 0;
        uint16_t flags = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t localOffset = 0;
    };
    const Entry* find(const std::string& name) const;
    void readDirectory();
    // Copies n bytes at pos; throws when they are not all in the archive.
    void readAt(uint64_t pos, size_t n, char* to) const;
    std::string data_;
    std::unique_ptr<platform::File> file_;
    uint64_t size_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace trawlet::xls
