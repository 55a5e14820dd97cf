/*
 * Adds and removes the folder context-menu entries that start the program with a folder as its
 * argument. Two builds sit behind the same functions: on Windows an entry is a registry tree,
 * elsewhere it is a file below a data folder. Adding clears the earlier entries before it writes
 * new ones, and removing treats an entry that does not exist as done, so both can be repeated.
 * System errors are thrown as std::runtime_error with the system's message, and a failure part way
 * leaves the entries already written in place.
 */
#include "shell_integration.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace trawlet::shell {

#ifdef _WIN32
// Windows: the keys "Directory\shell\Trawlet" and "Directory\Background\shell\Trawlet"
// under HKEY_CLASSES_ROOT; dataHome is not used.

namespace {

// The first call, with no buffer, only measures and the second converts. The explicit length means
// no terminator is counted, and since the API rejects a length of 0, empty text returns early.
std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Registry functions return their error code directly, so rc is passed in rather than read from
// GetLastError.
void check(LONG rc) {
    if (rc == ERROR_SUCCESS) return;
    wchar_t* buf = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   DWORD(rc), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    // Copied before LocalFree, because the system allocated buf and the throw below would
    // otherwise skip its release.
    std::wstring msg = buf ? buf : L"";
    if (buf) LocalFree(buf);
    throw std::runtime_error(narrow(msg));
}

void setString(HKEY key, const wchar_t* name, const std::wstring& value) {
    // REG_SZ data includes the terminating null and its size is in bytes: "abc" is stored as (3 +
    // 1) * 2 = 8.
    check(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD((value.size() + 1) * sizeof(wchar_t))));
}

void deleteTree(const wchar_t* key) {
    LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    if (rc != ERROR_FILE_NOT_FOUND) check(rc);
}

// Deletes the key first so that no old values or subkeys survive. A null value name sets a key's
// default value: the menu caption on the entry key, the command line on its "command" subkey.
void writeEntry(const wchar_t* keyName, const std::wstring& exe, const wchar_t* argument) {
    deleteTree(keyName);
    HKEY key = nullptr, command = nullptr;
    check(RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    try {
        setString(key, nullptr, wide(kCaption));
        setString(key, L"icon", exe);
        check(RegCreateKeyExW(key, L"command", 0, nullptr, 0, KEY_WRITE, nullptr, &command, nullptr));
        // Both parts are quoted so that paths with spaces stay single arguments: C:\My Apps\t.exe
        // with %1 becomes "C:\My Apps\t.exe" "%1".
        setString(command, nullptr, L"\"" + exe + L"\" \"" + argument + L"\"");
    } catch (...) {
        // Still null if a step before the subkey's creation threw.
        if (command) RegCloseKey(command);
        RegCloseKey(key);
        throw;
    }
    RegCloseKey(command);
    RegCloseKey(key);
}

const wchar_t* const kFolderKey = L"Directory\\shell\\Trawlet";
const wchar_t* const kBackgroundKey = L"Directory\\Background\\shell\\Trawlet";

}  // namespace

std::string defaultDataHome() { return {}; }
std::vector<std::string> entryFiles(const std::string&) { return {}; }

void addContextMenu(const std::string& programPath, const std::string&) {
    const std::wstring exe = wide(programPath);
    // The shell replaces %1 with the clicked folder. A background click has no selected item, so
    // that entry uses %V, the open folder.
    writeEntry(kFolderKey, exe, L"%1");
    writeEntry(kBackgroundKey, exe, L"%V");
}

void removeContextMenu(const std::string&) {
    deleteTree(kFolderKey);
    deleteTree(kBackgroundKey);
}

#else

namespace fs = std::filesystem;

std::string defaultDataHome() {
    // A variable that is set but empty counts as unset.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return x;
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.local/share";
}

// The order matters: addContextMenu picks each path by its index, while removeContextMenu walks
// the whole list.
std::vector<std::string> entryFiles(const std::string& dataHome) {
    return {
        dataHome + "/kio/servicemenus/trawlet.desktop",         // Dolphin (KDE 6 and late 5)
        dataHome + "/nautilus/scripts/" + kCaption,               // Nautilus: Scripts submenu
        dataHome + "/file-manager/actions/trawlet.desktop",     // FileManager-Actions
    };
}

namespace {

// Desktop-entry Exec argument: quoted, with the quoting escapes (\" \` \$ \\)
// written through the string escape of the key file (so \ doubles), and % as %%.
std::string execQuote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        // Two backslashes go into the file, so $ becomes \\$; the key file's string escape reduces
        // that to \$, and Exec unquoting to $. A backslash likewise ends up as four.
        if (c == '"' || c == '`' || c == '$') q += "\\\\";
        else if (c == '\\') q += "\\\\\\";
        else if (c == '%') q += '%';
        q += c;
    }
    return q + "\"";
}

// POSIX shell single quoting.
std::string shQuote(const std::string& s) {
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and
    // reopens it: it's becomes 'it'\''s'.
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
        // Closed explicitly so that an error while flushing, such as a full disk, is seen by the
        // next check; the destructor would drop it.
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
    // The field code %f stays outside execQuote, which would double its % and turn it into literal
    // text.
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
              "exec " + shQuote(programPath) + " \"$target\"\n",
              true);
    // The Profiles value must match the name in the X-Action-Profile group, which holds the Exec
    // line.
    writeFile(files[2],
              std::string("[Desktop Entry]\n"
                          "Type=Action\n"
                          "Name=") +
                  kCaption + "\nTooltip=" + kCaption + "\nIcon=" + programPath +
                  "\nProfiles=folder;\n"
                  "\n"
                  "[X-Action-Profile folder]\n"
                  "MimeTypes=inode/directory;\n"
                  "Exec=" + exec + "\n",
              false);
}

void removeContextMenu(const std::string& dataHome) {
    for (const auto& f : entryFiles(dataHome)) {
        std::error_code ec;
        // The error_code overload reports failure without throwing, so a missing entry is passed
        // over and the loop goes on; another error stops it at that file.
        fs::remove(f, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) throw std::runtime_error(f + ": " + ec.message());
    }
}

#endif

}  // namespace trawlet::shell
