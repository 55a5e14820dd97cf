// POSIX side of the text cache's file calls.
#include "platform/platform.h"
#include "platform/cache_entry_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/posix_at.h"

namespace platform {

// Follows a symbolic link to its target. Both times are in nanoseconds since 1970, and out is left
// untouched on failure.
bool fileStamp(const std::u16string& path, FileStamp& out) {
    struct stat st;
    NativeAt at(toNative(path));
    if (!at.ok() || ::fstatat(at.dir(), at.rel(), &st, 0) != 0) return false;
    out.size = int64_t(st.st_size);
    out.modified = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    out.changed = int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
    out.volume = uint64_t(st.st_dev);
    out.fileId = uint64_t(st.st_ino);
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t age = int64_t(now.tv_sec) * 1000000000 + now.tv_nsec - std::max(out.modified, out.changed);
    // Within two seconds of now on either side: an age of 1.5 s counts as recent, 3 s does not,
    // nor does a time far ahead of the clock.
    out.recent = age < 2000000000 && age > -2000000000;
    return true;
}

std::u16string textCacheFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') {  // a relative value is to be ignored
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            // Without HOME the user database is asked; if that has no answer either, the empty
            // result means there is no cache folder.
            struct passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home) return {};
        base = std::string(home) + "/.cache";
    }
    // base cannot be empty here, so back() is valid. "/var/c" and "/var/c/" both lead to
    // "/var/c/trawlet/text/".
    if (base.back() != '/') base += '/';
    return fromNative(base + "trawlet/text/");
}

// Makes missing parents first: for "/a/b/c" with only "/a" present it recurses up to "/a", then
// makes b and c. Something other than a folder on the way ends it with false.
static bool makeFolders(const std::string& p) {
    struct stat st;
    if (::stat(p.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    size_t slash = p.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(p.substr(0, slash))) return false;
    // EEXIST means another process made the name since the first stat; the second stat checks that
    // it is a folder.
    return (::mkdir(p.c_str(), 0700) == 0 || errno == EEXIST) && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makePrivateFolders(const std::u16string& folder) {
    // With a trailing slash lstat would follow a link at the end of the path, and the check below
    // would look at its target.
    std::string p = toNative(folder);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    struct stat st;
    if (p.empty() || !makeFolders(p) || ::lstat(p.c_str(), &st) != 0) return false;
    // A symbolic link fails here, as does a folder owned by another user.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    // Mode 0755 leaves 055 after the mask and is narrowed to 0700; 0700 itself needs no change.
    return (st.st_mode & 077) == 0 || ::chmod(p.c_str(), 0700) == 0;
}

WriteResult replaceFileAtomically(const std::u16string& path, const void* data, size_t size) {
    std::string target = toNative(path);
    // The temporary file lies beside the target, so the rename stays on one file system and
    // readers see either the old file or the complete new one. Process and thread are in the name
    // to keep simultaneous writers apart.
    std::string temp = target + "." + std::to_string(::getpid()) + "-" +
                       std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id()) % 1000000007) + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return (errno == ENOSPC || errno == EDQUOT) ? WriteResult::NoSpace : WriteResult::Failed;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    int err = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing sets no errno, so it is counted as a full disk.
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    // Some file systems report a failed write only at close; an earlier error takes precedence.
    if (::close(fd) != 0 && !err) err = errno;
    if (err || ::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved before unlink can overwrite errno.
        if (!err) err = errno;
        ::unlink(temp.c_str());
        return (err == ENOSPC || err == EDQUOT || err == EFBIG) ? WriteResult::NoSpace : WriteResult::Failed;
    }
    return WriteResult::Ok;
}

bool touchFile(const std::u16string& path) { return ::utimensat(AT_FDCWD, toNative(path).c_str(), nullptr, 0) == 0; }

EntryFolder::~EntryFolder() {
    if (fd_ >= 0) ::close(fd_);
}

bool EntryFolder::open(const std::u16string& folder) {
    if (fd_ >= 0) ::close(fd_);
    NativeAt at(toNative(folder));
    // O_PATH is enough, as the descriptor serves only as a base for openat and for fstat.
    fd_ = at.ok() ? ::openat(at.dir(), at.rel(), O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
    return fd_ >= 0;
}

// Compares device and inode. The open descriptor keeps the inode in use, so a folder made anew
// cannot have the same number.
bool EntryFolder::stillAt(const std::u16string& folder) const {
    struct stat held, named;
    NativeAt at(toNative(folder));
    return fd_ >= 0 && ::fstat(fd_, &held) == 0 && at.ok() && ::fstatat(at.dir(), at.rel(), &named, 0) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool CacheEntryFile::open(const EntryFolder& folder, const std::u16string& name) {
    if (folder.fd_ < 0) return false;
    // O_NONBLOCK: something else than an entry under its name (a FIFO) never blocks the search.
    fd_ = ::openat(folder.fd_, toNative(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    return fd_ >= 0;
}

CacheEntryFile::~CacheEntryFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool CacheEntryFile::readUpTo(ByteBuffer& buf, size_t& len, size_t upTo) {
    if (fd_ < 0) return false;
    while (len < upTo) {
        // len is passed as the bytes to keep. An empty buffer asks for 64 KiB here, which reserve
        // raises to its first size of 1 MiB.
        if (buf.capacity() - len < 4096) buf.reserve(std::max<size_t>(2 * buf.capacity(), 64 * 1024), len);
        const size_t want = std::min(buf.capacity(), upTo) - len;
        const ssize_t got = ::read(fd_, buf.data() + len, want);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        len += size_t(got);
        // Taking a short read as the end saves the extra call that would return 0.
        if (size_t(got) < want) return true;  // a regular file's end
    }
    return true;
}

bool CacheEntryFile::markUsed() { return fd_ >= 0 && ::futimens(fd_, nullptr) == 0; }

}  // namespace platform
