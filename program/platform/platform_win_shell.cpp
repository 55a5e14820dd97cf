// Shell calls and the folder context-menu keys (Windows only).
#include "platform/platform_win.h"

#include <shellapi.h>

#include "platform/platform.h"
#include "platform/shell_integration.h"

namespace platform::win {

namespace {

// Connects the program to the Windows shell: opening and showing files, the folder context-menu
// keys, and the Recycle Bin. Registry work runs through small helpers that turn a bad status into
// an exception carrying the system's text, while the shell calls report failure by their return
// value. The trawlet::shell functions are thin adapters that convert the program path and pass it
// on to platform::win. Bin lookups and deletions first bring paths into the form the shell
// accepts.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Registry functions return their error instead of setting the last error, so the status itself is
// passed on for the message.
void check(LSTATUS status, const char* what) {
    if (status != ERROR_SUCCESS) throw std::runtime_error(std::string(what) + ": " + systemMessage(DWORD(status)));
}

// A null `name` sets the key's default value. The byte count must include the terminating null:
// three characters give (3 + 1) * 2 = 8.
void setString(HKEY key, const wchar_t* name, const std::u16string& value) {
    check(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         DWORD((value.size() + 1) * sizeof(wchar_t))),
          "RegSetValueEx");
}

void deleteTree(HKEY root, const std::u16string& key) {
    LSTATUS s = RegDeleteTreeW(root, W(key));
    if (s == ERROR_FILE_NOT_FOUND) return;
    check(s, "RegDeleteTree");
    // RegDeleteTree empties the key; the key itself goes with RegDeleteKey.
    s = RegDeleteKeyW(root, W(key));
    // The key may already be gone after the tree deletion, so "not found" counts as success here
    // as well.
    if (s != ERROR_FILE_NOT_FOUND) check(s, "RegDeleteKey");
}

void writeEntry(HKEY root, const std::u16string& keyName, const std::u16string& programPath, bool background) {
    // Starting from an absent key keeps values or subkeys of an earlier entry from surviving.
    deleteTree(root, keyName);
    HKEY key = nullptr;
    check(RegCreateKeyExW(root, W(keyName), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), "RegCreateKeyEx");
    HKEY command = nullptr;
    try {
        setString(key, nullptr, kContextMenuCaption);
        setString(key, L"icon", programPath);
        check(RegCreateKeyExW(key, L"command", 0, nullptr, 0, KEY_WRITE, nullptr, &command, nullptr), "RegCreateKeyEx");
        setString(command, nullptr, contextMenuCommand(programPath, background));
    } catch (...) {
        // `command` is still null if the failure came before its key was opened; `key` is open on
        // every path into this handler.
        if (command) RegCloseKey(command);
        RegCloseKey(key);
        throw;
    }
    RegCloseKey(command);
    RegCloseKey(key);
}

}  // namespace

std::string systemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the function stores its own buffer's address in `text`, hence the cast
    // and the LocalFree below. IGNORE_INSERTS is needed because no arguments are supplied for
    // placeholders in a message.
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out =
        n ? toUtf8(std::u16string(reinterpret_cast<const char16_t*>(text), n)) : "error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

bool shellOpen(const std::u16string& path) {
    auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", W(path), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as a value above 32; smaller ones are error codes.
    return r > 32;
}

bool showInExplorer(const std::u16string& path) {
    std::u16string parameters = u"/e,/select," + path;
    auto r = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", L"explorer.exe", W(parameters), nullptr, SW_SHOWNORMAL));
    return r > 32;
}

std::u16string contextMenuCommand(const std::u16string& programPath, bool background) {
    // For C:\T\t.exe and a folder this gives "C:\T\t.exe" "%1"; the quotes keep paths with blanks
    // as single arguments.
    return u"\"" + programPath + u"\" \"" + (background ? u"%V" : u"%1") + u"\"";
}

void addContextMenu(const std::u16string& programPath, HKEY root) {
    writeEntry(root, kFolderKey, programPath, false);
    writeEntry(root, kBackgroundKey, programPath, true);
}

void removeContextMenu(HKEY root) {
    deleteTree(root, kFolderKey);
    deleteTree(root, kBackgroundKey);
}

}  // namespace platform::win

namespace trawlet::shell {

// Windows: the platform layer writes the keys under HKEY_CLASSES_ROOT; dataHome is not used.

std::string defaultDataHome() { return {}; }
std::vector<std::string> entryFiles(const std::string&) { return {}; }

void addContextMenu(const std::string& programPath, const std::string&) {
    platform::win::addContextMenu(platform::fromUtf8(programPath));
}

void removeContextMenu(const std::string&) { platform::win::removeContextMenu(); }

}  // namespace trawlet::shell

namespace platform {

std::vector<std::u16string> trashFolders() {
    std::vector<std::u16string> out;
    for (const auto& v : mountedVolumes()) {
        // No separator is added, so the volume root must end in a backslash.
        std::u16string bin = v.root + u"$RECYCLE.BIN";
        if (directoryExists(bin)) out.push_back(bin);
    }
    return out;
}

}  // namespace platform

namespace platform {

namespace {

// The path as the shell takes it: without the long-path prefix.
std::u16string shellPath(std::u16string p) {
    // Must be tested before the shorter prefix, which matches these paths too and would leave
    // "UNC\srv\share". Here \\?\UNC\srv\share becomes \\srv\share.
    if (p.rfind(u"\\\\?\\UNC\\", 0) == 0) return u"\\\\" + p.substr(8);
    if (p.rfind(u"\\\\?\\", 0) == 0) return p.substr(4);
    for (auto& c : p)
        if (c == u'/') c = u'\\';
    return p;
}

}  // namespace

std::u16string trashFor(const std::u16string& path) {
    // Fixed volumes keep a Recycle Bin; network and removable drives delete at once.
    std::u16string volume(MAX_PATH + 1, u'\0');
    const std::u16string p = shellPath(path);
    if (!GetVolumePathNameW(reinterpret_cast<const wchar_t*>(p.c_str()), reinterpret_cast<wchar_t*>(volume.data()),
                            DWORD(volume.size())))
        return {};
    // Cuts the buffer at its terminating null; otherwise the bin's name would be appended after
    // the unused zeros.
    volume.resize(std::char_traits<char16_t>::length(volume.c_str()));
    if (GetDriveTypeW(reinterpret_cast<const wchar_t*>(volume.c_str())) != DRIVE_FIXED) return {};
    // The volume path ends in a backslash, so "C:\" gives "C:\$RECYCLE.BIN". The folder's
    // existence is not checked.
    return volume + u"$RECYCLE.BIN";
}

bool moveToTrash(const std::u16string& path, std::u16string& why) {
    std::u16string from = shellPath(path);
    from.push_back(u'\0');  // the list of names ends with an empty one
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = reinterpret_cast<const wchar_t*>(from.c_str());
    // A file too large for the bin is deleted only after the shell's own question.
    op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_WANTNUKEWARNING | FOF_NOERRORUI | FOF_SILENT;
    const int r = SHFileOperationW(&op);
    // The shell can return 0 although the user declined its question, so the abort flag has to be
    // checked as well.
    if (r == 0 && !op.fAnyOperationsAborted) return true;
    // SHFileOperation has result codes of its own that differ from system errors, so the bare
    // number is shown instead of a systemMessage text.
    why = op.fAnyOperationsAborted ? u"已取消" : u"错误号 " + fromUtf8(std::to_string(r));
    return false;
}

}  // namespace platform
