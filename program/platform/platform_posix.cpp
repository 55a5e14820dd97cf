// POSIX implementation of the platform layer.
#include "platform/platform.h"

#include "platform/posix_at.h"
#include "shared/codepage_map.h"
#include "shared/utf_convert.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>
#include <dirent.h>
#include <limits.h>

#include <algorithm>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

// ---------- UTF conversions ----------

std::string toUtf8(std::u16string_view s) { return utf::toUtf8(s); }
std::u16string fromUtf8(std::string_view s) { return utf::fromUtf8(s); }

std::string toNative(std::u16string_view path) { return utf::toUtf8(path, utf::Lone::Escape); }
std::u16string fromNative(std::string_view path) { return utf::fromUtf8(path, utf::Lone::Escape); }

std::u16string errorText(int code) {
    switch (code) {
        case 0: return {};
        case ENOENT: return u"文件或文件夹不存在（或链接指向的目标不存在）";
        case EACCES:
        case EPERM: return u"没有访问权限";
        case ELOOP: return u"链接循环（链接层数过多）";
        case ENAMETOOLONG: return u"路径过长";
        case ENOTDIR: return u"路径中的某一级不是文件夹";
        case EIO: return u"输入/输出错误";
        case EMFILE:
        case ENFILE: return u"打开的文件过多";
        case ENOMEM: return u"内存不足";
        default: return u"错误号 " + fromUtf8(std::to_string(code)) + u"：" + fromUtf8(std::strerror(code));
    }
}

std::u16string lastErrorText() { return errorText(errno); }

// ---------- times ----------

static constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;  // 1970-01-01 in FILETIME
static constexpr double kUnixEpochAsDateTime = 25569.0;                // 1970-01-01 as day count

static FileTime toFileTime(int64_t sec, int64_t nsec) { return kUnixEpochAsFileTime + sec * 10000000LL + nsec / 100; }

double fileTimeToLocalDateTime(FileTime ft) {
    int64_t ticks = ft - kUnixEpochAsFileTime;
    int64_t sec = ticks >= 0 ? ticks / 10000000LL : -((-ticks + 9999999) / 10000000LL);
    int64_t rest = ticks - sec * 10000000LL;  // 0..9999999
    time_t t = time_t(sec);
    struct tm lt {};
    localtime_r(&t, &lt);
    int64_t localSec = sec + lt.tm_gmtoff;
    double days = double(localSec) / 86400.0 + kUnixEpochAsDateTime;
    // Keep whole milliseconds, as a FILETIME converted on Windows would.
    days += double(rest / 10000) / 86400000.0;
    return days;
}

double nowDateTime() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    return fileTimeToLocalDateTime(toFileTime(ns / 1000000000LL, ns % 1000000000LL));
}

uint32_t tickCount() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// ---------- directory listing ----------

// `name` is relative to dirfd (or a whole path with AT_FDCWD); `shownName` is
// the entry's own name.
static bool fillEntry(int dirfd, const char* name, const char* shownName, DirEntry& e) {
    struct statx sx {};
    int rc = statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &sx);
    if (rc != 0) return false;
    // A link is reported as what it points to; a dangling one keeps its own stat.
    bool isLink = false;
    if (S_ISLNK(sx.stx_mode)) {
        struct statx target {};
        if (statx(dirfd, name, AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &target) == 0) sx = target;
        isLink = true;
    }
    e.attributes = 0;
    if (isLink && S_ISDIR(sx.stx_mode)) e.attributes |= kAttrReparsePoint;
    if (S_ISDIR(sx.stx_mode)) e.attributes |= kAttrDirectory;
    if (shownName[0] == '.' && std::strcmp(shownName, ".") != 0 && std::strcmp(shownName, "..") != 0)
        e.attributes |= kAttrHidden;
    if (!(sx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) e.attributes |= kAttrReadOnly;
    e.size = S_ISDIR(sx.stx_mode) ? 0 : int64_t(sx.stx_size);
    e.lastWriteTime = toFileTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    // Some file systems set the mask yet keep no birth time: they report the epoch.
    if ((sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0))
        e.creationTime = toFileTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    else e.creationTime = kUnknownFileTime;
    constexpr unsigned kStampFields = STATX_SIZE | STATX_MTIME | STATX_CTIME | STATX_INO;
    e.stamped = (sx.stx_mask & kStampFields) == kStampFields;
    if (e.stamped) {
        e.stamp.size = int64_t(sx.stx_size);
        e.stamp.modified = int64_t(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
        e.stamp.changed = int64_t(sx.stx_ctime.tv_sec) * 1000000000 + sx.stx_ctime.tv_nsec;
        e.stamp.volume = uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor));
        e.stamp.fileId = uint64_t(sx.stx_ino);
    }
    return true;
}

bool listDirectory(const std::u16string& folder, const std::function<bool(const DirEntry&)>& onEntry) {
    NativeAt at(toNative(folder));
    if (!at.ok()) return false;
    int fd = ::openat(at.dir(), at.rel(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    DirEntry e;
    while (struct dirent* de = readdir(d)) {
        e = DirEntry{};
        if (!fillEntry(dirfd(d), de->d_name, de->d_name, e)) e.error = lastErrorText();
        e.name = fromNative(de->d_name);
        if (!onEntry(e)) break;
    }
    closedir(d);
    return true;
}

bool statPath(const std::u16string& path, DirEntry& out) {
    std::string native = toNative(path);
    if (native.empty()) return false;
    size_t slash = native.find_last_of('/');
    std::string base = slash == std::string::npos ? native : native.substr(slash + 1);
    NativeAt at(native);
    if (!at.ok() || !fillEntry(at.dir(), at.rel(), base.empty() ? "x" : base.c_str(), out)) return false;
    out.name = fromNative(base);
    return true;
}

bool fileExists(const std::u16string& path) {
    struct stat st;
    NativeAt at(toNative(path));
    if (!at.ok() || ::fstatat(at.dir(), at.rel(), &st, 0) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

bool nameExists(const std::u16string& path) {
    struct stat st;
    NativeAt at(toNative(path));
    return at.ok() && ::fstatat(at.dir(), at.rel(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool directoryExists(const std::u16string& path) {
    struct stat st;
    NativeAt at(toNative(path));
    return at.ok() && ::fstatat(at.dir(), at.rel(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

std::u16string absoluteNormalPath(const std::u16string& path) {
    if (path.empty()) return {};
    std::string given = toNative(path);
    if (given[0] != '/') {
        std::error_code ec;
        std::string cwd = std::filesystem::current_path(ec).native();
        if (ec || cwd.empty()) return path;
        given = cwd + "/" + given;
    }
    std::vector<std::string_view> parts;
    bool wentUp = false;
    for (size_t i = 0; i < given.size();) {
        size_t end = given.find('/', i);
        if (end == std::string::npos) end = given.size();
        std::string_view part(given.data() + i, end - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            wentUp = true;
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = end + 1;
    }
    std::string out;
    for (auto part : parts) {
        out += '/';
        out += part;
    }
    if (out.empty()) out = "/";
    // The system takes ".." from where a link leads, not from the link's name:
    // when the plain form names another folder, the real path is the one meant.
    if (wentUp) {
        struct stat meant, plain;
        NativeAt g(given), o(out);
        if (g.ok() && o.ok() && ::fstatat(g.dir(), g.rel(), &meant, 0) == 0 &&
            (::fstatat(o.dir(), o.rel(), &plain, 0) != 0 || plain.st_dev != meant.st_dev ||
             plain.st_ino != meant.st_ino)) {
            if (char* real = ::realpath(given.c_str(), nullptr)) {
                out = real;
                std::free(real);
            }
        }
    }
    return fromNative(out);
}

// ---------- file operations ----------

bool copyFile(const std::u16string& from, const std::u16string& to) {
    std::string src = toNative(from), dst = toNative(to);
    NativeAt srcAt(src);
    int in = srcAt.ok() ? ::openat(srcAt.dir(), srcAt.rel(), O_RDONLY | O_CLOEXEC) : -1;
    if (in < 0) return false;
    // Write to a fresh name, then rename: never write through a planted link.
    std::string tmp = dst + ".part" + std::to_string(::getpid());
    int out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    if (out < 0 && errno == EEXIST) {
        // Left by a killed process whose PID was ours: unlink removes a link, never its target.
        ::unlink(tmp.c_str());
        out = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
    }
    if (out < 0) {
        ::close(in);
        return false;
    }
    char buf[1 << 16];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        for (ssize_t off = 0; off < n;) {
            ssize_t w = ::write(out, buf + off, size_t(n - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            off += w;
        }
        if (!ok) break;
    }
    struct stat st;
    if (ok && ::fstat(in, &st) == 0) {
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), dst.c_str()) != 0) ok = false;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool moveFile(const std::u16string& from, const std::u16string& to) {
    std::string src = toNative(from), dst = toNative(to);
    // link+unlink refuses to replace an existing target, like MoveFile.
    if (::link(src.c_str(), dst.c_str()) == 0) {
        if (::unlink(src.c_str()) != 0) {
            ::unlink(dst.c_str());
            return false;
        }
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st;
    if (::lstat(dst.c_str(), &st) == 0) return false;
    return ::rename(src.c_str(), dst.c_str()) == 0;
}

bool deleteFile(const std::u16string& path) { return ::unlink(toNative(path).c_str()) == 0; }

// ---------- folders ----------

namespace {

void removeTree(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

std::string fallbackTemp;  // a folder of this process only, when the usual name is taken

// "<root>/trawlet-<uid>": ours, a real folder, closed to others. Empty when it
// cannot be made or is not ours.
std::string usualPrivateTemp(const std::string& root) {
    struct stat st;
    std::string dir = root + "trawlet-" + std::to_string(::getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return {};
    return dir + "/";
}

std::string makePrivateTemp() {
    const char* base = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    std::string root;
    if (base && *base && ::stat(base, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) root = base;
    if (root.empty()) {
        const char* t = std::getenv("TMPDIR");
        root = (t && *t) ? t : "/tmp";
    }
    if (root.back() != '/') root += '/';
    std::string dir = usualPrivateTemp(root);
    if (!dir.empty()) return dir;
    // Another user holds the name in a shared folder: a fresh one (mode 0700) of our own.
    std::string templ = root + "trawlet-" + std::to_string(::getuid()) + "-XXXXXX";
    if (!::mkdtemp(templ.data())) return {};
    fallbackTemp = templ;
    std::atexit([] { removeTree(fallbackTemp); });
    return templ + "/";
}

std::mutex processFolderMutex;
std::string processDir;  // with the trailing '/'
int processLockFd = -1;  // held with flock for the life of the folder
bool exitHookSet = false;

bool processAlive(const std::string& pidText) {
    if (pidText.empty() || pidText.size() > 9 || pidText.find_first_not_of("0123456789") != std::string::npos)
        return true;
    return ::kill(pid_t(std::stol(pidText)), 0) == 0 || errno != ESRCH;
}

// Folders "p<PID>-<token>" of processes that have ended: a living owner holds the
// lock file inside, so a reused PID does not keep a dead folder alive. A folder
// is made as "n<PID>-<token>" and renamed once locked; one of those left by a
// process killed while making it goes once its PID is free.
void removeDeadProcessFolders(const std::string& privateDir, const std::string& own) {
    DIR* d = ::opendir(privateDir.c_str());
    if (!d) return;
    std::vector<std::string> dead;
    while (struct dirent* de = ::readdir(d)) {
        std::string name = de->d_name;
        std::string path = privateDir + name;
        size_t dash = name.find('-');
        if (name.size() > 1 && (name[0] == 'p' || name[0] == 'n') && dash != std::string::npos && path + "/" != own &&
            name.find_first_not_of("0123456789", 1) == dash) {
            struct stat st;
            if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
            if (name[0] == 'n') {
                if (!processAlive(name.substr(1, dash - 1))) dead.push_back(path);
                continue;
            }
            int fd = ::open((path + "/lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0) dead.push_back(path);
            if (fd >= 0) ::close(fd);
            continue;
        }
        // Scratch names of earlier versions, directly in the private folder:
        // "tmpdllN.so.part<PID>", "office-<PID>-<n>" of processes that have ended.
        size_t part = name.rfind(".part");
        if (name.rfind("tmpdll", 0) == 0 && part != std::string::npos) {
            if (!processAlive(name.substr(part + 5))) ::unlink(path.c_str());
        } else if (name.rfind("office-", 0) == 0 && name != "office-profile") {
            size_t end = name.find('-', 7);
            if (end != std::string::npos && !processAlive(name.substr(7, end - 7))) removeTree(path);
        }
    }
    ::closedir(d);
    for (const auto& p : dead) removeTree(p);
}

void removeProcessFolderLocked() {
    if (processDir.empty()) return;
    removeTree(processDir);
    processDir.clear();
    if (processLockFd >= 0) ::close(processLockFd);
    processLockFd = -1;
}

}  // namespace

std::u16string tempFolder() {
    static std::mutex m;
    static std::string cached;
    std::lock_guard<std::mutex> lock(m);
    if (cached.empty()) cached = makePrivateTemp();
    return fromNative(cached);
}

std::u16string processFolder() {
    std::string privateDir = toNative(tempFolder());
    std::lock_guard<std::mutex> lock(processFolderMutex);
    if (!processDir.empty()) return fromNative(processDir);
    if (privateDir.empty()) return {};
    std::string pid = std::to_string(::getpid());
    std::string templ = privateDir + "n" + pid + "-XXXXXX";
    if (!::mkdtemp(templ.data())) return {};
    int fd = ::open((templ + "/lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    std::string dir = privateDir + "p" + templ.substr(privateDir.size() + 1);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::rename(templ.c_str(), dir.c_str()) != 0) {
        if (fd >= 0) ::close(fd);
        removeTree(templ);
        return {};
    }
    processDir = dir + "/";
    processLockFd = fd;
    if (!exitHookSet) {
        exitHookSet = true;
        std::atexit([] { removeProcessFolder(); });
    }
    removeDeadProcessFolders(privateDir, processDir);
    return fromNative(processDir);
}

void removeProcessFolder() {
    std::lock_guard<std::mutex> lock(processFolderMutex);
    removeProcessFolderLocked();
}

void sweepProcessFolders() {
    std::string privateDir = toNative(tempFolder());
    if (privateDir.empty()) return;
    std::lock_guard<std::mutex> lock(processFolderMutex);
    removeDeadProcessFolders(privateDir, processDir);
}

void keepFreedMemoryForReuse() {
#ifdef __GLIBC__
    // Blocks under 4 MB come from the heaps (not mapped and unmapped one by one),
    // and up to 8 MB free at a heap's top stays with it: with five workers the
    // default thresholds had every zip part and text meet new pages, a fault each.
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 8 << 20);
#endif
}

void prepareThreadHeap() {
#ifdef __GLIBC__
    // A worker's heap is a reservation of its own, aligned to its size. Its first
    // 2 MB as one huge page cost one fault instead of five hundred. Only where the
    // block is seen to lie in such a mapping (never the main heap).
    constexpr uintptr_t kHeapSpan = uintptr_t(64) << 20;
    constexpr size_t kWarm = size_t(2) << 20;
    char* probe = static_cast<char*>(::malloc(kWarm));
    if (!probe) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(probe), base = at & ~(kHeapSpan - 1);
    bool ownHeap = false;
    uintptr_t end = 0;
    if (FILE* maps = ::fopen("/proc/self/maps", "re")) {
        unsigned long lo = 0, hi = 0;
        char line[512];
        while (::fgets(line, sizeof line, maps))
            if (std::sscanf(line, "%lx-%lx", &lo, &hi) == 2 && lo <= at && at < hi) {
                ownHeap = lo == base;
                end = hi;
                break;
            }
        ::fclose(maps);
    }
#ifndef MADV_COLLAPSE
#define MADV_COLLAPSE 25
#endif
    if (ownHeap && end - base >= kWarm) ::madvise(reinterpret_cast<void*>(base), kWarm, MADV_COLLAPSE);
    ::free(probe);
#endif
}

std::u16string programFolder() {
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return u"./";
    std::string p(buf, size_t(n));
    size_t slash = p.find_last_of('/');
    return fromNative(p.substr(0, slash + 1));
}

// ---------- where files live ----------

// The installed layout, relative to the program's bin/ (set by the build's install rules).
#ifndef TRAWLET_INSTALLED_LIBDIR
#define TRAWLET_INSTALLED_LIBDIR "../lib/trawlet/"
#endif
#ifndef TRAWLET_INSTALLED_DATADIR
#define TRAWLET_INSTALLED_DATADIR "../share/trawlet/"
#endif

bool runsInstalled() { return directoryExists(programFolder() + fromUtf8(TRAWLET_INSTALLED_LIBDIR)); }

std::u16string libraryFolder() {
    return runsInstalled() ? programFolder() + fromUtf8(TRAWLET_INSTALLED_LIBDIR) : programFolder();
}

std::u16string dataFolder() {
    return runsInstalled() ? programFolder() + fromUtf8(TRAWLET_INSTALLED_DATADIR) : programFolder();
}

std::u16string userFolderFor(bool portable, const std::u16string& programFolder, const char* xdgValue, const char* home,
                             const char* homeDefault) {
    if (portable) return programFolder;
    // Relative values are invalid by the XDG rules, as are empty ones.
    if (xdgValue && xdgValue[0] == '/') {
        std::string base(xdgValue);
        if (base.back() != '/') base += '/';
        return fromNative(base + "trawlet/");
    }
    if (home && home[0] == '/') {
        std::string base(home);
        if (base.back() != '/') base += '/';
        return fromNative(base + homeDefault + "/trawlet/");
    }
    return {};
}

namespace {
// A portable copy: everything beside the program, in a folder this process may write.
bool runsPortable() { return !runsInstalled() && ::access(toNative(programFolder()).c_str(), W_OK) == 0; }

std::u16string madeUserFolder(const char* variable, const char* homeDefault) {
    std::u16string folder =
        userFolderFor(runsPortable(), programFolder(), std::getenv(variable), std::getenv("HOME"), homeDefault);
    if (!folder.empty() && !directoryExists(folder)) {
        std::error_code ec;
        std::filesystem::create_directories(toNative(folder), ec);
        ::chmod(toNative(folder).c_str(), 0700);
    }
    return folder;
}
}  // namespace

std::u16string settingsFolder() { return madeUserFolder("XDG_CONFIG_HOME", ".config"); }
std::u16string cacheFolder() { return madeUserFolder("XDG_CACHE_HOME", ".cache"); }

// ---------- libraries ----------

void* loadLibrary(const std::u16string& path) { return ::dlopen(toNative(path).c_str(), RTLD_NOW | RTLD_LOCAL); }
void* getProcAddress(void* module, const char* name) { return module ? ::dlsym(module, name) : nullptr; }
void freeLibrary(void* module) {
    if (module) ::dlclose(module);
}
std::string lastLoadError() {
    const char* e = ::dlerror();
    return e ? e : "";
}

// ---------- code pages ----------

int legacyCodePage() { return codepage::ofEnvironment(); }

std::string textLocaleTag() {
    // The locale each category follows: LC_ALL, then the category, then LANG.
    std::string tag;
    for (const char* category : {"LC_NUMERIC", "LC_TIME", "LC_MONETARY"}) {
        const char* name = nullptr;
        for (const char* var : {"LC_ALL", category, "LANG"}) {
            const char* v = std::getenv(var);
            if (v && *v) {
                name = v;
                break;
            }
        }
        tag += name ? name : "C";
        tag += ';';
    }
    return tag + std::to_string(legacyCodePage());
}

namespace {

// Decoding table of one code page, built once through iconv: single bytes and,
// for the double-byte pages, every lead/trail pair. 0xFFFF marks "no mapping".
struct CodePageTable {
    bool doubleByte = false;
    char16_t single[256];
    std::vector<char16_t> pairs;  // index lead << 8 | trail

    // cd: a converter from the code page to UTF-16LE, closed by the caller.
    CodePageTable(iconv_t cd, bool twoByte) {
        auto conv = [&](const unsigned char* in, size_t n) -> uint32_t { return codepage::convertOne(cd, in, n); };
        for (int b = 0; b < 256; ++b) {
            unsigned char c = static_cast<unsigned char>(b);
            single[b] = cd == iconv_t(-1) ? char16_t(b) : char16_t(conv(&c, 1));
        }
        doubleByte = twoByte;
        if (doubleByte && cd != iconv_t(-1)) {
            pairs.assign(65536, 0xFFFF);
            for (int lead = 0x81; lead < 256; ++lead) {
                if (single[lead] != 0xFFFF) continue;  // a character of its own, not a lead byte
                for (int trail = 0x40; trail < 256; ++trail) {
                    unsigned char two[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                    pairs[size_t(lead << 8 | trail)] = char16_t(conv(two, 2));
                }
            }
        }
    }
};

const CodePageTable* tableFor(int codePage) {
    static std::mutex m;
    static std::vector<std::pair<int, std::unique_ptr<CodePageTable>>> tables;
    std::lock_guard<std::mutex> lock(m);
    for (auto& [cp, t] : tables)
        if (cp == codePage) return t.get();
    if (codePage == 1200 || codePage == 1201 || codePage == 65001) return nullptr;
    // A page iconv does not know is read as 1252 by the caller (1252 itself,
    // without iconv, as Latin-1).
    iconv_t cd = iconv_open("UTF-16LE", codepage::converterName(codePage).c_str());
    if (cd == iconv_t(-1) && codePage != 1252) return nullptr;
    tables.emplace_back(codePage, std::make_unique<CodePageTable>(cd, codepage::isDoubleByte(codePage)));
    if (cd != iconv_t(-1)) iconv_close(cd);
    return tables.back().second.get();
}

}  // namespace

std::u16string decodeCodePage(const char* data, size_t size, int codePage) {
    std::u16string out;
    if (size == 0) return out;
    if (codePage == 65001) return fromUtf8(std::string_view(data, size));
    const CodePageTable* t = tableFor(codePage);
    if (!t) t = tableFor(1252);
    out.resize(size);
    char16_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        unsigned char b = p[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        char16_t c = t->single[b];
        if (c != 0xFFFF) {
            *o++ = c;
            ++i;
            continue;
        }
        if (t->doubleByte && i + 1 < size) {
            char16_t d = t->pairs[size_t(b) << 8 | p[i + 1]];
            if (d != 0xFFFF) {
                *o++ = d;
                i += 2;
                continue;
            }
        }
        // Invalid or cut-off sequence: one replacement character per bad byte.
        *o++ = u'\uFFFD';
        ++i;
    }
    out.resize(size_t(o - out.data()));
    return out;
}

bool encodeCodePage(std::u16string_view text, int codePage, std::string& out) {
    out.clear();
    if (codePage == 65001) {
        out = toUtf8(text);
        return true;
    }
    // ASCII stays itself in the Windows code pages: no converter to load for it.
    if (codepage::keepsAscii(codePage) && std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
        out.assign(text.begin(), text.end());
        return true;
    }
    iconv_t cd = iconv_open(codepage::converterName(codePage).c_str(), "UTF-16LE");
    if (cd == iconv_t(-1)) return false;
    std::string in16(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        in16[2 * i] = char(text[i] & 0xFF);
        in16[2 * i + 1] = char(text[i] >> 8);
    }
    char* in = in16.data();
    size_t inLeft = in16.size();
    char buf[8192];
    bool ok = true;
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t rc = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, sizeof buf - oLeft);
        if (rc == size_t(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok;
}

// ---------- File ----------

File::~File() { close(); }
bool File::open(const std::u16string& path) {
    close();
    // Regular files only, opened without blocking: a FIFO would wait for a
    // writer forever, a device such as /dev/zero never ends.
    NativeAt at(toNative(path));
    if (!at.ok()) return false;
    fd_ = ::openat(at.dir(), at.rel(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        close();
        return false;
    }
    sizeAtOpen_ = st.st_size;
    return true;
}
bool File::openKnownFile(const std::u16string& path) {
    close();
    NativeAt at(toNative(path));
    if (at.ok()) fd_ = ::openat(at.dir(), at.rel(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    return fd_ >= 0;
}
void File::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    sizeAtOpen_ = -1;
}
bool File::isOpen() const { return fd_ >= 0; }
int64_t File::size() const {
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
}
int64_t File::read(void* buf, int64_t n) {
    if (fd_ < 0) return -1;
    int64_t total = 0;
    auto* p = static_cast<char*>(buf);
    while (total < n) {
        ssize_t r = ::read(fd_, p + total, size_t(n - total));
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        total += r;
    }
    return total;
}
int64_t File::readSome(void* buf, int64_t n) {
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t r = ::read(fd_, buf, size_t(n));
        if (r >= 0 || errno != EINTR) return r;
    }
}
bool File::seek(int64_t pos) { return fd_ >= 0 && ::lseek(fd_, pos, SEEK_SET) == pos; }

ShortPath::ShortPath(const std::u16string& path) : path_(path) {
    std::string native = toNative(path);
    size_t slash = native.rfind('/');
    if (native.size() < PATH_MAX || slash == std::string::npos) return;
    NativeAt at(native.substr(0, slash));
    if (at.ok()) folder_ = ::openat(at.dir(), at.rel(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_ >= 0) path_ = fromNative("/proc/self/fd/" + std::to_string(folder_) + native.substr(slash));
}
ShortPath::~ShortPath() {
    if (folder_ >= 0) ::close(folder_);
}

bool readWholeFile(const std::u16string& path, std::string& out) {
    File f;
    if (!f.open(path)) return false;
    int64_t sz = f.size();
    if (sz < 0) return false;
    out.clear();
    out.resize(size_t(sz));
    int64_t got = f.read(out.data(), sz);
    if (got < 0) return false;
    out.resize(size_t(got));
    // The file may have grown since fstat.
    char buf[65536];
    for (;;) {
        int64_t r = f.read(buf, sizeof buf);
        if (r < 0) return false;
        if (r == 0) break;
        out.append(buf, size_t(r));
    }
    return true;
}

}  // namespace platform
