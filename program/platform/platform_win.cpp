// Windows implementation of the platform layer (wide-character Windows API).
#include "platform/platform.h"

#include "shared/utf_convert.h"

#include <windows.h>
#include <winioctl.h>
#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// wchar_t is 16 bits wide on Windows, so the cast changes only the type. The pointer belongs to
// the string: it may be passed straight into a call, even from a temporary such as W(dir +
// u"lock"), but must not be kept beyond that statement.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string U(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }
std::u16string U(const wchar_t* s, size_t n) { return std::u16string(reinterpret_cast<const char16_t*>(s), n); }

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
FileTime fromFileTime(const FILETIME& ft) { return FileTime((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime); }

// An empty folder stays empty, so a search pattern built from it is a bare "*", which means the
// current folder.
std::u16string withSeparator(std::u16string folder) {
    if (!folder.empty() && folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    return folder;
}

// Shared by listDirectory and statPath, so that both describe an entry the same way. The size
// arrives as two 32-bit halves and is joined here; a folder is reported as 0.
void fillEntry(DirEntry& e, const wchar_t* name, DWORD attributes, DWORD sizeHigh, DWORD sizeLow,
               const FILETIME& created, const FILETIME& written) {
    e.name = U(name);
    e.attributes = attributes;
    e.size = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : int64_t((uint64_t(sizeHigh) << 32) | sizeLow);
    e.creationTime = fromFileTime(created);
    e.lastWriteTime = fromFileTime(written);
}

}  // namespace

// ---------- UTF conversions ----------

std::string toUtf8(std::u16string_view s) { return utf::toUtf8(s); }
std::u16string fromUtf8(std::string_view s) { return utf::fromUtf8(s); }

// The program's strings and the Windows API are both UTF-16; the narrow form,
// for the few interfaces that take bytes, is UTF-8.
std::string toNative(std::u16string_view path) { return toUtf8(path); }
std::u16string fromNative(std::string_view path) { return fromUtf8(path); }

// GetLastError has to come first, since a later API call may overwrite the code. Windows allocates
// the message buffer itself, hence the cast of &msg and the LocalFree. The text loses its trailing
// line break and spaces, and a code without a message yields its number instead.
std::u16string lastErrorText() {
    DWORD code = GetLastError();
    if (code == 0) return {};
    wchar_t* msg = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
    std::u16string text = n && msg ? std::u16string(reinterpret_cast<const char16_t*>(msg), n) : std::u16string();
    if (msg) LocalFree(msg);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ')) text.pop_back();
    return text.empty() ? u"错误号 " + fromUtf8(std::to_string(code)) : text;
}

// ---------- times ----------

// 1601-01-01 (FILETIME zero) is day -109205 of the date-time scale (1899-12-30 = 0).
static constexpr double kFileTimeEpochAsDateTime = -109205.0;

// Converts 100-nanosecond ticks in UTC to local days with a fraction. A local value of
// 125911584000000000 ticks is 145731 whole days, which gives 36526.0 (2000-01-01); six hours later
// gives 36526.25. If the zone conversion fails, the UTC value is used as it is.
double fileTimeToLocalDateTime(FileTime ft) {
    FILETIME utc, local;
    utc.dwLowDateTime = DWORD(uint64_t(ft) & 0xFFFFFFFFu);
    utc.dwHighDateTime = DWORD(uint64_t(ft) >> 32);
    if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
    int64_t ticks = fromFileTime(local);
    int64_t ms = ticks / 10000;  // whole milliseconds, as the system's conversion keeps
    // Days and the rest of the day are split in integer arithmetic, so only the fraction is
    // subject to rounding.
    return kFileTimeEpochAsDateTime + double(ms / 86400000) + double(ms % 86400000) / 86400000.0;
}

double nowDateTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return fileTimeToLocalDateTime(fromFileTime(now));
}

// The counter wraps to 0 after about 49.7 days, so compare two readings by unsigned subtraction,
// not by which is larger.
uint32_t tickCount() { return GetTickCount(); }

// ---------- directory listing ----------

bool listDirectory(const std::u16string& folder, const std::function<bool(const DirEntry&)>& onEntry) {
    std::u16string pattern = withSeparator(folder) + u"*";
    WIN32_FIND_DATAW fd;
    HANDLE h =
        FindFirstFileExW(W(pattern), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    // Reached for a missing or unreadable folder, before onEntry has been called.
    if (h == INVALID_HANDLE_VALUE) return false;
    // One entry object is refilled for each name, so onEntry must copy what it wants to keep after
    // it returns.
    DirEntry e;
    do {
        fillEntry(e, fd.cFileName, fd.dwFileAttributes, fd.nFileSizeHigh, fd.nFileSizeLow, fd.ftCreationTime,
                  fd.ftLastWriteTime);
        // Stopping early is not an error: the search handle is still closed and the result is
        // true. Unlike listNames, this listing passes "." and ".." on to the callback.
        if (!onEntry(e)) break;
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return true;
}

// Fills the entry from a path without opening the file. The name is whatever follows the last
// separator or colon, so "C:\a\b.txt" gives "b.txt" and a path ending in a separator gives an
// empty name.
bool statPath(const std::u16string& path, DirEntry& out) {
    if (path.empty()) return false;
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &a)) return false;
    size_t cut = path.find_last_of(u"\\/:");
    std::u16string base = cut == std::u16string::npos ? path : path.substr(cut + 1);
    fillEntry(out, reinterpret_cast<const wchar_t*>(base.c_str()), a.dwFileAttributes, a.nFileSizeHigh, a.nFileSizeLow,
              a.ftCreationTime, a.ftLastWriteTime);
    return true;
}

bool fileExists(const std::u16string& path) {
    DWORD a = GetFileAttributesW(W(path));
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out before that bit means anything. directoryExists would otherwise report a missing path as
    // a folder.
    return !path.empty() && a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// True for a file or a folder alike; use it to ask whether a name is taken.
bool nameExists(const std::u16string& path) {
    return !path.empty() && GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

bool directoryExists(const std::u16string& path) {
    DWORD a = GetFileAttributesW(W(path));
    return !path.empty() && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string absoluteNormalPath(const std::u16string& path) {
    if (path.empty()) return {};
    // The system's own rule for "." and ".." and the current folder of a drive.
    DWORD n = GetFullPathNameW(W(path), 0, nullptr, nullptr);
    // With no buffer the call returns the length including the terminating zero; with a buffer it
    // returns the length without it. The first result therefore sizes the buffer, and the second
    // must be smaller than it.
    if (n == 0) return path;
    std::u16string out(n, u'\0');
    n = GetFullPathNameW(W(path), n, reinterpret_cast<wchar_t*>(out.data()), nullptr);
    // The current folder can change between the two calls and make the result longer than the
    // buffer; the path is then returned unchanged.
    if (n == 0 || n >= out.size()) return path;
    out.resize(n);
    // Slashes are unified before the trimming loop, which looks only for backslashes. "C:/a/../b/"
    // ends as "C:\b", while "C:\" is kept by the length test.
    for (auto& c : out)
        if (c == u'/') c = u'\\';
    // A drive's root keeps its separator; other folders lose the last one.
    while (out.size() > 3 && out.back() == u'\\' && out[out.size() - 2] != u':') out.pop_back();
    return out;
}

// ---------- file operations ----------

bool copyFile(const std::u16string& from, const std::u16string& to) { return CopyFileW(W(from), W(to), FALSE); }

bool moveFile(const std::u16string& from, const std::u16string& to) {
    // No MOVEFILE_REPLACE_EXISTING: an existing target makes the move fail.
    return MoveFileExW(W(from), W(to), MOVEFILE_COPY_ALLOWED);
}

bool deleteFile(const std::u16string& path) { return DeleteFileW(W(path)); }

// ---------- folders ----------

static std::u16string makePrivateTemp() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    // 0 means failure, and a value above the buffer size is the length that would have been
    // needed, so buf holds no path in either case.
    if (n == 0 || n > MAX_PATH + 1) return {};
    std::u16string dir = withSeparator(U(buf, n)) + u"trawlet";
    // The user's temporary folder is private to the user; our own subfolder
    // keeps the library copies apart from other programs' files.
    if (!CreateDirectoryW(W(dir), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return {};
    // CreateDirectoryW also reports "already exists" for a plain file of that name. Only a real
    // folder is accepted; a file or a link or junction to somewhere else gives an empty result.
    DWORD a = GetFileAttributesW(W(dir));
    if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_DIRECTORY) || (a & FILE_ATTRIBUTE_REPARSE_POINT))
        return {};
    return dir + u"\\";
}

// The path is worked out once and shared by all threads. A failure leaves the cache empty, so the
// next call tries again.
std::u16string tempFolder() {
    static std::mutex m;
    static std::u16string cached;
    std::lock_guard<std::mutex> lock(m);
    if (cached.empty()) cached = makePrivateTemp();
    return cached;
}

namespace {

// Guards the three variables below. tempFolder has its own mutex and is called before this one is
// taken, so the two are not held together.
std::mutex processFolderMutex;
std::u16string processDir;                  // with the trailing separator
HANDLE processLock = INVALID_HANDLE_VALUE;  // opened without sharing while the folder lives
// Stays true after removeProcessFolder, so a folder created again later does not register a second
// exit handler.
bool exitHookSet = false;

// The error_code overload reports failures without throwing. The error is dropped, so files still
// in use simply stay behind for a later sweep.
void removeTree(const std::u16string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(reinterpret_cast<const wchar_t*>(dir.c_str())), ec);
}

// A living owner holds its folder's "lock" open without sharing, so the file
// cannot be deleted; the folders of ended processes go.
void removeDeadProcessFolders(const std::u16string& privateDir) {
    // Call with processFolderMutex held, since processDir is read here. Any real folder whose name
    // starts with "p" is a candidate for removal, so nothing else in the private folder may use
    // such a name.
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(privateDir + u"p*"), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    // Folders are collected first and removed after the search handle is closed, so the listing is
    // not changed while it is being walked.
    std::vector<std::u16string> dead;
    do {
        // In a do-while loop, continue goes to the condition, so FindNextFileW still advances to
        // the next entry.
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        std::u16string dir = privateDir + U(fd.cFileName) + u"\\";
        if (dir == processDir) continue;
        // Success means that a lock file was left behind with nobody holding it. While the owner
        // lives, the deletion fails with a sharing error, which matches neither branch, and the
        // folder is kept.
        if (DeleteFileW(W(dir + u"lock"))) {
            dead.push_back(dir);
        } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            // No lock yet: its owner may be making it, so it goes only when that process has ended.
            DWORD pid = DWORD(std::wcstoul(fd.cFileName + 1, nullptr, 10));
            HANDLE owner = pid ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr;
            DWORD code = 0;
            // If the id has been reused by a running process, the folder counts as alive and waits
            // for a later sweep.
            bool alive = owner && GetExitCodeProcess(owner, &code) && code == STILL_ACTIVE;
            if (owner) CloseHandle(owner);
            if (!alive) dead.push_back(dir);
        }
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    for (const auto& d : dead) removeTree(d);
}

}  // namespace

// Creates this process's folder on the first call and returns the same path afterwards, until
// removeProcessFolder clears it. The result is empty if no private folder or no process folder
// could be made.
std::u16string processFolder() {
    std::u16string privateDir = tempFolder();
    std::lock_guard<std::mutex> lock(processFolderMutex);
    if (!processDir.empty()) return processDir;
    if (privateDir.empty()) return {};
    // Adding the attempt number to the tick count gives a different name after a collision:
    // process 1234 at tick 5000 tries "p1234-5000", then, within the same tick, "p1234-5001".
    for (int attempt = 0; attempt < 16 && processDir.empty(); ++attempt) {
        std::u16string dir = privateDir + u"p" + U(std::to_wstring(GetCurrentProcessId()).c_str()) + u"-" +
                             U(std::to_wstring(GetTickCount64() + attempt).c_str());
        if (!CreateDirectoryW(W(dir), nullptr)) continue;
        // Share mode 0 keeps other processes from opening or deleting the lock. Delete-on-close
        // makes Windows remove it when the handle goes, even if the process ends without any
        // cleanup.
        HANDLE h = CreateFileW(W(dir + u"\\lock"), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            removeTree(dir);
            continue;
        }
        // Set only once the lock is held, so a non-empty processDir implies an open lock. It also
        // ends the loop.
        processDir = dir + u"\\";
        processLock = h;
    }
    if (processDir.empty()) return {};
    if (!exitHookSet) {
        exitHookSet = true;
        std::atexit([] { removeProcessFolder(); });
    }
    // Runs after processDir is set, so that the sweep skips the folder just made.
    removeDeadProcessFolders(privateDir);
    return processDir;
}

// Both functions do nothing on Windows, so shared code can call them without a platform check.
void keepFreedMemoryForReuse() {}
void prepareThreadHeap() {}

// Clears folders of ended processes without creating one for this process.
void sweepProcessFolders() {
    std::u16string privateDir = tempFolder();
    if (privateDir.empty()) return;
    std::lock_guard<std::mutex> lock(processFolderMutex);
    removeDeadProcessFolders(privateDir);
}

// Registered to run at exit, but may be called earlier or repeatedly: an empty processDir makes it
// return at once, and a later processFolder call starts afresh.
void removeProcessFolder() {
    std::lock_guard<std::mutex> lock(processFolderMutex);
    if (processDir.empty()) return;
    // The lock must be closed before the tree is removed, since the open handle would keep the
    // file, and with it the folder, in place.
    if (processLock != INVALID_HANDLE_VALUE) CloseHandle(processLock);
    processLock = INVALID_HANDLE_VALUE;
    removeTree(processDir);
    processDir.clear();
}

std::u16string programFolder() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
        if (n == 0) return u".\\";
        // A result equal to the buffer size means that the path was cut off, so the buffer is
        // doubled and the call repeated. Only a smaller result is a complete path.
        if (n < buf.size()) {
            buf.resize(n);
            break;
        }
        buf.resize(buf.size() * 2);
    }
    size_t cut = buf.find_last_of(L"\\/");
    // The separator is kept, so "C:\App\x.exe" gives "C:\App\" and callers can append a file name
    // directly.
    return U(buf.c_str(), cut == std::wstring::npos ? 0 : cut + 1);
}

// The shipped files are always beside the program. The user's files are too in a
// portable copy; an installed copy (the installer leaves its marker beside the
// program) keeps them in %APPDATA%\Trawlet, which the uninstaller need not touch
// and which survives an update.
std::u16string libraryFolder() { return programFolder(); }
std::u16string dataFolder() { return programFolder(); }

// Only a plain file counts as the marker; a folder of that name does not.
bool runsInstalled() {
    DWORD a = GetFileAttributesW(W(programFolder() + kInstalledMarker));
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// An empty result means that an installed copy has no usable roaming folder. It does not fall back
// to the program folder, so callers of settingsFolder and cacheFolder must handle an empty path.
static std::u16string userDataFolder() {
    if (!runsInstalled()) return programFolder();
    PWSTR roaming = nullptr;
    std::u16string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming)) && roaming) {
        folder = U(roaming) + u"\\Trawlet\\";
    }
    // The buffer is released on the failure path too; CoTaskMemFree accepts null.
    CoTaskMemFree(roaming);
    if (folder.empty()) return u"";
    // The return value is ignored because the folder normally exists already; the attribute check
    // that follows decides.
    CreateDirectoryW(W(folder), nullptr);
    DWORD a = GetFileAttributesW(W(folder));
    return (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) ? folder : u"";
}

std::u16string settingsFolder() { return userDataFolder(); }
std::u16string cacheFolder() { return userDataFolder(); }

// ---------- libraries ----------

static thread_local DWORD lastLoadErrorCode = 0;

void* loadLibrary(const std::u16string& path) {
    HMODULE m = LoadLibraryW(W(path));
    // Saved at once, before another API call can replace it. The variable is per thread, so
    // lastLoadError must be called on the thread that tried the load, and a successful load clears
    // it.
    lastLoadErrorCode = m ? 0 : GetLastError();
    return reinterpret_cast<void*>(m);
}

void* getProcAddress(void* module, const char* name) {
    if (!module) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void freeLibrary(void* module) {
    if (module) FreeLibrary(static_cast<HMODULE>(module));
}

// Does not reset the stored code, so repeated calls give the same text. The result is UTF-8, or
// "error" and the number when Windows has no message for the code.
std::string lastLoadError() {
    if (lastLoadErrorCode == 0) return {};
    wchar_t* text = nullptr;
    DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, lastLoadErrorCode, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n ? toUtf8(U(text, n)) : "error " + std::to_string(lastLoadErrorCode);
    if (text) LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

// ---------- code pages ----------

int legacyCodePage() { return int(GetACP()); }

// Joins the user's locale name and the system code page, for example "de-DE;1252". The buffer
// starts zeroed, so if the name cannot be read the part before the semicolon is empty.
std::string textLocaleTag() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    return toUtf8(reinterpret_cast<const char16_t*>(name)) + ";" + std::to_string(GetACP());
}

// Decodes without reporting failure: bad input shows up as U+FFFD in the text, and a code page
// that the system does not know is read as 1252.
std::u16string decodeCodePage(const char* data, size_t size, int codePage) {
    std::u16string out;
    if (size == 0) return out;
    if (codePage == 65001) return fromUtf8(std::string_view(data, size));
    if (codePage == 1200 || codePage == 1201) {
        // 1200 takes the low byte first and 1201 the high byte first, so 41 00 and 00 41 both give
        // "A". An odd last byte is dropped by the i + 1 test.
        for (size_t i = 0; i + 1 < size; i += 2) {
            auto lo = uint8_t(data[i]), hi = uint8_t(data[i + 1]);
            out += codePage == 1200 ? char16_t(lo | hi << 8) : char16_t(hi | lo << 8);
        }
        return out;
    }
    CPINFO info;
    if (!GetCPInfo(UINT(codePage), &info)) codePage = 1252;
    // The whole buffer at once when it is valid; otherwise character by
    // character, so that each bad byte becomes one U+FFFD as elsewhere.
    int n = MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, data, int(size), nullptr, 0);
    if (n > 0) {
        out.resize(size_t(n));
        MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, data, int(size),
                            reinterpret_cast<wchar_t*>(out.data()), n);
        return out;
    }
    // Each pass below consumes at least one byte and adds exactly one unit, so size units are
    // always enough.
    out.reserve(size);
    size_t i = 0;
    while (i < size) {
        auto b = uint8_t(data[i]);
        if (b < 0x80) {
            out += char16_t(b);
            ++i;
            continue;
        }
        wchar_t w[2];
        // A lead byte takes its follower along, unless it is the last byte of the data and has
        // none.
        int len = IsDBCSLeadByteEx(UINT(codePage), b) && i + 1 < size ? 2 : 1;
        int got = MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, data + i, len, w, 2);
        if (got == 1) {
            out += char16_t(w[0]);
            i += size_t(len);
        } else {
            out += u'\uFFFD';
            // Only one byte is skipped, even if two were tried, so a valid character after a stray
            // lead byte is not lost: a lead byte before a space that form no character together
            // give U+FFFD and then the space.
            ++i;
        }
    }
    return out;
}

// For a code page handled by Windows, true means that every character had a representation. On
// false, out is either empty or holds text with the default character filled in, so it should not
// be taken as a faithful copy.
bool encodeCodePage(std::u16string_view text, int codePage, std::string& out) {
    out.clear();
    if (text.empty()) return true;
    if (codePage == 65001) {
        out = toUtf8(text);
        return true;
    }
    if (codePage == 1200 || codePage == 1201) {
        for (char16_t c : text) {
            char lo = char(c & 0xFF), hi = char(c >> 8);
            out += codePage == 1200 ? lo : hi;
            out += codePage == 1200 ? hi : lo;
        }
        return true;
    }
    const auto* w = reinterpret_cast<const wchar_t*>(text.data());
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS stops Windows from quietly substituting a similar character. Such
    // characters become the default one and set usedDefault, which is what the return value relies
    // on.
    int n = WideCharToMultiByte(UINT(codePage), WC_NO_BEST_FIT_CHARS, w, int(text.size()), nullptr, 0, nullptr,
                                &usedDefault);
    if (n <= 0) return false;
    out.resize(size_t(n));
    WideCharToMultiByte(UINT(codePage), WC_NO_BEST_FIT_CHARS, w, int(text.size()), out.data(), n, nullptr,
                        &usedDefault);
    return !usedDefault;
}

// ---------- File ----------

File::~File() { close(); }

// Any file already open is closed first, so after a failure the object is closed rather than still
// on the old file. The share flags let other programs write, rename or delete the file while it is
// being read.
bool File::open(const std::u16string& path) {
    close();
    HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    // CreateFileW signals failure with INVALID_HANDLE_VALUE, not null. It is filtered out here
    // because the rest of the class takes a null handle_ to mean closed.
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    return true;
}

// No different from open on Windows.
bool File::openKnownFile(const std::u16string& path) { return open(path); }

// Resetting the handle makes a second close harmless, which open and the destructor depend on.
void File::close() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool File::isOpen() const { return handle_ != nullptr; }

int64_t File::size() const {
    LARGE_INTEGER s;
    if (!handle_ || !GetFileSizeEx(static_cast<HANDLE>(handle_), &s)) return -1;
    return s.QuadPart;
}

// Repeats until n bytes have arrived or the file ends, so a short count means end of file. An
// error gives -1 even if earlier rounds already filled part of the buffer.
int64_t File::read(void* buf, int64_t n) {
    if (!handle_) return -1;
    int64_t total = 0;
    auto* p = static_cast<char*>(buf);
    while (total < n) {
        // ReadFile takes a 32-bit count, so large requests are split: 2.5 GiB is read as 1, 1 and
        // 0.5 GiB.
        DWORD want = DWORD(std::min<int64_t>(n - total, 1 << 30)), got = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), p + total, want, &got, nullptr)) return -1;
        if (got == 0) break;
        total += got;
    }
    return total;
}

// A single ReadFile call: the count may be below n before the end of the file, 0 means the end and
// -1 an error.
int64_t File::readSome(void* buf, int64_t n) {
    DWORD got = 0;
    if (!handle_ || !ReadFile(static_cast<HANDLE>(handle_), buf, DWORD(std::min<int64_t>(n, 1 << 30)), &got, nullptr))
        return -1;
    return got;
}

// The position counts from the start of the file. Going past the end is allowed by Windows; the
// next read then returns 0.
bool File::seek(int64_t pos) {
    LARGE_INTEGER to;
    to.QuadPart = pos;
    return handle_ && pos >= 0 && SetFilePointerEx(static_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN);
}

// If the file cannot be opened, out keeps its old content; after a later failure it may be empty
// or partly filled, so use it only when the result is true.
bool readWholeFile(const std::u16string& path, std::string& out) {
    File f;
    if (!f.open(path)) return false;
    out.clear();
    int64_t sz = f.size();
    if (sz < 0) return false;
    out.resize(size_t(sz));
    int64_t got = f.read(out.data(), sz);
    if (got < 0) return false;
    // The file may have become shorter since its size was taken, so the unread tail is cut off.
    out.resize(size_t(got));
    char buf[65536];
    for (;;) {  // the file may have grown meanwhile
        int64_t r = f.read(buf, sizeof buf);
        if (r < 0) return false;
        if (r == 0) break;
        out.append(buf, size_t(r));
    }
    return true;
}

// ---------- volumes ----------

std::vector<VolumeInfo> mountedVolumes() {
    std::vector<VolumeInfo> out;
    DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 stands for A:, so bit 2 leads to the root "C:\". Network, optical and RAM drives
        // are dropped by the type test below.
        if (!(mask & (1u << i))) continue;
        std::u16string root{char16_t(u'A' + i), u':', u'\\'};
        UINT type = GetDriveTypeW(W(root));
        if (type != DRIVE_FIXED && type != DRIVE_REMOVABLE) continue;
        VolumeInfo v;
        v.root = root;
        wchar_t fs[MAX_PATH + 1];
        // Unreadable volume information (no medium) leaves the name empty.
        if (GetVolumeInformationW(W(root), nullptr, 0, nullptr, nullptr, nullptr, fs, MAX_PATH + 1))
            v.fileSystem = U(fs);
        out.push_back(std::move(v));
    }
    return out;
}

std::u16string volumeFileSystem(const std::u16string& root) {
    wchar_t fsName[MAX_PATH + 1] = {};
    // The API wants a root with its trailing backslash, so "C:" is passed as "C:\".
    if (!GetVolumeInformationW(W(withSeparator(root)), nullptr, 0, nullptr, nullptr, nullptr, fsName, MAX_PATH + 1))
        return {};
    return U(fsName);
}

// Walks the volume's file records and hands them to onBuffer in raw blocks. Only the first
// character of root is used, as the drive letter. False means that the volume or its journal could
// not be opened; true does not promise that any block was delivered.
bool readChangeJournal(const std::u16string& root, size_t bufferSize,
                       const std::function<uint64_t(const uint8_t* data, size_t size)>& onBuffer) {
    if (root.empty()) return false;
    // "\\.\C:" without a trailing backslash names the volume itself, not its root folder. Opening
    // it normally requires administrator rights.
    std::wstring device = L"\\\\.\\";
    device += wchar_t(root[0]);
    device += L':';
    HANDLE h = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    USN_JOURNAL_DATA_V0 journal{};
    DWORD got = 0;
    if (!DeviceIoControl(h, FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &journal, sizeof journal, &got, nullptr)) {
        // No active journal: make one.
        CREATE_USN_JOURNAL_DATA create{};
        // The limits are 32 MiB in total, growing in steps of 4 MiB. The journal belongs to the
        // volume and stays active after this call.
        create.MaximumSize = 32ull << 20;
        create.AllocationDelta = 4ull << 20;
        if (!DeviceIoControl(h, FSCTL_CREATE_USN_JOURNAL, &create, sizeof create, nullptr, 0, &got, nullptr) ||
            !DeviceIoControl(h, FSCTL_QUERY_USN_JOURNAL, nullptr, 0, &journal, sizeof journal, &got, nullptr)) {
            CloseHandle(h);
            return false;
        }
    }
    MFT_ENUM_DATA_V0 med{};
    med.StartFileReferenceNumber = 0;
    med.LowUsn = 0;
    // Taking the journal's next number as the upper limit covers the records changed up to the
    // moment of the query.
    med.HighUsn = journal.NextUsn;
    std::vector<uint8_t> buf(bufferSize);
    // The call fails at the end of the data (end of file) or on an error; what
    // was read so far is kept.
    while (DeviceIoControl(h, FSCTL_ENUM_USN_DATA, &med, sizeof med, buf.data(), DWORD(buf.size()), &got, nullptr) &&
           got >= 8)
        med.StartFileReferenceNumber = onBuffer(buf.data(), got);
    // By now onBuffer has seen all blocks. Each one starts with the 8-byte file reference at which
    // to continue, hence the minimum size in the loop; the callback must return that value, or the
    // walk would not advance properly.
    CloseHandle(h);
    return true;
}

// Identifies the volume holding a path, with 0 reserved for failure. Drive C (0x43) with serial
// 0x1234ABCD gives 0x431234ABCE, the final 1 being what keeps a real volume from yielding 0.
uint64_t fileSystemId(const std::u16string& path) {
    wchar_t root[MAX_PATH + 1];
    if (path.empty() || !GetVolumePathNameW(W(path), root, MAX_PATH + 1)) return 0;
    DWORD serial = 0;
    if (!GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return 0;
    // The serial alone may be 0; the root's letter keeps two volumes apart.
    return (uint64_t(root[0]) << 32 | serial) + 1;
}

bool listNames(const std::u16string& folder, uint64_t onFileSystem,
               const std::function<void(const std::u16string& name, bool isFolder)>& onEntry) {
    // Passing 0 for onFileSystem lifts the restriction to one volume. Otherwise a folder on
    // another volume counts as a success with no entries, as long as it exists.
    if (onFileSystem != 0 && fileSystemId(withSeparator(folder)) != onFileSystem) {
        return directoryExists(folder);  // a folder of another volume lists nothing
    }
    std::u16string pattern = withSeparator(folder) + u"*";
    WIN32_FIND_DATAW fd;
    HANDLE h =
        FindFirstFileExW(W(pattern), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        const wchar_t* n = fd.cFileName;
        if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
        bool isFolder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // Not reporting linked folders keeps a caller that descends into subfolders from going
        // round in circles or leaving the tree. Files that are reparse points are still reported.
        if (isFolder && (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;  // linked folder
        onEntry(U(n), isFolder);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return true;
}

}  // namespace platform
