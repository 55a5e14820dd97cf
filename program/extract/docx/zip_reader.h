// Read-only zip archive over an open file: finds the central directory (also
// behind an archive comment), lists the entries and reads one entry by name.
// Sizes come from the central directory, so entries written with data
// descriptors read like any other. Stored and deflated entries only.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform { class File; }

namespace trawlet {

class ZipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ZipReader {
public:
    struct Entry {
        std::string name;  // as stored (UTF-8 or code page 437; names we look up are ASCII)
        uint16_t flags = 0;
        uint16_t method = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t size = 0;
        uint64_t localHeaderOffset = 0;
    };

    // Reads the directory; throws ZipError when the file is not a usable zip archive.
    explicit ZipReader(platform::File& file);

    const std::vector<Entry>& entries() const { return entries_; }
    const Entry* find(const std::string& name) const;

    // The whole uncompressed content of the named entry; throws ZipError when it is
    // missing, encrypted, of an unknown method or damaged.
    std::string read(const std::string& name);

    // Entries whose uncompressed size is above this are refused before anything
    // is inflated: a few megabytes of deflate can claim or really hold gigabytes.
    static uint64_t& maxEntrySize();

private:
    void readAt(uint64_t pos, void* buf, size_t n);
    platform::File& file_;
    uint64_t fileSize_ = 0;
    std::vector<Entry> entries_;
};

}  // namespace trawlet
