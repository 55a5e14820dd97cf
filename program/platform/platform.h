// The operating-system layer. Everything above it speaks UTF-16 paths and
// Windows-shaped concepts (attribute word, FILETIME); each OS has one
// implementation file beside this header.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/no_copy.h"
#include "shared/codepage_map.h"

namespace platform {

#ifdef _WIN32
inline constexpr char16_t kPathSep = u'\\';
#else
inline constexpr char16_t kPathSep = u'/';
#endif

// Attribute bits of a directory entry.
enum : uint32_t {
    kAttrReadOnly = 0x1,
    kAttrHidden = 0x2,
    kAttrSystem = 0x4,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrReparsePoint = 0x400,  // a linked folder
};

// FILETIME: 100-ns ticks since 1601-01-01 UTC.
using FileTime = int64_t;
// A time the file system does not report (no birth time on many of them).
inline constexpr FileTime kUnknownFileTime = 0;

// One version of a file: a rewrite, a touch or a replacement by rename changes
// at least one field.
struct FileStamp {
    int64_t size = 0;
    int64_t modified = 0;  // last write
    int64_t changed = 0;   // last change of the entry itself (status or metadata)
    uint64_t volume = 0;
    uint64_t fileId = 0;  // inode / Windows file index
    // Changed within the last two seconds: a rewrite of the same size within the
    // file system's clock step (a kernel tick, two seconds on FAT) would keep
    // every field, so such a version is not taken as settled.
    bool recent = false;
};
struct DirEntry {
    std::u16string name;
    int64_t size = 0;
    uint32_t attributes = 0;
    FileTime creationTime = 0;
    FileTime lastWriteTime = 0;
    std::u16string error;  // why listDirectory could not read the entry; empty when it could
    // The stamp (links followed) where the listing's look gives all of it (POSIX);
    // `recent` is not set.
    bool stamped = false;
    FileStamp stamp;
};

// Lists every entry of a folder ("." and ".." included where the OS reports them).
// Returns false when the folder cannot be listed; the callback returns false to stop.
bool listDirectory(const std::u16string& folder, const std::function<bool(const DirEntry&)>& onEntry);

// The path as an absolute one in its plain form: relative to the current
// folder, "." and repeated separators gone, ".." taken off with the name before
// it, no separator at the end (but for a root). A ".." after a link to a folder
// goes where the system goes: the path is then resolved through the link.
// Nothing need exist; empty for an empty path.
std::u16string absoluteNormalPath(const std::u16string& path);

// Stat of one path; false when it does not exist. Links are followed; a link
// whose target is missing (or a loop) keeps its own stat, as in a listing.
bool statPath(const std::u16string& path, DirEntry& out);
bool fileExists(const std::u16string& path);       // a file (links followed)
bool directoryExists(const std::u16string& path);  // a folder (links followed)
bool nameExists(const std::u16string& path);       // the name itself, a link to nothing included

// Why the last failed call of this thread (listing, stat, open) failed, in words
// for the failed-files list.
std::u16string lastErrorText();

// FILETIME -> local date-time value (days since 1899-12-30, fraction = time of day).
double fileTimeToLocalDateTime(FileTime ft);
// Local wall-clock now as a date-time value.
double nowDateTime();

// Replaces `to`; the copy keeps the source's last-write time.
bool copyFile(const std::u16string& from, const std::u16string& to);
bool moveFile(const std::u16string& from, const std::u16string& to);  // never replaces
bool deleteFile(const std::u16string& path);

// The private temporary folder of this user, with a trailing separator; created
// with owner-only access on first use. When its usual name is taken by someone
// else, a fresh private folder of this process (removed at exit). Empty when
// none can be made.
std::u16string tempFolder();
// A folder of this process alone inside the private one, with a trailing
// separator, for the scratch files of a run (library copies, work copies of
// documents). Made on first use and removed at exit; making it removes the
// folders that ended processes (killed ones too) left behind. Empty when it
// cannot be made.
std::u16string processFolder();
// Removes the process folder now; the next processFolder() makes a new one.
void removeProcessFolder();
// Removes what ended processes left in the private folder, without making this
// process's own folder (a search that needs none starts without it).
void sweepProcessFolders();
// Folder of the running executable, with a trailing separator.
std::u16string programFolder();
// Called first thing by the programs: the C library keeps freed blocks of up to
// a few megabytes for the next document instead of returning them to the
// system, so the workers' parts and buffers do not meet fresh pages each time.
void keepFreedMemoryForReuse();
// Called by a worker before its first document, after keepFreedMemoryForReuse:
// its heap starts with memory that costs few faults (a huge page where the
// system gives them out).
void prepareThreadHeap();

// Where the shipped files and the user's files live, each with a trailing
// separator. A build or a portable copy keeps everything in the program's folder;
// an installation has the program in bin/, its libraries in lib/trawlet/ and its
// styles in share/trawlet/ of the same prefix.
std::u16string libraryFolder();  // quillon and the PDF engine adapter
std::u16string dataFolder();     // styles/
// trawlet.ini and CacheFiles.lst: beside the program when it runs as a portable
// copy from a folder it can write, else $XDG_CONFIG_HOME/trawlet/ and
// $XDG_CACHE_HOME/trawlet/ (~/.config, ~/.cache when unset), made on first use.
// On Windows beside the program, unless the installer put kInstalledMarker there:
// then %APPDATA%\Trawlet\. Empty when no folder is known.
std::u16string settingsFolder();
std::u16string cacheFolder();
inline constexpr char16_t kInstalledMarker[] = u"trawlet-installed.txt";
#ifdef _WIN32
bool runsInstalled();
#else
// The rule behind settingsFolder() and cacheFolder(), given what it looks at:
// `xdgValue` is the XDG variable (null when unset), `homeDefault` the folder
// under $HOME that stands in for it (".config", ".cache"). Makes nothing.
std::u16string userFolderFor(bool portable, const std::u16string& programFolder, const char* xdgValue, const char* home,
                             const char* homeDefault);
// True when the program runs from an installation (its libraries are not beside it).
bool runsInstalled();
#endif

// Millisecond tick counter (wraps at 2^32 like GetTickCount).
uint32_t tickCount();

// Dynamic libraries.
void* loadLibrary(const std::u16string& path);
void* getProcAddress(void* module, const char* name);
void freeLibrary(void* module);
std::string lastLoadError();

// Legacy ("ANSI") code page of the user's locale for document bytes, as Wine maps
// it: zh_CN/zh_SG -> 936, zh_TW/zh_HK/zh_MO -> 950, ja -> 932, ko -> 949, ru/uk/bg/be/sr -> 1251,
// el -> 1253, tr -> 1254, he -> 1255, ar -> 1256, baltic -> 1257, vi -> 1258, th -> 874,
// central European -> 1250, otherwise 1252.
int legacyCodePage();
// Names what, of the user's locale, changes the text a document gives (number and
// date formats, the legacy code page): texts kept under one tag are not valid
// under another.
std::string textLocaleTag();
inline int codePageForLocaleName(std::string_view localeName) { return codepage::forLocaleName(localeName); }
// Decodes bytes of a Windows code page; invalid sequences become U+FFFD.
std::u16string decodeCodePage(const char* data, size_t size, int codePage);
// Encodes to a code page; false when a character has no mapping.
bool encodeCodePage(std::u16string_view text, int codePage, std::string& out);

// Path conversions between the program's UTF-16 and the OS's own form.
std::string toNative(std::u16string_view path);
std::u16string fromNative(std::string_view path);

// UTF helpers used everywhere.
std::string toUtf8(std::u16string_view s);
std::u16string fromUtf8(std::string_view s);  // invalid sequences become U+FFFD

// Read-only file with sharing for all other readers and writers.
class File : NoCopy {
public:
    ~File();
    bool open(const std::u16string& path);
    // Opened without asking what it is: for a caller that already knows it as a
    // regular file and reads no more than a known size from it (no size then).
    bool openKnownFile(const std::u16string& path);
    void close();
    bool isOpen() const;
    int64_t size() const;
    // Reads up to n bytes at the current position; returns bytes read or -1.
    int64_t read(void* buf, int64_t n);
    // One read of the system: fewer bytes than asked need not mean the end.
    int64_t readSome(void* buf, int64_t n);
    // The size the file had when opened, or -1 where opening does not tell.
    int64_t sizeAtOpen() const { return sizeAtOpen_; }
    bool seek(int64_t pos);

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    int64_t sizeAtOpen_ = -1;
};

#ifndef _WIN32
// A name the kernel takes whole, for code that only opens by name: a path too
// long for it goes through its folder, held open here ("/proc/self/fd/N/name",
// so the name keeps its extension). Valid while the object lives.
class ShortPath {
public:
    explicit ShortPath(const std::u16string& path);
    ~ShortPath();
    ShortPath(const ShortPath&) = delete;
    ShortPath& operator=(const ShortPath&) = delete;
    const std::u16string& path() const { return path_; }

private:
    std::u16string path_;
    int folder_ = -1;
};
#endif

// Reads a whole file; false on any error.
bool readWholeFile(const std::u16string& path, std::string& out);

// Mounted volumes in the system's order, each root with a trailing separator:
// the drive roots on Windows; on Linux the mount points of block devices, "/"
// first, never virtual file systems (/proc, /sys, tmpfs ...).
struct VolumeInfo {
    std::u16string root;
    std::u16string fileSystem;  // "NTFS", "ext4" ...; empty when unknown
};
std::vector<VolumeInfo> mountedVolumes();
// The file system of the volume whose root this is ("NTFS", "ext4" ...); empty
// when unknown.
std::u16string volumeFileSystem(const std::u16string& root);
// The file records of an NTFS volume's change journal, one made when the volume
// has none (an existing journal is never changed): every output buffer of the
// enumeration (next start reference, then records) goes to onBuffer, which
// returns the next start reference. False when the volume or its journal cannot
// be used, and always on systems without change journals.
bool readChangeJournal(const std::u16string& root, size_t bufferSize,
                       const std::function<uint64_t(const uint8_t* data, size_t size)>& onBuffer);
#ifndef _WIN32
// The volumes described by the text of /proc/self/mountinfo.
std::vector<VolumeInfo> volumesFromMountInfo(std::string_view mountInfo);
#endif

// The folders where deleted files wait, those that exist: the recycle bin of
// every volume on Windows; on Linux the user's trash and the trash folders the
// freedesktop rules put on the volumes.
std::vector<std::u16string> trashFolders();

// The trash a deleted file goes to, as the desktop's file manager does it: the
// Recycle Bin of a fixed volume on Windows; on Linux the freedesktop trash, the
// user's own for a file on the file system of the user's data folder, else the
// volume's ".Trash/<uid>" or ".Trash-<uid>". Empty when the file has none (a
// network or removable drive on Windows, a volume without a trash that can be made).
std::u16string trashFor(const std::u16string& path);
// Moves the file into trashFor(path); false with `why` (the system's reason) when
// it cannot. The file is either in the trash or where it was.
bool moveToTrash(const std::u16string& path, std::u16string& why);

// Identifies the file system a path lies on; 0 when it cannot be read.
uint64_t fileSystemId(const std::u16string& path);
// Names and kinds of a folder's entries without sizes or times, for whole-volume
// scans. "." and ".." and links to folders are left out; a link to anything else
// counts as a file. When `onFileSystem` is not 0, a folder on another file system
// lists nothing, so a scan never leaves its volume. False when the folder cannot
// be listed.
bool listNames(const std::u16string& folder, uint64_t onFileSystem,
               const std::function<void(const std::u16string& name, bool isFolder)>& onEntry);

}  // namespace platform

namespace platform {

// ---------- files of the text cache ----------

// Links followed; false when the file cannot be looked at.
bool fileStamp(const std::u16string& path, FileStamp& out);

// The text cache's folder with a trailing separator: $XDG_CACHE_HOME/trawlet/text
// (~/.cache when unset) or %LOCALAPPDATA%\Trawlet\TextCache. Not created here.
std::u16string textCacheFolder();
// Makes a folder and its missing parents, readable by the user alone. False
// when it cannot be made or the folder is someone else's.
bool makePrivateFolders(const std::u16string& folder);

enum class WriteResult { Ok, NoSpace, Failed };
// Writes a new file under a name of this process and thread beside `path`, then
// renames it over `path`: a reader sees the old file or the new one, never part of one.
WriteResult replaceFileAtomically(const std::u16string& path, const void* data, size_t size);
// Sets the last-write time to now.
bool touchFile(const std::u16string& path);

}  // namespace platform
