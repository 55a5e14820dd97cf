// Read-only zip container: the directory and every entry's stored bytes are
// kept in memory, entries are handed out by index or by name.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillon {

using Bytes = std::string;

class EZipFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EZipFileCRCError : public EZipFileError {
public:
    using EZipFileError::EZipFileError;
};

// The 26 bytes that follow the local header signature; the central header
// carries the same block after its "version made by".
struct TZipHeaderBlock {
    uint16_t VersionNeeded = 0;
    uint16_t Flags = 0;
    uint16_t CompressionMethod = 0;
    uint16_t LastModTime = 0;
    uint16_t LastModDate = 0;
    uint32_t Crc32 = 0;
    uint32_t CompressedSize = 0;
    uint32_t UncompressedSize = 0;
    uint16_t FileNameLength = 0;
    uint16_t ExtraFieldLength = 0;
};

struct TLocalFile {
    uint32_t LocalFileHeaderSignature = 0;
    TZipHeaderBlock Local;
    Bytes FileName;
    Bytes ExtraField;
    Bytes CompressedData;

    uint32_t CentralFileHeaderSignature = 0;
    uint16_t CentralVersionMadeBy = 0;
    TZipHeaderBlock Central;
    uint16_t CentralFileCommentLength = 0;
    uint16_t CentralDiskNumberStart = 0;
    uint16_t CentralInternalFileAttributes = 0;
    uint32_t CentralExternalFileAttributes = 0;
    uint32_t CentralRelativeOffsetOfLocalHeader = 0;
    Bytes CentralFileName;
    Bytes CentralExtraField;
    Bytes CentralFileComment;
};

using TLocalFiles = std::vector<TLocalFile>;

struct TZipEndOfCentralDir {
    uint32_t Signature = 0;
    uint16_t DiskNumber = 0;
    uint16_t CentralDirStartDisk = 0;
    uint16_t EntriesOnDisk = 0;
    uint16_t TotalEntries = 0;
    uint32_t CentralDirSize = 0;
    uint32_t CentralDirOffset = 0;
    uint16_t CommentLength = 0;
};

uint32_t zipCrc32(const void* data, size_t size);

// Deflated entries are inflated up to this size and refused beyond it: a small
// archive can claim, or really hold, gigabytes.
uint32_t& zipMaxContentSize();

class TZipArchive {
public:
    // Reads the directory and the stored bytes of every entry. `data` is the
    // whole stream; `startPos` is the stream position when loading began.
    void Load(const Bytes& data, size_t startPos = 0);
    // Reads the whole file, then loads it.
    void LoadFromFile(const std::string& path);

    size_t Count() const { return Files.size(); }
    Bytes Content(int index) const;
    int IndexOf(const std::string& name) const;
    Bytes Content(const std::string& name) const;

    TLocalFiles Files;
    TZipEndOfCentralDir EndOfCentralDir;
};

}  // namespace quillon
