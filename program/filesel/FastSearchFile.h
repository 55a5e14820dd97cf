// The file list of one volume: on NTFS from the change journal's file records,
// elsewhere (and on every Linux volume) by walking its folders.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet {

// Decides by the name alone (no folder) whether a file is kept.
using TFunFilter = std::function<bool(std::u16string_view name)>;

// One record read from a volume, kept until the paths are built.
struct UsnEntry {
    std::u16string name;  // the stored name; the full path after resolvePaths
    bool isFolder = false;
    uint64_t frn = 0;
    uint64_t parentFrn = 0;
};

// Layout of a version-2 change-journal record.
namespace usn {
inline constexpr size_t kRecordLength = 0, kFileReferenceNumber = 8, kParentFileReferenceNumber = 16,
                        kFileAttributes = 52, kFileNameLength = 56, kFileNameOffset = 58, kFileName = 60;
inline constexpr uint32_t kDirectoryAttribute = 0x10;
inline constexpr size_t kEnumBufferSize = 0x12000;
}  // namespace usn

// Reads the records of one enumeration output buffer (next start reference, then
// records) and appends every folder and every file the filter keeps. Returns the
// next start reference. A record that does not fit the buffer ends the buffer.
uint64_t parseUsnBuffer(const uint8_t* data, size_t size, const TFunFilter& filter, std::vector<UsnEntry>& entries);

class TLogicalDisk {
public:
    // `drive` is the volume's root with its trailing separator ("C:\", "/", "/home/").
    // All the work is done here: when the constructor returns, `files` is complete.
    // `stop`, when given, ends the walk early (files keeps what was found).
    TLogicalDisk(std::u16string drive, TFunFilter filter, const std::atomic<bool>* stop = nullptr);
    virtual ~TLogicalDisk() = default;
    TLogicalDisk(const TLogicalDisk&) = delete;
    TLogicalDisk& operator=(const TLogicalDisk&) = delete;

    std::u16string drive;
    std::vector<std::u16string> files;
    std::vector<std::u16string> folders;  // filled by the journal path only
    std::u16string fileSystem;
    TFunFilter filter;

    static std::u16string volumeFileSystem(const std::u16string& root);
    // The journal path; false when the volume or its journal cannot be used.
    static bool enumerateUsn(const std::u16string& root, std::vector<std::u16string>& folders,
                             std::vector<std::u16string>& files, const TFunFilter& filter);
    // Sorts the entries by reference number and turns every name into a full path below root.
    static void resolvePaths(std::vector<UsnEntry>& entries, const std::u16string& root);
    // Depth-first listing of every file below root that the filter keeps; never
    // leaves root's file system. Checks `stop` before each folder.
    static std::vector<std::u16string> walkDrive(const std::u16string& root, const TFunFilter& filter,
                                                 const std::atomic<bool>* stop = nullptr);
};

}  // namespace trawlet
