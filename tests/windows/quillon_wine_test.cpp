// quillon.dll under Windows (run with Wine): the exports, the version block,
// five "tmpdll" copies loaded side by side, and the text of every corpus
// document compared with what the Linux library gives for the same file.
//   quillon_wine_test <corpus folder> <folder written by quillon_expected>
#include <windows.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "wine_check.h"

namespace {

// The first argument goes in and out: the library may release the BSTR it finds there, so a caller
// starts it at nullptr or at a string from SysAllocString and frees the result with SysFreeString.
typedef void(__stdcall* doc2str_fn)(BSTR* result, const wchar_t* path);

// Filled by main before the first case runs. Callers add the separating backslash themselves or
// through join.
std::wstring corpusDir, expectedDir;

// A missing export comes back as null, which callers must check before calling. The step through
// void* avoids the warning some compilers give for casts between unlike function pointer types.
doc2str_fn entryOf(HMODULE m, const char* name) {
    return reinterpret_cast<doc2str_fn>(reinterpret_cast<void*>(GetProcAddress(m, name)));
}

// The first call only measures, the second converts. With an explicit length no terminator is
// counted, so the string has exactly n units; for empty input n is 0 and the second call is
// skipped.
std::wstring widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(size_t(n), L'\0');
    if (n) MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

// Measures and then fills, as widen does. The two last arguments must be null for CP_UTF8, or the
// call fails.
std::string narrow(const std::wstring& w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(size_t(n), '\0');
    if (n) WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

// Keeps the trailing backslash, so a file name can be appended directly. Without any backslash,
// npos + 1 wraps to 0 and the result is empty.
std::wstring exeFolder() {
    wchar_t buf[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring p(buf, n);
    return p.substr(0, p.find_last_of(L'\\') + 1);
}

// The lists use forward slashes: "doc/a.doc" under C:\corpus becomes C:\corpus\doc\a.doc. Slashes
// in the folder part are turned as well.
std::wstring join(const std::wstring& folder, const std::string& rel) {
    std::wstring w = folder + L"\\" + widen(rel);
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    return w;
}

// Returns false when the file cannot be opened, leaving `out` as it was. An empty file gives true
// and an empty `out`, which matters because an empty expected text is stored as an empty file.
bool readBytes(const std::wstring& path, std::string& out) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    out.clear();
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got) out.append(buf, got);
    CloseHandle(h);
    return true;
}

// Takes the length from the BSTR itself, so embedded NUL units are kept and compared. A null BSTR
// counts as the empty string.
std::wstring text(BSTR s) { return s ? std::wstring(s, SysStringLen(s)) : std::wstring(); }

// White space runs become one blank, as the manifest's phrases are written.
std::wstring collapse(const std::wstring& s) {
    std::wstring out;
    bool blank = false;
    for (wchar_t c : s) {
        bool ws = c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == 0x0B || c == 0x0C || c == 0xA0;
        if (ws) {
            blank = true;
            continue;
        }
        // A blank is written only when another character follows, and never first, so runs at both
        // ends vanish: " a\t\r\n b " becomes "a b".
        if (blank && !out.empty()) out += L' ';
        blank = false;
        out += c;
    }
    return out;
}

// Finds the language and code page of the block first, because the string table is filed under
// them. The returned pointers lead into `block`, so there is nothing to free. The bracketed
// results differ from the expected values, so a missing entry fails the caller's check with a
// readable note.
std::string versionString(const std::vector<char>& block, const wchar_t* name) {
    struct Translation {
        WORD language, codePage;
    }* tr = nullptr;
    UINT len = 0;
    // One language and code page pair is two WORDs, hence at least 4 bytes.
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&tr), &len) || len < 4)
        return "<no translation>";
    wchar_t key[128];
    swprintf(key, 128, L"\\StringFileInfo\\%04x%04x\\%ls", tr->language, tr->codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &len) || !value) return "<missing>";
    return narrow(value);
}

TEST_CASE("quillon.dll: the five exports and the version block") {
    std::wstring dll = exeFolder() + L"quillon.dll";
    HMODULE m = LoadLibraryW(dll.c_str());
    if (!CHECK(m != nullptr)) return;
    for (const char* name : {"doc2str", "doc2str2", "doc2str3", "doc2str4", "doc2str5"})
        CHECK_NOTE(GetProcAddress(m, name) != nullptr, name);
    // No decorated or extra names.
    CHECK(GetProcAddress(m, "doc2str@8") == nullptr);
    // In 32-bit stdcall decoration the 8 is the size of the arguments, two pointers of 4 bytes
    // each. GetProcAddress matches names exactly, so each spelling needs its own check.
    CHECK(GetProcAddress(m, "_doc2str@8") == nullptr);
    CHECK(GetProcAddress(m, "convertDocument") == nullptr);
    FreeLibrary(m);

    // The version functions read the file by its path, so the module need not stay loaded.
    DWORD ignored = 0, size = GetFileVersionInfoSizeW(dll.c_str(), &ignored);
    if (!CHECK(size > 0)) return;
    std::vector<char> block(size);
    if (!CHECK(GetFileVersionInfoW(dll.c_str(), 0, size, block.data()))) return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    if (CHECK(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) && fixed)) {
        CHECK(fixed->dwFileVersionMS == 0x00010000 && fixed->dwFileVersionLS == 0);
        CHECK(fixed->dwProductVersionMS == 0x00010000 && fixed->dwProductVersionLS == 0);
    }
    for (const wchar_t* name : {L"FileDescription", L"ProductName"}) {
        std::string v = versionString(block, name);
        CHECK_NOTE(v == "quillon", v);
    }
    for (const wchar_t* name : {L"FileVersion", L"ProductVersion"}) {
        std::string v = versionString(block, name);
        CHECK_NOTE(v == "1.0.0.0", v);
    }
}

// The five private copies in the temporary folder, as the search workers make them.
struct Copies {
    // The three lists run in parallel: index i is the same copy in each. A failed load still
    // pushes nulls, which keeps them in step.
    std::vector<HMODULE> modules;
    std::vector<doc2str_fn> entries;
    std::vector<std::wstring> files;
    Copies() {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        std::wstring source = exeFolder() + L"quillon.dll";
        for (int i = 1; i <= 5; ++i) {
            // Each instance needs a file of its own, since loading the same path twice gives the
            // same module with a higher reference count. The temporary path already ends in a
            // backslash.
            std::wstring copy = std::wstring(temp) + L"tmpdll" + std::to_wstring(i) + L".dll";
            // FALSE lets the copy overwrite one left by an earlier run.
            CHECK(CopyFileW(source.c_str(), copy.c_str(), FALSE));
            HMODULE m = LoadLibraryW(copy.c_str());
            CHECK(m != nullptr);
            modules.push_back(m);
            entries.push_back(m ? entryOf(m, "doc2str") : nullptr);
            files.push_back(copy);
        }
    }
    ~Copies() {
        // The modules go first, because Windows does not delete the file of a DLL that is still
        // loaded.
        for (HMODULE m : modules)
            if (m) FreeLibrary(m);
        for (auto& f : files) CHECK(DeleteFileW(f.c_str()));
    }
};

TEST_CASE("five tmpdll copies: separate instances, each reads the corpus as the Linux library does") {
    std::string list;
    if (!CHECK(readBytes(expectedDir + L"\\list.txt", list))) return;
    Copies copies;
    // Compares each pair once, 10 pairs for five copies; equal handles would mean that two entries
    // share one instance.
    for (size_t i = 0; i < copies.modules.size(); ++i)
        for (size_t j = i + 1; j < copies.modules.size(); ++j) CHECK(copies.modules[i] != copies.modules[j]);
    // Returning here still runs the destructor, so the copies are unloaded and deleted.
    for (auto e : copies.entries)
        if (!CHECK(e != nullptr)) return;

    std::istringstream lines(list);
    std::string line;
    int documents = 0, withText = 0;
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string rel = line.substr(0, tab), name = line.substr(tab + 1);
        std::string expected;
        CHECK_NOTE(readBytes(join(expectedDir, name), expected), name);
        // Documents go round the copies: 0 to 4 use copies 0 to 4, document 5 uses copy 0 again.
        // Every copy stays loaded while the others work.
        doc2str_fn f = copies.entries[size_t(documents) % copies.entries.size()];
        BSTR s = nullptr;
        f(&s, join(corpusDir, rel).c_str());
        std::wstring got = text(s);
        SysFreeString(s);
        // The file holds raw UTF-16LE and wchar_t has 2 bytes on Windows, so the bytes can be
        // copied unchanged: 10 bytes make 5 units.
        std::wstring want(expected.size() / 2, L'\0');
        if (!want.empty()) std::memcpy(want.data(), expected.data(), want.size() * 2);
        if (got != want) {
            // When one text is the beginning of the other, this ends at the shorter length.
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
            CHECK_NOTE(got == want, rel + ": " + std::to_string(got.size()) + " units against " +
                                        std::to_string(want.size()) + ", first difference at " + std::to_string(at));
        } else {
            // Counts the match, so that each comparison adds one check to the total whichever way
            // it goes.
            CHECK(true);
        }
        ++documents;
        if (!want.empty()) ++withText;
    }
    std::printf("    %d documents compared, %d with text\n", documents, withText);
    // These floors make the case fail when the list is nearly empty or almost all expected texts
    // are, where the loop alone would pass.
    CHECK(documents > 20);
    CHECK(withText > 10);
}

TEST_CASE("corpus phrases: Word and Excel binary documents") {
    std::string manifest;
    if (!CHECK(readBytes(corpusDir + L"\\MANIFEST.tsv", manifest))) return;
    HMODULE m = LoadLibraryW((exeFolder() + L"quillon.dll").c_str());
    if (!CHECK(m != nullptr)) return;
    auto f = entryOf(m, "doc2str5");
    std::istringstream lines(manifest);
    std::string line;
    std::getline(lines, line);  // header
    int phrases = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> cols;
        std::stringstream row(line);
        std::string c;
        while (std::getline(row, c, '\t')) cols.push_back(c);
        // Column 9 is read below, so shorter rows are dropped before any column is indexed.
        if (cols.size() < 10 || (cols[1] != "doc" && cols[1] != "xls")) continue;
        // BIFF5 workbooks keep cell text in their cells, not in a shared-string
        // table: the library gives only their sheet names.
        if (cols[9].find("BIFF5") != std::string::npos) continue;
        BSTR s = nullptr;
        f(&s, join(corpusDir, cols[0]).c_str());
        // Text and phrase are both collapsed, so a phrase is found even where the document breaks
        // it over lines or cells.
        std::wstring got = collapse(text(s));
        SysFreeString(s);
        // A filled column 8 marks an encrypted document. No phrase is looked for in it, and a
        // result of white space alone also counts as empty here.
        if (!cols[8].empty()) {
            CHECK_NOTE(got.empty(), cols[0] + " is encrypted and must give the empty string");
            continue;
        }
        for (int k = 5; k <= 7; ++k) {
            // An empty phrase would be found in any text, so it must neither be checked nor
            // counted.
            if (cols[size_t(k)].empty()) continue;
            ++phrases;
            CHECK_NOTE(got.find(collapse(widen(cols[size_t(k)]))) != std::wstring::npos,
                       cols[0] + ": " + cols[size_t(k)]);
        }
    }
    std::printf("    %d phrases\n", phrases);
    CHECK(phrases > 10);
    FreeLibrary(m);
}

TEST_CASE("paths outside the ANSI code page: every reader opens them") {
    HMODULE m = LoadLibraryW((exeFolder() + L"quillon.dll").c_str());
    if (!CHECK(m != nullptr)) return;
    auto f = entryOf(m, "doc2str");
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    std::wstring folder = std::wstring(temp) + L"\u6587\u6863 \u0416";  // 文档 Ж
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const char* rel : {"doc/cloudcompare_rendering_pipeline.doc", "docx/gen_zh_sunzi.docx",
                            "xls/mariadb_contacts.xls", "xlsx/gen_zh_sheetnames_longsst.xlsx"}) {
        std::string r = rel;
        std::wstring source = join(corpusDir, r);
        // The copy keeps the extension, dot included, because the library goes by it when deciding
        // whether to read a file.
        std::wstring ext = widen(r.substr(r.rfind('.')));
        std::wstring copy = folder + L"\\\u6d4b\u8bd5\u00e9" + ext;  // 测试é
        if (!CHECK_NOTE(CopyFileW(source.c_str(), copy.c_str(), FALSE), r)) continue;
        BSTR a = nullptr, b = nullptr;
        f(&a, source.c_str());
        f(&b, copy.c_str());
        // The null test matters: if both calls failed, two empty texts would compare equal.
        CHECK_NOTE(a != nullptr && text(a) == text(b), r);
        SysFreeString(a);
        SysFreeString(b);
        // The folder can be removed only when empty, so each copy is deleted within its own round.
        DeleteFileW(copy.c_str());
    }
    RemoveDirectoryW(folder.c_str());
    FreeLibrary(m);
}

TEST_CASE("the caller's variable: released on failure, untouched for other extensions") {
    HMODULE m = LoadLibraryW((exeFolder() + L"quillon.dll").c_str());
    if (!CHECK(m != nullptr)) return;
    auto f = entryOf(m, "doc2str");
    BSTR s = SysAllocString(L"old value");
    // The extension is one the library reads but the file cannot be opened. The library releases
    // the old string and nulls the variable, so nothing is freed here afterwards.
    f(&s, (corpusDir + L"\\no such folder\\missing.doc").c_str());
    CHECK(s == nullptr);
    BSTR kept = SysAllocString(L"kept");
    BSTR before = kept;
    // The near misses: another extension, a ".doc" that belongs to the folder name, and an
    // extension that merely begins with ".doc".
    for (const wchar_t* path : {L"C:\\x\\file.wps", L"C:\\x.doc\\noext", L"C:\\x\\file.docm"}) {
        f(&kept, path);
        // Compares the pointer rather than the text, so a replacement by an equal string at
        // another address fails too.
        CHECK(kept == before);
    }
    // The library left the string alone, so it still belongs to this test.
    SysFreeString(kept);
    FreeLibrary(m);
}

}  // namespace

int main() {
    return wine_check::runWithArguments(2, "quillon_wine_test <corpus folder> <expected folder>", [](const auto& args) {
        // char16_t and wchar_t are distinct types of the same size here, so the units are copied
        // one by one. The cases have registered themselves before main starts and run after this
        // returns.
        corpusDir.assign(args[0].begin(), args[0].end());
        expectedDir.assign(args[1].begin(), args[1].end());
    });
}
