// Read-only reader of compound files (OLE2 structured storage, [MS-CFB]),
// shared by the quillon library and the program's workbook component.
// Never reads outside the file; every size is checked against the file size.
#pragma once
#include <cstdint>
#include <functional>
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
    // Opens a regular file read-only; its sectors are read as they are needed.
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
    // The same runs as offsets into the file, for an image in memory or on
    // disk; they may run past the end of a cut-short file (read as zeros).
    struct Extent {
        uint64_t offset = 0;
        uint64_t size = 0;
    };
    bool rootStreamExtents(const std::u16string& name, std::vector<Extent>& extents) const;
    // Copies bytes of the file; past its end they read as zeros. False when the file cannot be read.
    bool readAt(uint64_t offset, size_t n, char* to) const;

    // Called at bounded intervals while sectors are followed or copied, from
    // the next open on; it may throw to abandon the reading.
    void setCheckpoint(std::function<void()> checkpoint) { checkpoint_ = std::move(checkpoint); }

    // Streams larger than this are refused by readStream before they are read.
    static uint64_t& maxStreamSize();

    const std::string& error() const { return error_; }

private:
    bool load(uint64_t size);  // reads the opened source; on failure leaves nothing open
    struct Impl;
    std::unique_ptr<Impl> impl_;
    mutable std::string error_;
    std::function<void()> checkpoint_;
};

}  // namespace cfb
