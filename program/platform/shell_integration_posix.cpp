// The file-manager entries and the trash folders on Linux.
#include "platform/shell_integration.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace platform
