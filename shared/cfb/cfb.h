// Read-only reader of compound files (OLE2 structured storage, [MS-CFB]),
// shared by the quillon library and the program's workbook component.
// Never reads outside the file; every size is checked against the file size.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cfb {

inline constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct Entry {
    std::u16string name;
    bool isStorage = false;  // false: stream
    uint64_t size = 0;
};

// One open compound file. Errors are reported by the bool results and error().
class CompoundFile {
public:
    CompoundFile();
    ~CompoundFile();
    CompoundFile(const CompoundFile&) = delete;
    CompoundFile& operator=(const CompoundFile&) = delete;

    // True when the bytes start with the 8-byte compound-file signature.
    static bool hasSignature(const void* data, size_t size);
    // Opens a file read-only (the whole file is read into memory).
    bool open(const std::u16string& path);
    // Opens an image already in memory.
    bool openMemory(std::string data);
    // Opens an image in memory the caller keeps, unchanged, while this is open.
    bool openView(const void* data, size_t size);

    // Elements of the root storage, in directory order.
    std::vector<Entry> rootEntries() const;
    // Elements of a storage given by its path from the root ({"ObjectPool", "_123"}).
    std::vector<Entry> entries(const std::vector<std::u16string>& storagePath) const;
    // Reads a whole stream; the path's last element is the stream name (case-insensitive, as in CFB).
    bool readStream(const std::vector<std::u16string>& path, std::string& out) const;
    bool readRootStream(const std::u16string& name, std::string& out) const { return readStream({name}, out); }
    bool hasRootStream(const std::u16string& name) const;
    // Where a root stream's bytes lie in the image, as runs of adjacent
    // sectors in stream order: the bytes readStream gives, without a copy,
    // valid while the file stays open. False for a stream kept in the mini
    // stream or running past the end of the file, and for an empty one.
    bool rootStreamRuns(const std::u16string& name, std::vector<std::string_view>& runs) const;

    const std::string& error() const { return error_; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    mutable std::string error_;
};

}  // namespace cfb
