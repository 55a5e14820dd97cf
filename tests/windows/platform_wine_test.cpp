// The Windows platform layer under Wine: listing with the attribute word and
// file times, file operations, the private temporary folder with a library
// copy loaded from it, the shared-read file, code pages and the drive list.
//   platform_wine_test <corpus folder>
#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/platform.h"
#include "wine_check.h"

namespace {

// Set from the command line through the lambda in main. Only the temporary folder case reads it,
// for the .doc it converts; the other cases make their own files in scratch folders or ask the
// system.
std::u16string corpusDir;

// Copies up to the terminating zero, so the buffer may be reused afterwards; s must not be null.
std::u16string U(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Creates the file or replaces its content, and is true only if every byte was written and the
// handle closed. Share mode 0 keeps others from opening the file meanwhile.
bool writeFile(const std::u16string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD done = 0;
    bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr) && done == bytes.size();
    // CloseHandle stands first so that the handle is closed even after a failed write; with ok in
    // front, && would skip it.
    return CloseHandle(h) && ok;
}

std::string contents(const std::u16string& path) {
    std::string out;
    platform::readWholeFile(path, out);
    return out;
}

// FILETIME holds the 64-bit tick count as two 32-bit halves: 0x100000005 gives high 1 and low 5.
FILETIME toFileTime(platform::FileTime t) {
    FILETIME ft;
    ft.dwLowDateTime = DWORD(uint64_t(t) & 0xFFFFFFFFu);
    ft.dwHighDateTime = DWORD(uint64_t(t) >> 32);
    return ft;
}

// A fresh scratch folder inside the layer's temporary folder.
std::u16string scratch(const char16_t* name) {
    std::u16string dir = platform::tempFolder() + name;
    // Empties what an earlier run left. Only files go; subfolders stay, which is why the cases
    // accept a folder that already exists. If the folder is not there yet, the listing has nothing
    // to visit.
    platform::listDirectory(dir, [&](const platform::DirEntry& e) {
        if (!(e.attributes & platform::kAttrDirectory)) {
            // Attributes are reset first: a read-only file cannot be deleted, and a hidden one
            // left behind would make CREATE_ALWAYS in writeFile fail.
            SetFileAttributesW(W(dir + u"\\" + e.name), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(W(dir + u"\\" + e.name));
        }
        // True asks for the next entry; false would end the listing and leave files behind.
        return true;
    });
    CreateDirectoryW(W(dir), nullptr);
    // Ends in a separator, so the cases append file names directly.
    return dir + u"\\";
}

// 2021-03-04 05:06:07.890 UTC and 2019-12-31 23:59:59.000 UTC as FILETIME.
constexpr platform::FileTime kWritten = 132592395678900000LL;
// Ticks are 100 ns, so the seven zeros at the end mean a whole second. The conversion case thus
// gets a time without milliseconds beside kWritten, which has 890.
constexpr platform::FileTime kCreated = 132223391990000000LL;

TEST_CASE("listing: attribute word, sizes and file times as the system reports them") {
    std::u16string dir = scratch(u"listing");
    CHECK(writeFile(dir + u"plain.txt", "12345"));
    CHECK(writeFile(dir + u"hidden.txt", "h"));
    CHECK(writeFile(dir + u"hiddenarch.txt", "ha"));
    // scratch() leaves subfolders in place, so on a second run "sub" is already there.
    CHECK(CreateDirectoryW(W(dir + u"sub"), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    CHECK(SetFileAttributesW(W(dir + u"hidden.txt"), FILE_ATTRIBUTE_HIDDEN));
    CHECK(SetFileAttributesW(W(dir + u"hiddenarch.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    HANDLE h =
        CreateFileW(W(dir + u"plain.txt"), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME c = toFileTime(kCreated), w = toFileTime(kWritten);
    // The times are set after the content, since a later write would move the last write time
    // again.
    CHECK(h != INVALID_HANDLE_VALUE && SetFileTime(h, &c, nullptr, &w));
    CloseHandle(h);

    std::map<std::u16string, platform::DirEntry> seen;
    CHECK(platform::listDirectory(dir, [&](const platform::DirEntry& e) {
        seen[e.name] = e;
        return true;
    }));
    // Without the trailing separator the same folder lists the same names.
    int count = 0;
    CHECK(platform::listDirectory(dir.substr(0, dir.size() - 1),
                                  [&](const platform::DirEntry&) { return ++count, true; }));
    // Also catches a name reported twice: the map would hold it once while the count rises by two.
    CHECK(count == int(seen.size()));

    // Guards the lookups below: operator[] on a missing name would insert an empty entry, and the
    // failure would then look like wrong attributes.
    if (CHECK(seen.count(u"hidden.txt") && seen.count(u"hiddenarch.txt") && seen.count(u"plain.txt") &&
              seen.count(u"sub"))) {
        // The attribute word is the system's own, for every entry. (Wine sets the
        // archive bit on every file, so a hidden-only file reads as hidden+archive there.)
        for (auto& [name, e] : seen) {
            // These two name the folder itself and its parent, not files this case made, so they
            // are left out of the comparison.
            if (name == u"." || name == u"..") continue;
            DWORD a = GetFileAttributesW(W(dir + name));
            CHECK_NOTE(e.attributes == a, std::to_string(e.attributes) + " against " + std::to_string(a));
        }
        CHECK(seen[u"hidden.txt"].attributes & platform::kAttrHidden);
        CHECK(!(seen[u"hidden.txt"].attributes &
                (platform::kAttrDirectory | platform::kAttrReadOnly | platform::kAttrSystem)));
        // An exact match is possible here because the archive bit was set on purpose along with
        // hidden.
        CHECK(seen[u"hiddenarch.txt"].attributes == (platform::kAttrHidden | platform::kAttrArchive));
        CHECK(seen[u"sub"].attributes & platform::kAttrDirectory);
        CHECK(!(seen[u"plain.txt"].attributes & (platform::kAttrHidden | platform::kAttrDirectory)));
        CHECK(seen[u"plain.txt"].size == 5);
        CHECK(seen[u"plain.txt"].lastWriteTime == kWritten);
        // Creation times cannot be set on every file system (Linux under Wine):
        // the listing gives what the system reports for the file.
        WIN32_FILE_ATTRIBUTE_DATA d;
        CHECK(GetFileAttributesExW(W(dir + u"plain.txt"), GetFileExInfoStandard, &d));
        // The reverse of toFileTime. The high half is widened before the shift, as shifting a
        // 32-bit value by 32 is undefined.
        CHECK(seen[u"plain.txt"].creationTime ==
              platform::FileTime((uint64_t(d.ftCreationTime.dwHighDateTime) << 32) | d.ftCreationTime.dwLowDateTime));
        CHECK(seen[u"sub"].size == 0);
    }
    platform::DirEntry st;
    // The entry's name is the last part of the path only, not the path passed in.
    CHECK(platform::statPath(dir + u"plain.txt", st) && st.name == u"plain.txt" && st.size == 5 &&
          st.lastWriteTime == kWritten);
    CHECK(platform::statPath(dir + u"hiddenarch.txt", st) &&
          st.attributes == (platform::kAttrHidden | platform::kAttrArchive));
    CHECK(!platform::statPath(dir + u"missing.txt", st));
    // A folder that does not exist must be reported as a failure, not as an empty listing.
    CHECK(!platform::listDirectory(dir + u"missing", [](const platform::DirEntry&) { return true; }));
    CHECK(platform::fileExists(dir + u"plain.txt") && !platform::fileExists(dir + u"sub"));
    CHECK(platform::directoryExists(dir + u"sub") && !platform::directoryExists(dir + u"plain.txt"));

    // The stop request of the callback ends the listing.
    int calls = 0;
    // The folder holds at least four entries, so a listing that ignored the false would count more
    // than one call.
    platform::listDirectory(dir, [&](const platform::DirEntry&) { return ++calls, false; });
    CHECK(calls == 1);
}

TEST_CASE("file times to local date-time: the system's local conversion, whole milliseconds") {
    // The third time has 1234 ticks, or 0.1234 ms, beyond its 890 ms. SYSTEMTIME drops them, so
    // the expected value stays at 890 ms.
    for (platform::FileTime t : {kWritten, kCreated, platform::FileTime(132592395678901234LL)}) {
        FILETIME utc = toFileTime(t), local;
        SYSTEMTIME st;
        double expected = 0;
        CHECK(FileTimeToLocalFileTime(&utc, &local) && FileTimeToSystemTime(&local, &st));
        // The same scale as OLE dates: days since 1899-12-30.
        SYSTEMTIME noMs = st;
        // Whole seconds are converted first and the milliseconds added by hand as a share of the
        // day's 86,400,000: 890 ms add about 0.0000103 days.
        noMs.wMilliseconds = 0;
        CHECK(SystemTimeToVariantTime(&noMs, &expected));
        expected += st.wMilliseconds / 86400000.0;
        double got = platform::fileTimeToLocalDateTime(t);
        // The tolerance of 1e-9 days is about 0.086 ms. Keeping the third time's extra 0.1234 ms
        // would be off by about 1.4e-9 and fail.
        CHECK_NOTE(std::fabs(got - expected) < 1e-9, std::to_string(got) + " against " + std::to_string(expected));
    }
    double now = platform::nowDateTime();
    SYSTEMTIME lt;
    GetLocalTime(&lt);
    double local = 0;
    SystemTimeToVariantTime(&lt, &local);
    CHECK(std::fabs(now - local) < 1.0 / 24);  // same local day and hour scale, not a timing check
}

TEST_CASE("copy replaces, move never replaces, delete removes") {
    std::u16string dir = scratch(u"fileops");
    CHECK(writeFile(dir + u"a.txt", "first"));
    CHECK(writeFile(dir + u"b.txt", "second"));
    CHECK(platform::copyFile(dir + u"a.txt", dir + u"b.txt"));
    CHECK(contents(dir + u"b.txt") == "first");
    CHECK(platform::copyFile(dir + u"a.txt", dir + u"c.txt") && contents(dir + u"c.txt") == "first");
    CHECK(!platform::copyFile(dir + u"missing.txt", dir + u"d.txt"));

    // The copy above left "first" in b.txt. Different contents are needed again to show that the
    // refused move changed neither file.
    CHECK(writeFile(dir + u"b.txt", "second"));
    CHECK(!platform::moveFile(dir + u"a.txt", dir + u"b.txt"));
    CHECK(contents(dir + u"a.txt") == "first" && contents(dir + u"b.txt") == "second");
    CHECK(platform::moveFile(dir + u"a.txt", dir + u"moved.txt"));
    CHECK(!platform::fileExists(dir + u"a.txt") && contents(dir + u"moved.txt") == "first");

    CHECK(platform::deleteFile(dir + u"moved.txt") && !platform::fileExists(dir + u"moved.txt"));
    // Deleting a name that is already gone must report failure.
    CHECK(!platform::deleteFile(dir + u"moved.txt"));
}

// The function stores a BSTR through result, and the caller frees it. The calling convention has
// to match the library's: in 32-bit code __stdcall leaves the stack cleanup to the called
// function.
typedef void(__stdcall* doc2str_fn)(BSTR* result, const wchar_t* path);

TEST_CASE("temporary folder: a library copy tmpdll1.dll loaded from it and called") {
    std::u16string temp = platform::tempFolder();
    // Returns early, because the steps below copy a library into this folder and load it from
    // there.
    if (!CHECK(!temp.empty() && temp.back() == u'\\' && platform::directoryExists(temp))) return;
    wchar_t sys[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, sys);
    // rfind with position 0 is true only if the system's folder is the start of temp.
    CHECK(temp.rfind(U(sys), 0) == 0);  // inside the user's temporary folder

    // quillon.dll has to lie beside the test program; without it the copy fails and the case ends
    // there.
    std::u16string source = platform::programFolder() + u"quillon.dll";
    std::u16string copy = temp + u"tmpdll1.dll";
    if (!CHECK(platform::copyFile(source, copy))) return;
    void* m = platform::loadLibrary(copy);
    if (!CHECK(m != nullptr)) return;
    auto f = reinterpret_cast<doc2str_fn>(platform::getProcAddress(m, "doc2str"));
    CHECK(platform::getProcAddress(m, "no_such_export") == nullptr);
    if (CHECK(f != nullptr)) {
        BSTR s = nullptr;
        f(&s, W(corpusDir + u"\\doc\\cloudcompare_rendering_pipeline.doc"));
        // Copied before the BSTR is freed. SysStringLen gives the length, so a zero unit does not
        // cut the text; a null result becomes an empty string, and SysFreeString accepts null.
        std::wstring text = s ? std::wstring(s, SysStringLen(s)) : std::wstring();
        SysFreeString(s);
        CHECK(text.find(L"CloudCompare 3D Rendering Pipeline") != std::wstring::npos);
    }
    // Loaded, the copy can be neither deleted nor replaced (another instance's
    // copy still in use); released, it can be deleted.
    CHECK(!platform::deleteFile(copy));
    CHECK(!platform::copyFile(source, copy));
    // f points into this module, so the call through it has to come before the release.
    platform::freeLibrary(m);
    CHECK(platform::deleteFile(copy));

    // This case creates no tmpdll9.dll, so the load must fail, and the error text is read straight
    // after it.
    CHECK(platform::loadLibrary(temp + u"tmpdll9.dll") == nullptr);
    CHECK(!platform::lastLoadError().empty());
}

TEST_CASE("File: reads while another handle writes, seek and size") {
    std::u16string path = scratch(u"shared") + u"data.bin";
    CHECK(writeFile(path, "0123456789"));
    // The writer stays open during the reads and shares everything. File::open must in turn allow
    // sharing for writing, or Windows refuses it while this handle exists.
    HANDLE writer = CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    CHECK(writer != INVALID_HANDLE_VALUE);
    platform::File f;
    if (CHECK(f.open(path))) {
        char buf[16] = {};
        CHECK(f.size() == 10);
        // Offset 4 of "0123456789" gives "456" and leaves the position at 7, so the next read
        // finds only "789".
        CHECK(f.seek(4) && f.read(buf, 3) == 3 && std::memcmp(buf, "456", 3) == 0);
        CHECK(f.read(buf, 16) == 3);  // up to the end
        CHECK(f.read(buf, 16) == 0);
    }
    CloseHandle(writer);
    // The same object is then used for a path that does not exist, and that open must fail.
    f.close();
    CHECK(!f.isOpen());
    CHECK(!f.open(path + u".missing"));
    std::string all;
    CHECK(platform::readWholeFile(path, all) && all == "0123456789");
}

TEST_CASE("code pages through the system's conversion") {
    struct Case {
        const char* bytes;
        int codePage;
        std::u16string text;
    } cases[] = {
        {"\xC4\xE3\xBA\xC3", 936, u"你好"},
        {"\xA7\x41\xA6\x6E", 950, u"你好"},
        {"\x93\xFA\x96\x7B", 932, u"日本"},
        {"caf\xE9 \x80", 1252, u"café €"},
        {"\xD8\xF0\xE8", 1251, u"Шри"},
        {"\xC4\xE3\xC4", 936, u"你\uFFFD"},  // a lead byte cut off at the end
        {"\xE4\xBD\xA0\xFF", 65001, u"你\uFFFD"},
        {"ban \xC3", 1258, u"ban \u0102"},  // a letter at the end, one character a byte
        {"\xF9\xEC\xE5\xED", 1255, u"\u05E9\u05DC\u05D5\u05DD"},
    };
    for (const Case& c : cases) {
        // The length comes from strlen, so a case cannot contain a zero byte. In the first case
        // four bytes become two units.
        std::u16string got = platform::decodeCodePage(c.bytes, std::strlen(c.bytes), c.codePage);
        CHECK_NOTE(got == c.text, std::to_string(c.codePage));
    }
    std::string out;
    CHECK(platform::encodeCodePage(u"你好", 936, out) && out == "\xC4\xE3\xBA\xC3");
    // Code page 1252 has no such character, so the call must fail rather than put a substitute in
    // its place.
    CHECK(!platform::encodeCodePage(u"你", 1252, out));
    CHECK(platform::legacyCodePage() == int(GetACP()));
    // The language and region decide, not the "UTF-8" after the dot: zh_TW gives 950.
    CHECK(platform::codePageForLocaleName("zh_TW.UTF-8") == 950);
}

TEST_CASE("drives: fixed and removable roots with their file systems; name listing") {
    auto volumes = platform::mountedVolumes();
    bool haveC = false;
    for (const auto& v : volumes) {
        CHECK(v.root.size() == 3 && v.root[1] == u':' && v.root[2] == u'\\');
        UINT type = GetDriveTypeW(W(v.root));
        CHECK(type == DRIVE_FIXED || type == DRIVE_REMOVABLE);
        // True only if C: is listed and its file system has a name; a drive with an empty name
        // still fails the check after the loop.
        if (v.root == u"C:\\") haveC = !v.fileSystem.empty();
    }
    CHECK(haveC);
    uint64_t c = platform::fileSystemId(u"C:\\");
    // A folder must give the same non-zero id as the root of its volume.
    CHECK(c != 0 && platform::fileSystemId(u"C:\\windows") == c);

    std::u16string dir = scratch(u"names");
    CHECK(writeFile(dir + u"f.txt", "x"));
    // The result is not checked, as scratch() keeps a "d" from an earlier run.
    CreateDirectoryW(W(dir + u"d"), nullptr);
    std::map<std::u16string, bool> names;
    CHECK(platform::listNames(dir, platform::fileSystemId(dir),
                              [&](const std::u16string& n, bool folder) { names[n] = folder; }));
    // Exactly two names means that "." and ".." are not passed on. The count is tested first
    // because looking up a missing name would insert it as false, which is the value wanted for
    // f.txt.
    CHECK(names.size() == 2 && names[u"d"] && !names[u"f.txt"]);
}

}  // namespace

// The one argument goes into corpusDir, which has to be set before the library case runs.
int main() {
    return wine_check::runWithArguments(1, "platform_wine_test <corpus folder>",
                                        [](const auto& args) { corpusDir = args[0]; });
}
