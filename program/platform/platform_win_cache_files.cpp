// Windows side of the text cache's file calls.
#include "platform/platform.h"
#include "platform/cache_entry_file.h"

#include <windows.h>
#ifndef ERROR_DISK_QUOTA_EXCEEDED
// Lets replaceFileAtomically name this error where the headers lack it, so an exceeded quota is
// reported as NoSpace, like a full disk.
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

#include <algorithm>
#include <string>

namespace platform {

namespace {

// Gives the text cache its folder path, file stamps, reads and replacing writes through Win32
// calls. textCacheFolder builds a path ending in a backslash, a form makePrivateFolders accepts
// and EntryFolder can hold as a plain string. CacheEntryFile appends an entry name to that string
// and keeps one handle for both reading and renewing the last-write time. New content goes to a
// temporary file beside the target and takes the final name only once it is written and closed.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

int64_t ticks(const LARGE_INTEGER& t) { return int64_t(t.QuadPart); }

}  // namespace

// `out` is filled only after both queries succeed; on failure it keeps its old contents.
bool fileStamp(const std::u16string& path, FileStamp& out) {
    // Asking for attributes alone and sharing everything lets this work while others have the file
    // open; the backup flag is what allows a folder to be opened too.
    HANDLE h = CreateFileW(W(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    // The second query is needed for ChangeTime, which the first structure does not carry.
    bool ok =
        GetFileInformationByHandle(h, &info) && GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(h);
    if (!ok) return false;
    out.size = int64_t((uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    out.modified = ticks(basic.LastWriteTime);
    out.changed = ticks(basic.ChangeTime);
    out.volume = info.dwVolumeSerialNumber;
    out.fileId = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const int64_t age =
        int64_t((uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime) - std::max(out.modified, out.changed);
    // Times count 100 ns units, so the window is two seconds either way: an age of 5000000 (0.5 s)
    // is recent, 30000000 (3 s) is not. The lower bound keeps stamps far in the future from
    // counting as recent.
    out.recent = age < 20000000 && age > -20000000;
    return true;
}

std::u16string textCacheFolder() {
    // The sizing call counts the terminating null, the second call does not: for "C:\X" they give
    // 5 and 4, so the resize drops the null.
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (n == 0) return {};
    std::wstring base(n, L'\0');
    n = GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), n);
    base.resize(n);
    if (base.empty()) return {};
    if (base.back() != L'\\') base += L'\\';
    base += L"Trawlet\\TextCache\\";
    return std::u16string(base.begin(), base.end());
}

// Folders made under %LOCALAPPDATA% inherit its access list, which admits the
// user (and the system) alone.
bool makePrivateFolders(const std::u16string& folder) {
    std::u16string p = folder;
    while (p.size() > 3 && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
    DWORD a = GetFileAttributesW(W(p));
    if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t cut = p.find_last_of(u"\\/");
    // With "C:\a" the cut is 2, so the recursion stops before trying to create the bare drive
    // "C:".
    if (cut != std::u16string::npos && cut > 2 && !makePrivateFolders(p.substr(0, cut))) return false;
    // Another process may create the folder between the check above and this call; that counts as
    // success.
    return CreateDirectoryW(W(p), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

WriteResult replaceFileAtomically(const std::u16string& path, const void* data, size_t size) {
    // The temporary file sits in the target's folder so that the final move is a rename within one
    // volume; process and thread ids keep concurrent writers apart.
    std::u16string temp = path + u".";
    std::string id = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetCurrentThreadId()) + ".tmp";
    temp += std::u16string(id.begin(), id.end());
    HANDLE h =
        CreateFileW(W(temp), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr);
    auto full = [](DWORD e) {
        return e == ERROR_DISK_FULL || e == ERROR_HANDLE_DISK_FULL || e == ERROR_DISK_QUOTA_EXCEEDED;
    };
    if (h == INVALID_HANDLE_VALUE) return full(GetLastError()) ? WriteResult::NoSpace : WriteResult::Failed;
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    DWORD err = 0;
    while (left > 0) {
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 1 GiB.
        DWORD chunk = left > (1u << 30) ? (1u << 30) : DWORD(left), wrote = 0;
        if (!WriteFile(h, p, chunk, &wrote, nullptr) || wrote == 0) {
            err = GetLastError();
            // A write of zero bytes may leave no error code; `err` must still be nonzero, or the
            // incomplete file would replace the target.
            if (!err) err = ERROR_DISK_FULL;
            break;
        }
        p += wrote;
        left -= wrote;
    }
    // The handle was opened without sharing, so it has to be closed before the file can be moved
    // or deleted.
    if (!CloseHandle(h) && !err) err = GetLastError();
    if (err || !MoveFileExW(W(temp), W(path), MOVEFILE_REPLACE_EXISTING)) {
        // Read before DeleteFileW, which may overwrite the last error.
        if (!err) err = GetLastError();
        DeleteFileW(W(temp));
        return full(err) ? WriteResult::NoSpace : WriteResult::Failed;
    }
    return WriteResult::Ok;
}

bool touchFile(const std::u16string& path) {
    HANDLE h = CreateFileW(W(path), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    bool ok = SetFileTime(h, nullptr, nullptr, &now);
    CloseHandle(h);
    return ok;
}

EntryFolder::~EntryFolder() = default;

bool EntryFolder::open(const std::u16string& folder) {
    path_ = folder;
    return !path_.empty();
}

bool EntryFolder::stillAt(const std::u16string& folder) const { return path_ == folder; }

bool CacheEntryFile::open(const EntryFolder& folder, const std::u16string& name) {
    if (folder.path_.empty()) return false;
    // The name is appended without a separator, so the folder must already end in one. The
    // attribute right is there for markUsed.
    HANDLE h = CreateFileW(W(folder.path_ + name), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = h;
    return true;
}

CacheEntryFile::~CacheEntryFile() {
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

// Appends after the `len` bytes already in `buf` until `len` reaches `upTo`. End of file also
// returns true, so callers tell a short file by `len < upTo`; after a read error `len` still
// counts the bytes that arrived.
bool CacheEntryFile::readUpTo(ByteBuffer& buf, size_t& len, size_t upTo) {
    if (!handle_) return false;
    while (len < upTo) {
        // With capacity 65536 and len 65000 only 536 bytes are free, so 131072 is requested.
        if (buf.capacity() - len < 4096) buf.reserve(std::max<size_t>(2 * buf.capacity(), 64 * 1024), len);
        const DWORD want = DWORD(std::min<size_t>(std::min(buf.capacity(), upTo) - len, size_t(1) << 30));
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), buf.data() + len, want, &got, nullptr)) return false;
        len += got;
        if (got == 0) return true;
    }
    return true;
}

bool CacheEntryFile::markUsed() {
    if (!handle_) return false;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return SetFileTime(static_cast<HANDLE>(handle_), nullptr, nullptr, &now);
}

}  // namespace platform
