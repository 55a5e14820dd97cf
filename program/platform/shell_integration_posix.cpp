// The file-manager entries and the trash folders on Linux.
#include "platform/shell_integration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"

namespace trawlet::shell {

namespace fs = std::filesystem;

std::string defaultDataHome() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share";
}

std::vector<std::string> entryFiles(const std::string& dataHome) {
    return {
        dataHome + "/kio/servicemenus/trawlet.desktop",      // Dolphin (KDE 6 and late 5)
        dataHome + "/nautilus/scripts/" + kCaption,          // Nautilus: Scripts submenu
        dataHome + "/file-manager/actions/trawlet.desktop",  // FileManager-Actions
    };
}

namespace {

// Desktop-entry Exec argument: quoted, with the quoting escapes (\" \` \$ \\)
// written through the string escape of the key file (so \ doubles), and % as %%.
std::string execQuote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$') q += "\\\\";
        else if (c == '\\') q += "\\\\\\";
        else if (c == '%') q += '%';
        q += c;
    }
    return q + "\"";
}

// POSIX shell single quoting.
std::string shQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

void writeFile(const std::string& path, const std::string& content, bool executable) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    if (ec) throw std::runtime_error(fs::path(path).parent_path().string() + ": " + ec.message());
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        if (!f) throw std::runtime_error(path + ": " + std::strerror(errno));
        f << content;
        f.close();
        if (!f) throw std::runtime_error(path + ": " + std::strerror(errno));
    }
    // Dolphin only runs service menus that are executable; Nautilus scripts must be.
    if (::chmod(path.c_str(), executable ? 0755 : 0644) != 0)
        throw std::runtime_error(path + ": " + std::strerror(errno));
}

}  // namespace

void addContextMenu(const std::string& programPath, const std::string& dataHome) {
    auto files = entryFiles(dataHome);
    removeContextMenu(dataHome);  // adding replaces earlier entries completely
    const std::string exec = execQuote(programPath) + " %f";
    writeFile(files[0],
              std::string("[Desktop Entry]\n"
                          "Type=Service\n"
                          "MimeType=inode/directory;\n"
                          "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
                          "Actions=trawletSearch;\n"
                          "\n"
                          "[Desktop Action trawletSearch]\n"
                          "Name=") +
                  kCaption + "\nIcon=" + programPath + "\nExec=" + exec + "\n",
              true);
    // Nautilus gives the selection in NAUTILUS_SCRIPT_SELECTED_FILE_PATHS (one per
    // line) and runs the script in the open folder; with nothing selected the open
    // folder itself is searched, like the background entry.
    writeFile(files[1],
              "#!/bin/sh\n"
              "target=$(printf '%s\\n' \"$NAUTILUS_SCRIPT_SELECTED_FILE_PATHS\" | head -n 1)\n"
              "[ -n \"$target\" ] || target=\"$1\"\n"
              "[ -n \"$target\" ] || target=\"$PWD\"\n"
              "case \"$target\" in /*) ;; *) target=\"$PWD/$target\" ;; esac\n"
              "exec " +
                  shQuote(programPath) + " \"$target\"\n",
              true);
    writeFile(files[2],
              std::string("[Desktop Entry]\n"
                          "Type=Action\n"
                          "Name=") +
                  kCaption + "\nTooltip=" + kCaption + "\nIcon=" + programPath +
                  "\nProfiles=folder;\n"
                  "\n"
                  "[X-Action-Profile folder]\n"
                  "MimeTypes=inode/directory;\n"
                  "Exec=" +
                  exec + "\n",
              false);
}

void removeContextMenu(const std::string& dataHome) {
    for (const auto& f : entryFiles(dataHome)) {
        std::error_code ec;
        fs::remove(f, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) throw std::runtime_error(f + ": " + ec.message());
    }
}

}  // namespace trawlet::shell

namespace platform {

// The user's trash, and the trash folders the freedesktop rules put on other volumes.
std::vector<std::u16string> trashFolders() {
    const std::string uid = std::to_string(::getuid());
    std::vector<std::string> candidates = {trawlet::shell::defaultDataHome() + "/Trash"};
    for (const auto& v : mountedVolumes()) {
        std::string root = toNative(v.root);
        if (root.empty() || root.back() != '/') root += '/';
        candidates.push_back(root + ".Trash-" + uid);
        candidates.push_back(root + ".Trash/" + uid);
    }
    std::vector<std::u16string> out;
    for (const auto& c : candidates)
        if (directoryExists(fromNative(c))) out.push_back(fromNative(c));
    return out;
}

namespace {

// The device of the path, or of its nearest ancestor that exists; 0 when none can be read.
dev_t deviceOf(std::string path) {
    struct stat st {};
    while (!path.empty()) {
        if (::stat(path.c_str(), &st) == 0) return st.st_dev;
        const size_t slash = path.find_last_of('/');
        if (slash == std::string::npos) break;
        path.resize(slash == 0 ? 1 : slash);
        if (path == "/" && ::stat("/", &st) == 0) return st.st_dev;
    }
    return 0;
}

// A folder the user owns and may write into, made (with its parents) when missing.
bool ownFolder(const std::string& path, mode_t mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
    const size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !ownFolder(path.substr(0, slash), 0755)) return false;
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST;
}

std::string absoluteNative(const std::u16string& path) {
    std::string p = toNative(path);
    if (!p.empty() && p[0] != '/') {
        std::error_code ec;
        p = (std::filesystem::current_path(ec) / p).string();
    }
    return p;
}

// The mount point of the file's file system: the highest folder above it on the same device.
std::string topFolderOf(const std::string& file, dev_t dev) {
    std::string top = file.substr(0, file.find_last_of('/'));
    if (top.empty()) return "/";
    for (;;) {
        const size_t slash = top.find_last_of('/');
        const std::string up = slash == 0 ? "/" : top.substr(0, slash);
        struct stat st {};
        if (::stat(up.c_str(), &st) != 0 || st.st_dev != dev) return top;
        if (up == "/") return up;
        top = up;
    }
}

// Where the file's trash is, made if it may be, or empty; `made` says whether to make it.
std::string trashFolderFor(const std::string& file, bool make) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return {};
    const std::string home = trawlet::shell::defaultDataHome() + "/Trash";
    // The user's own trash serves its own file system only: a move elsewhere would copy.
    if (deviceOf(home) == st.st_dev) {
        if (!make) {
            // Made on first use, where its first existing ancestor may be written.
            std::string p = home;
            struct stat ps {};
            while (::lstat(p.c_str(), &ps) != 0) {
                const size_t slash = p.find_last_of('/');
                if (slash == std::string::npos || slash == 0) return {};
                p.resize(slash);
            }
            if (!S_ISDIR(ps.st_mode) || ::access(p.c_str(), W_OK | X_OK) != 0) return {};
            return home;
        }
        return ownFolder(home + "/files", 0700) && ownFolder(home + "/info", 0700) ? home : std::string();
    }
    const std::string top = topFolderOf(file, st.st_dev);
    const std::string base = top == "/" ? std::string() : top;
    const std::string uid = std::to_string(::getuid());
    // The administrator's shared trash: a real folder with the sticky bit.
    struct stat ts {};
    const std::string shared = base + "/.Trash";
    if (::lstat(shared.c_str(), &ts) == 0 && S_ISDIR(ts.st_mode) && (ts.st_mode & S_ISVTX)) {
        const std::string mine = shared + "/" + uid;
        if (!make) {
            if (::access(shared.c_str(), W_OK | X_OK) == 0 || ::access(mine.c_str(), W_OK | X_OK) == 0) return mine;
        } else if (ownFolder(mine, 0700) && ownFolder(mine + "/files", 0700) && ownFolder(mine + "/info", 0700)) {
            return mine;
        }
    }
    const std::string own = base + "/.Trash-" + uid;
    if (!make) {
        if (::lstat(own.c_str(), &ts) == 0)
            return S_ISDIR(ts.st_mode) && ::access(own.c_str(), W_OK | X_OK) == 0 ? own : "";
        return ::access(top.c_str(), W_OK | X_OK) == 0 ? own : std::string();
    }
    return ownFolder(own, 0700) && ownFolder(own + "/files", 0700) && ownFolder(own + "/info", 0700) ? own
                                                                                                     : std::string();
}

// The freedesktop "Path=" value: the path's bytes, URL-escaped but for "/".
std::string escapePath(const std::string& p) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : p) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

std::u16string trashFor(const std::u16string& path) {
    const std::string t = trashFolderFor(absoluteNative(path), false);
    return t.empty() ? std::u16string() : fromNative(t);
}

bool moveToTrash(const std::u16string& path, std::u16string& why) {
    const std::string file = absoluteNative(path);
    const std::string trash = trashFolderFor(file, true);
    if (trash.empty()) {
        why = u"这个文件所在的磁盘上没有可用的回收站";
        return false;
    }
    std::string name = file.substr(file.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    // The info file is made first and exclusively: it reserves the name in the trash.
    std::string info;
    int fd = -1;
    for (int n = 1; n < 10000 && fd < 0; ++n) {
        if (n > 1) name = stem + "." + std::to_string(n) + ext;
        info = trash + "/info/" + name + ".trashinfo";
        struct stat st {};
        if (::lstat((trash + "/files/" + name).c_str(), &st) == 0) continue;
        fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            why = lastErrorText();
            return false;
        }
    }
    if (fd < 0) {
        why = u"回收站中同名的文件过多";
        return false;
    }
    char date[32] = "";
    const time_t now = ::time(nullptr);
    struct tm lt {};
    localtime_r(&now, &lt);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &lt);
    const std::string text = "[Trash Info]\nPath=" + escapePath(file) + "\nDeletionDate=" + date + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    const int closeError = ::close(fd) == 0 ? 0 : errno;
    if (!written || closeError) {
        errno = closeError ? closeError : EIO;
        why = lastErrorText();
        ::unlink(info.c_str());
        return false;
    }
    if (::rename(file.c_str(), (trash + "/files/" + name).c_str()) != 0) {
        why = lastErrorText();
        ::unlink(info.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
