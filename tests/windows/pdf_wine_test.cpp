// The PDF reader with the engine adapter (MuPDF cross-built by scripts/mingw-pdf)
// beside it, under Wine: the corpus PDFs against the Linux reader's text.
//   pdf_wine_test <corpus folder> <folder written by pdf_expected>
//   pdf_wine_test --stand-in-first <corpus folder>
// The second form runs from a folder that also holds a stand-in pdfium.dll,
// which must be taken before the adapter.
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "extract/pdf/pdfium.h"
#include "extract/readers.h"
#include "platform/platform.h"
#include "shared/utf_convert.h"
#include "text_files.h"
#include "wine_check.h"

namespace {

std::u16string corpusDir, expectedDir;

// On Windows wchar_t and char16_t are both 16 bits, so the units pass unchanged. The pointer
// belongs to s: for a temporary it lasts until the end of the full expression, enough for one API
// call but not for storing.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// A file that cannot be opened gives the same empty string as an empty file. The callers notice
// through their minimum row counts, since rows() turns an empty string into no rows.
std::string readFile(const std::u16string& path) {
    HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string data;
    char buf[65536];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) data.append(buf, got);
    CloseHandle(h);
    return data;
}

// The length is explicit, so zero units inside the text survive. An odd last byte is dropped by
// the division: 7 bytes give 3 units.
std::u16string units(const std::string& raw) {
    return std::u16string(reinterpret_cast<const char16_t*>(raw.data()), raw.size() / 2);
}

// A line with n tabs gives n+1 cells, and empty cells are kept. A blank line gives one empty cell,
// so callers must check the size before indexing.
std::vector<std::vector<std::string>> rows(const std::string& tsv) {
    std::vector<std::vector<std::string>> out;
    std::istringstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> cells;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            cells.push_back(line.substr(start, tab - start));
        // Pushed even when empty: the row of a PDF that was read ends in a tab, and its third cell
        // must exist to be compared as "no failure".
        cells.push_back(line.substr(start));
        out.push_back(cells);
    }
    return out;
}

// The lists use forward slashes. With folder C:\corpus, "pdf/a.pdf" becomes C:\corpus\pdf\a.pdf.
// The default argument is evaluated at each call, so it sees the value main stored.
std::u16string corpusPath(const std::string& rel, const std::u16string& folder = corpusDir) {
    std::u16string p = folder + u"\\" + utf::fromUtf8(rel);
    for (auto& c : p)
        if (c == u'/') c = u'\\';
    return p;
}

struct Read {
    std::u16string text;
    trawlet::Failure fail;
};

// Each call starts from a fresh Read, so no text or failure carries over from the file before, and
// threads calling it share nothing here.
Read readPdf(const std::u16string& path) {
    Read r;
    trawlet::GetPdfText(path, r.fail, r.text);
    return r;
}

// Built exactly as pdf_expected builds its third column, so the two strings compare directly. The
// failing path is left out because it differs between the two systems.
std::string why(const trawlet::Failure& f) { return f.empty() ? "" : utf::toUtf8(f.reason + u"|" + f.detail); }

// Runs of blanks and line ends as one space, as the manifest writes its phrases.
std::string collapse(const std::u16string& text) { return testfiles::collapseControls(utf::toUtf8(text)); }

// A manifest row's file opens and holds its phrases (columns 6 to 8).
void checkPhrases(const std::vector<std::string>& row, const std::u16string& path) {
    Read r = readPdf(path);
    CHECK_NOTE(r.fail.empty(), row[0] + ": " + why(r.fail));
    const std::string flat = collapse(r.text);
    // Zero-based 5 to 7 are columns 6 to 8. Both callers skip rows of fewer than nine cells, which
    // keeps these indexes in range.
    for (size_t i = 5; i <= 7; ++i)
        if (!row[i].empty()) CHECK_NOTE(flat.find(row[i]) != std::string::npos, row[0] + " lacks \"" + row[i] + "\"");
}

TEST_CASE("the adapter beside the program is the engine, after pdfium.dll, and reads on many threads") {
    const std::u16string dir = platform::programFolder();
    auto names = trawlet::pdfEngineLibraryNames();
    CHECK(names.size() == 2);
    CHECK(names.size() == 2 && names[0] == dir + u"pdfium.dll");
    CHECK(names.size() == 2 && names[1] == dir + u"trawlet-pdfengine.dll");
    // Starts as the wrong answer, so an exception also fails the check after the try block.
    bool atOnce = false;
    try {
        atOnce = trawlet::pdfEngineServesThreadsAtOnce();
    } catch (const std::exception& e) {
        CHECK_NOTE(false, std::string("no engine: ") + e.what());
    }
    CHECK(atOnce);
}

TEST_CASE("every corpus PDF gives the Linux reader's text and failure") {
    auto list = rows(readFile(expectedDir + u"\\pdf_list.txt"));
    // A missing or cut-off list would otherwise pass with few or no comparisons.
    CHECK(list.size() >= 17);
    for (const auto& row : list) {
        if (row.size() != 3) {
            CHECK_NOTE(false, "bad list row");
            continue;
        }
        const std::u16string path = corpusPath(row[0]);
        Read r = readPdf(path);
        CHECK_NOTE(why(r.fail) == row[2], row[0] + ": \"" + why(r.fail) + "\", Linux \"" + row[2] + "\"");
        // The list carries no path, so the one in the failure is checked against the path asked
        // for here.
        CHECK_NOTE(r.fail.empty() || r.fail.path == path, row[0]);
        const std::u16string expected = units(readFile(expectedDir + u"\\" + utf::fromUtf8(row[1])));
        // The position is worked out only on a mismatch. "abcd" against "abXd" gives 2; if one
        // text is the start of the other, it is the shorter length.
        if (!CHECK_NOTE(r.text == expected, row[0])) {
            size_t at = 0;
            while (at < r.text.size() && at < expected.size() && r.text[at] == expected[at]) ++at;
            std::printf("  %zu units here, %zu on Linux, first difference at %zu\n", r.text.size(), expected.size(),
                        at);
        }
    }
}

TEST_CASE("the manifest's phrases are in the text of every PDF that opens without a password") {
    int checked = 0;
    for (const auto& f : rows(readFile(corpusDir + u"\\MANIFEST.tsv"))) {
        if (f.size() < 9 || f[1] != "pdf" || f[0].find("imageonly") != std::string::npos) continue;
        // Column 9 is a note: empty or starting with "(empty user pw" lets the row through,
        // anything else skips it. rfind with position 0 tests the start only.
        if (!f[8].empty() && f[8].rfind("(empty user pw", 0) != 0) continue;
        checkPhrases(f, corpusPath(f[0]));
        ++checked;
    }
    CHECK(checked >= 12);
}

// Fonts named but not embedded (STSong, SimSun, ... in Chinese PDFs): the engine
// carries no CJK font of its own and takes the fallback font beside it.
TEST_CASE("the PDFs of the other kinds' corpus give their manifest's phrases, CJK fonts not embedded included") {
    const std::u16string formats = corpusDir + u"\\..\\corpus-formats";
    int checked = 0;
    for (const auto& f : rows(readFile(formats + u"\\MANIFEST.tsv"))) {
        if (f.size() < 9 || f[1] != "pdf") continue;
        // These rows are relative to the sibling folder, so it is passed in place of the default
        // corpusDir.
        checkPhrases(f, corpusPath(f[0], formats));
        ++checked;
    }
    CHECK(checked >= 1);
}

TEST_CASE("Chinese and Cyrillic folder names and a path past MAX_PATH open like the corpus file") {
    const std::u16string name = u"gen_zh_sunzi_multipage.pdf";
    const Read original = readPdf(corpusDir + u"\\pdf\\" + name);
    // The size limit keeps the later comparisons from passing on two empty texts.
    CHECK(original.fail.empty() && original.text.size() > 1000);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::u16string base = std::u16string(reinterpret_cast<const char16_t*>(temp)) + u"trawlet-pdf-测试";
    std::u16string deep = base + u"\\Папка с файлами";
    while (deep.size() < 300) deep += u"\\очень-длинное-имя-папки-很长的文件夹名称";
    std::vector<std::u16string> dirs;
    // Collects parents before children, because CreateDirectoryW makes only the last folder of a
    // path. With base "T" and deep "T\a\b" the loop gives "T" and "T\a"; the full path is added
    // after it.
    for (size_t at = base.size(); at != std::u16string::npos; at = deep.find(u'\\', at + 1))
        dirs.push_back(deep.substr(0, at));
    dirs.push_back(deep);
    for (const auto& d : dirs) CreateDirectoryW(W(u"\\\\?\\" + d), nullptr);
    const std::u16string shortCopy = base + u"\\Папка с файлами\\孙子 兵法.pdf", longCopy = deep + u"\\孙子兵法.pdf";
    for (const auto& copy : {shortCopy, longCopy}) {
        CHECK(CopyFileW(W(corpusDir + u"\\pdf\\" + name), W(u"\\\\?\\" + copy), FALSE));
        // The reader gets the plain path without the prefix, so it has to cope with the length
        // itself.
        Read r = readPdf(copy);
        CHECK_NOTE(r.fail.empty(), utf::toUtf8(copy) + ": " + why(r.fail));
        CHECK_NOTE(r.text == original.text, utf::toUtf8(copy));
    }
    CHECK(longCopy.size() > MAX_PATH);
    const Read missing = readPdf(deep + u"\\无此文件.pdf");
    CHECK(missing.text.empty() && missing.fail.path == deep + u"\\无此文件.pdf");
}

TEST_CASE("four threads at once get the texts one thread gets") {
    std::vector<std::u16string> files;
    // Keeps the missing file's row too, so a failure is also compared across threads; the bare
    // folder and the "broken/" rows drop out.
    for (const auto& row : rows(readFile(expectedDir + u"\\pdf_list.txt")))
        if (!row.empty() && row[0].rfind("pdf/", 0) == 0) files.push_back(corpusPath(row[0]));
    std::vector<Read> one;
    for (const auto& f : files) one.push_back(readPdf(f));
    // Sized in full before the threads start: each thread writes only its own row and no vector
    // grows, so no lock is needed.
    std::vector<std::vector<Read>> many(4, std::vector<Read>(files.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < many.size(); ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < files.size(); ++i) {
                // With 17 files, thread 3 starts at index 15 and wraps to 0 at i = 2. Each thread
                // still visits every index once.
                size_t k = (i + t * 5) % files.size();  // a different order on each thread
                many[t][k] = readPdf(files[k]);
            }
        });
    for (auto& th : threads) th.join();
    for (size_t t = 0; t < many.size(); ++t)
        for (size_t i = 0; i < files.size(); ++i)
            CHECK_NOTE(many[t][i].text == one[i].text && many[t][i].fail == one[i].fail, utf::toUtf8(files[i]));
}

// Run from a folder holding a stand-in pdfium.dll (every page's text "ok") beside the adapter.
int standInFirst() {
    // Starts true, the wrong answer in this run, so an exception fails the check below as well.
    bool atOnce = true;
    try {
        atOnce = trawlet::pdfEngineServesThreadsAtOnce();
    } catch (const std::exception& e) {
        CHECK_NOTE(false, std::string("no engine: ") + e.what());
    }
    CHECK(!atOnce);  // a real PDFium says nothing about threads; our adapter would
    Read r = readPdf(corpusDir + u"\\pdf\\forensics_a-text.pdf");
    CHECK_NOTE(r.fail.empty(), why(r.fail));
    CHECK_NOTE(r.text == u"ok", utf::toUtf8(r.text).substr(0, 80));
    std::printf("stand-in pdfium.dll first: %d checks, %d failed\n", wine_check::checks(), wine_check::failures());
    return wine_check::failures() == 0 ? 0 : 1;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::u16string> args;
    // The strings are copied here because LocalFree then releases the whole argument block.
    for (int i = 1; i < argc; ++i) args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    LocalFree(argv);
    // Must come before the count check: both forms have two arguments, and the flag would
    // otherwise be taken for the corpus folder.
    if (args.size() == 2 && args[0] == u"--stand-in-first") {
        corpusDir = args[1];
        return standInFirst();
    }
    if (args.size() != 2) {
        std::printf(
            "usage: pdf_wine_test <corpus folder> <expected folder>\n"
            "       pdf_wine_test --stand-in-first <corpus folder>\n");
        return 2;
    }
    corpusDir = args[0];
    expectedDir = args[1];
    return wine_check::runAll();
}
