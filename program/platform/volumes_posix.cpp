// Mounted volumes and name-only folder listings for whole-volume scans (Linux).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "platform/platform.h"
#include "platform/posix_at.h"

namespace platform {

namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string unescapeMountField(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
            s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
            out += char((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::vector<VolumeInfo> volumesFromMountInfo(std::string_view mountInfo) {
    std::vector<VolumeInfo> out;
    std::set<std::string> devices;
    std::istringstream in{std::string(mountInfo)};
    std::string line;
    bool haveRoot = false;
    VolumeInfo root;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream f(line);
        std::vector<std::string> fields;
        for (std::string w; f >> w;) fields.push_back(w);
        size_t dash = 0;
        for (size_t i = 6; i < fields.size(); ++i)
            if (fields[i] == "-") {
                dash = i;
                break;
            }
        if (fields.size() < 6 || dash == 0 || dash + 2 >= fields.size()) continue;
        const std::string& dev = fields[2];
        std::string mountPoint = unescapeMountField(fields[4]);
        std::string fsType = fields[dash + 1];
        std::string source = unescapeMountField(fields[dash + 2]);
        if (mountPoint.empty() || mountPoint[0] != '/') continue;
        std::string rootPath = mountPoint.back() == '/' ? mountPoint : mountPoint + "/";
        VolumeInfo v{fromNative(rootPath), fromNative(fsType)};
        if (mountPoint == "/") {
            // "/" is always a volume, also when it is an overlay in a container.
            // A later mount over "/" replaces the earlier one.
            root = v;
            haveRoot = true;
            devices.insert(dev);
            continue;
        }
        // Real file systems live on block devices; a device mounted twice (bind
        // mounts) is scanned once.
        if (source.rfind("/dev/", 0) != 0) continue;
        if (!devices.insert(dev).second) continue;
        out.push_back(std::move(v));
    }
    if (haveRoot) out.insert(out.begin(), root);
    return out;
}

std::vector<VolumeInfo> mountedVolumes() {
    std::string text;
    if (!readWholeFile(u"/proc/self/mountinfo", text) || text.empty()) return {VolumeInfo{u"/", {}}};
    auto v = volumesFromMountInfo(text);
    if (v.empty() || v.front().root != u"/") v.insert(v.begin(), VolumeInfo{u"/", {}});
    return v;
}

std::u16string volumeFileSystem(const std::u16string& root) {
    std::u16string r = root.empty() || root.back() != u'/' ? root + u'/' : root;
    for (const auto& v : mountedVolumes())
        if (v.root == r) return v.fileSystem;
    return {};
}

// Linux has no change-journal controls: every volume is walked.
bool readChangeJournal(const std::u16string&, size_t, const std::function<uint64_t(const uint8_t*, size_t)>&) {
    return false;
}

uint64_t fileSystemId(const std::u16string& path) {
    struct stat st;
    if (::stat(toNative(path).c_str(), &st) != 0) return 0;
    return uint64_t(st.st_dev) + 1;  // never 0
}

bool listNames(const std::u16string& folder, uint64_t onFileSystem,
               const std::function<void(const std::u16string& name, bool isFolder)>& onEntry) {
    NativeAt at(toNative(folder));
    int fd = at.ok() ? ::openat(at.dir(), at.rel(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW) : -1;
    if (fd < 0) return false;
    struct stat st;
    // A folder that is another file system's mount point is not listed.
    if (::fstat(fd, &st) != 0 || (onFileSystem != 0 && uint64_t(st.st_dev) + 1 != onFileSystem)) {
        ::close(fd);
        return false;
    }
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return false;
    }
    while (struct dirent* de = ::readdir(d)) {
        const char* n = de->d_name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        unsigned char type = de->d_type;
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat es;
            int flags = type == DT_LNK ? 0 : AT_SYMLINK_NOFOLLOW;
            if (::fstatat(::dirfd(d), n, &es, flags) != 0) {
                // A dangling link is still a name in the folder.
                if (type != DT_LNK) continue;
                type = DT_REG;
            } else if (S_ISDIR(es.st_mode)) {
                if (type == DT_LNK) continue;  // linked folders are never entered
                type = DT_DIR;
            } else {
                type = DT_REG;
            }
        }
        onEntry(fromNative(n), type == DT_DIR);
    }
    ::closedir(d);
    return true;
}

}  // namespace platform
