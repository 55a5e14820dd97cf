// The PDF reader through the engine adapter: page assembly and failure texts on
// PDFs built here, and the real files of the corpus against pdftotext's words.
#include "pdf_fixture.h"
#include "extract/pdf/pdfium.h"
#include "extract/readers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

using namespace testsupport;

namespace {

// Both parts are UTF-8. fail holds Failure::text(), reason|detail|path, and is "" when there was
// no failure. text can still hold pages when fail is set.
struct Result {
    std::string text, fail;
};

// Starts each call with a new Failure and an empty text, so nothing carries over between reads and
// several threads can call it. A ReaderStopped thrown by the reader passes through to the caller.
Result readPdf(const std::string& path) {
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetPdfText(u16(path), fail, text);
    return {u8(text), u8(fail.text())};
}

// The file lies at scratchDir() + name, so a test can rebuild the path that ends the failure text.
Result readBuilt(const std::string& name, const std::string& bytes) {
    std::string path = scratchDir() + name;
    writeFile(path, bytes);
    return readPdf(path);
}

// Beginnings of failure texts. kNoText holds reason and detail, so only the path is missing; after
// kOpenFailed a test still adds the detail, a separator and the path.
const std::string kNoText = "未获取到文本。|也许是pdf文档损坏、有密码、文档为空|";
const std::string kOpenFailed = "处理pdf文件失败。|";

// ---- page assembly on built files ----

TEST(PdfPages, PagesAreJoinedInOrderWithNothingBetween) {
    // The line break belongs to each page's own text (TPdf::Text() gives it too), so it also
    // follows the last page.
    auto r = readBuilt("three.pdf", makePdf({"Page one text", "Page two text", "Page three text"}));
    EXPECT_EQ(r.fail, "");
    EXPECT_EQ(r.text, "Page one text\r\nPage two text\r\nPage three text\r\n");
}

// Files up to a few megabytes are read whole and the engine reads their bytes;
// a larger one it reads from the disk itself. Both give the text alike.
TEST(PdfPages, SmallAndLargeFilesGiveTheSameText) {
    // 17 << 20 is 17,825,792 bytes of padding in an object no page refers to: the file grows past
    // the few megabytes, its text does not.
    for (size_t padding : {size_t(0), size_t(17) << 20}) {
        auto r = readBuilt("padded.pdf", makePdf({"first page", "second page"}, {}, padding));
        EXPECT_EQ(r.fail, "") << padding;
        EXPECT_EQ(r.text, "first page\r\nsecond page\r\n") << padding;
    }
}

TEST(PdfPages, RunStopEndsTheReadingAndNothingElseDoes) {
    const std::string path = scratchDir() + "stop.pdf";
    writeFile(path, makePdf({"one", "two"}));
    std::atomic<bool> stop{true};
    // The flag is a local variable, so the pointer to it has to be taken back before the test
    // ends.
    trawlet::readerStopFlag = &stop;
    trawlet::Failure fail;
    std::u16string text;
    // The flag is up before the read begins. A stop comes as an exception, not as a failure text,
    // so callers can tell it from a bad file.
    EXPECT_THROW(trawlet::GetPdfText(u16(path), fail, text), trawlet::ReaderStopped);
    stop = false;
    // The pointer is still set here: a flag that is down lets the read run to its end.
    EXPECT_EQ(readPdf(path).text, "one\r\ntwo\r\n");
    trawlet::readerStopFlag = nullptr;
    stop = true;  // another run's flag: this thread no longer reads for it
    EXPECT_EQ(readPdf(path).text, "one\r\ntwo\r\n");
}

// A page that cannot be opened is skipped and reading goes on, so failure and text are both
// filled. The failure keeps one page only, the last: with pages 2 and 4 broken it names 4, and the
// text holds pages 1, 3 and 5. Page numbers count from 1, as in makePdf.
TEST(PdfPages, DamagedPageIsNamedAndOtherPagesKept) {
    struct Case {
        const char* name;
        std::set<int> broken;
        int namedPage;
        std::string text;
    } cases[] = {
        {"second-broken.pdf", {2}, 2, "alpha\r\ngamma\r\ndelta\r\nepsilon\r\n"},
        {"two-and-four-broken.pdf", {2, 4}, 4, "alpha\r\ngamma\r\nepsilon\r\n"},
    };
    for (const auto& c : cases) {
        auto r = readBuilt(c.name, makePdf({"alpha", "beta", "gamma", "delta", "epsilon"}, c.broken));
        std::string page = std::to_string(c.namedPage);
        EXPECT_EQ(r.fail, "获取PDF文件第" + page + "页错误|Cannot open page " + page + "|" + scratchDir() + c.name);
        EXPECT_EQ(r.text, c.text) << c.name;
    }
}

// The engine puts a space into a wide gap between glyphs; where the page has its
// own space glyph beside that gap, one space is what the page shows.
TEST(PdfPages, SpacesTheEngineAddsBesideTheDocumentsOwnAreDropped) {
    // In a TJ array, -300 moves the next glyphs right by 300/1000 of the font size, 3.6 points at
    // 12. That gap alone yields a space ("kai to"), but beside a space glyph it adds none. Two
    // spaces of the document's own both stay, so runs of spaces must not simply be squeezed to
    // one.
    struct Case {
        const char* name;
        std::string shown;  // the content of one text object's show operators
        std::string text;
    } cases[] = {
        {"gap-then-space.pdf", "[(kai) -300 ( to)] TJ", "kai to\r\n"},
        {"gap-without-space.pdf", "[(kai) -300 (to)] TJ", "kai to\r\n"},
        {"own-two-spaces.pdf", "(kai  to) Tj", "kai  to\r\n"},
        {"own-and-added.pdf", "[(one  two) -300 ( three) -300 (four)] TJ", "one  two three four\r\n"},
    };
    for (const auto& c : cases) {
        // makePdf shows its text with "(...) Tj": an empty string, then these operators.
        auto r = readBuilt(c.name, makePdf({") Tj " + c.shown + " ("}));
        EXPECT_EQ(r.fail, "") << c.name;
        EXPECT_EQ(r.text, c.text) << c.name;
    }
}

// The first two open as PDFs but yield no text; the other two are refused at opening. A file of
// zero bytes gets the same detail as one that is not a PDF.
TEST(PdfPages, FilesWithoutTextOrNotPdfFail) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string prefix;
    } cases[] = {
        {"zero-pages.pdf", makePdf({}), kNoText},
        {"blank-page.pdf", makePdf({""}), kNoText},
        {"not-a-pdf.pdf", "This is plain text with a .pdf name.\n",
         kOpenFailed + "File not in PDF format or corrupted|"},
        {"empty.pdf", "", kOpenFailed + "File not in PDF format or corrupted|"},
    };
    for (const auto& c : cases) {
        auto r = readBuilt(c.name, c.bytes);
        EXPECT_EQ(r.fail, c.prefix + scratchDir() + c.name);
        EXPECT_EQ(r.text, "") << c.name;
    }
}

// The folder bears a .pdf name, so only its being a folder sets it apart. create_directories
// accepts one left by an earlier run.
TEST(PdfPages, MissingFileOrFolderIsTheEngineFileError) {
    std::string folder = scratchDir() + "folder.pdf";
    std::filesystem::create_directories(folder);
    for (const std::string& path : {scratchDir() + "no-such-file.pdf", folder}) {
        auto r = readPdf(path);
        EXPECT_EQ(r.fail, kOpenFailed + "File not found or could not be opened|" + path);
    }
}

TEST(PdfPages, PathOutsideAnyLegacyCodePageOpens) {
    const std::string path = copyUnderUnencodableName("pdf/forensics_a-text.pdf", ".pdf");
    auto r = readPdf(path);
    EXPECT_EQ(r.fail, "");
    EXPECT_NE(collapse(r.text).find("This is the second page."), std::string::npos);
}

// Order of use: FileName, setActive(true), then setPageNumber before Text(). Pages count from 1,
// characters from 0: in "Hello PDF\r\n" index 6 is the P, so (6, 2) gives "PD", and a count of
// 1000 is cut to the five characters left. A count of 0 means none, not all.
TEST(PdfComponent, TextRespectsStartAndCount) {
    std::string path = scratchDir() + "component.pdf";
    writeFile(path, makePdf({"Hello PDF", "second"}));
    trawlet::TPdf pdf;
    pdf.FileName = u16(path);
    pdf.setActive(true);
    EXPECT_EQ(pdf.PageCount(), 2);
    EXPECT_EQ(pdf.Text(), u"");  // no page loaded yet
    pdf.setPageNumber(1);
    EXPECT_EQ(pdf.Text(), u"Hello PDF\r\n");
    EXPECT_EQ(pdf.Text(6, 2), u"PD");
    EXPECT_EQ(pdf.Text(6, 1000), u"PDF\r\n");
    EXPECT_EQ(pdf.Text(0, 0), u"");
    pdf.setPageNumber(2);
    EXPECT_EQ(pdf.Text(), u"second\r\n");
    EXPECT_THROW(pdf.setPageNumber(3), trawlet::EPdfError);
    pdf.setActive(false);
    EXPECT_FALSE(pdf.Active());
    EXPECT_EQ(pdf.PageCount(), 0);
}

// ---- the corpus ----

bool isBidiControl(char32_t c) {
    // Direction marks, embeddings and overrides, and isolates: they have no visible shape, and one
    // text may hold them where the other does not.
    return (c >= 0x200E && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
bool isRightToLeft(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}

// Whole code points, so that reversing a word in wordCoverage does not swap the halves of a
// surrogate pair.
std::u32string to32(const std::string& s) {
    std::u32string out;
    std::u16string w = u16(s);
    for (size_t i = 0; i < w.size(); ++i) {
        char32_t c = w[i];
        // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high half at the
        // very end has no partner and is kept as it is.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < w.size()) c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
        out += c;
    }
    return out;
}

// Counts each word, split at whitespace only: punctuation stays attached, and Chinese text without
// spaces counts as one long word.
std::map<std::u32string, long> words(const std::string& utf8) {
    std::map<std::u32string, long> bag;
    std::u32string w;
    for (char32_t c : to32(utf8)) {
        // Skipped without ending the word, so a mark inside a word does not split it.
        if (isBidiControl(c)) continue;
        if (c <= 32 || c == 0xA0 || c == 0x3000) {
            if (!w.empty()) ++bag[w], w.clear();
        } else {
            w += c;
        }
    }
    // The last word has no separator after it when the text ends without one.
    if (!w.empty()) ++bag[w];
    return bag;
}

// Share of pdftotext's words (as a multiset) that our text holds. pdftotext prints
// right-to-left words in visual order, the engine in logical order: either counts.
double wordCoverage(const std::string& reference, const std::string& ours) {
    auto ref = words(reference), got = words(ours);
    long total = 0, found = 0;
    for (const auto& [w, n] : ref) {
        total += n;
        long have = 0;
        if (auto it = got.find(w); it != got.end()) have = it->second;
        bool rtl = false;
        for (char32_t c : w) rtl = rtl || isRightToLeft(c);
        // One right-to-left character is enough to try the reversed word as well.
        if (rtl) {
            std::u32string rev(w.rbegin(), w.rend());
            // A word that reads the same both ways would otherwise be counted twice.
            if (auto it = got.find(rev); it != got.end() && rev != w) have += it->second;
        }
        // Capped on both sides: three in the reference and two in ours count as two, and extra
        // words of ours earn nothing.
        found += std::min(n, have);
    }
    // An empty reference counts as fully covered, which also avoids dividing by zero.
    return total ? double(found) / double(total) : 1.0;
}

TEST(PdfCorpus, ReadableFilesGiveTheirPhrasesAndPdftotextsWords) {
    int checked = 0;
    for (const auto& row : manifest()) {
        if (row.kind != "pdf") continue;
        // The password column may hold a note in brackets instead of a password; rfind(..., 0) ==
        // 0 tests for that beginning. Such files open without one and are read here.
        bool opensWithoutPassword = row.password.empty() || row.password.rfind("(empty user pw", 0) == 0;
        if (!opensWithoutPassword || row.path.find("imageonly") != std::string::npos) continue;
        std::string path = corpusDir() + row.path;
        auto r = readPdf(path);
        EXPECT_EQ(r.fail, "") << row.path;
        std::string flat = collapse(r.text);
        for (const auto& phrase : row.phrases)
            EXPECT_NE(flat.find(phrase), std::string::npos) << row.path << " lacks \"" << phrase << "\"";
        std::string ref = corpusDir() + "reference/" + row.path + ".pdftotext.txt";
        if (std::filesystem::exists(ref)) {
            // At 0.97, a reference of 200 words may have at most 6 missing from ours.
            EXPECT_GE(wordCoverage(readText(ref), r.text), 0.97) << row.path;
        }
        ++checked;
    }
    // Guards against passing with nothing tested, should the manifest or the filters leave too few
    // rows.
    EXPECT_GE(checked, 12);
}

// A line set with word spacing: one space between words, as pdftotext reads it.
TEST(PdfCorpus, WordSpacedLineHasSingleSpaces) {
    auto r = readPdf(corpusDir() + "pdf/gofpdf_AddUTF8Font.pdf");
    EXPECT_EQ(r.fail, "");
    EXPECT_NE(r.text.find("καθώς και το"), std::string::npos);
    // Searched in the raw text rather than through collapse(), since the spacing itself is what is
    // tested.
    EXPECT_EQ(r.text.find("  "), std::string::npos);
}

TEST(PdfCorpus, EncryptedFilesNeedThePassword) {
    int checked = 0;
    for (const auto& row : manifest()) {
        // Only rows with a real password: a note in brackets is passed over. The empty() test has
        // to come before password[0] is looked at.
        if (row.kind != "pdf" || row.password.empty() || row.password[0] == '(') continue;
        std::string path = corpusDir() + row.path;
        auto r = readPdf(path);
        EXPECT_EQ(r.fail, kOpenFailed + "Password required or incorrect password|" + path);
        EXPECT_EQ(r.text, "") << row.path;
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(PdfCorpus, ImageOnlyFileHasNoText) {
    std::string path = corpusDir() + "pdf/gen_zh_sunzi_scanned_imageonly.pdf";
    auto r = readPdf(path);
    // The file opens, so this is the no-text failure and not kOpenFailed.
    EXPECT_EQ(r.fail, kNoText + path);
    EXPECT_EQ(r.text, "");
}

TEST(PdfCorpus, BrokenCrossReferenceTableFailsWithoutText) {
    std::string path = corpusDir() + "broken/pdfparse_03-invalid.pdf";
    auto r = readPdf(path);
    EXPECT_EQ(r.fail, kNoText + path);
    EXPECT_EQ(r.text, "");
}

TEST(PdfThreads, FiveThreadsGetTheSameTextsAsOne) {
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(corpusDir() + "pdf")) files.push_back(e.path().string());
    // directory_iterator gives no fixed order; sorting makes each thread's sequence the same from
    // run to run.
    std::sort(files.begin(), files.end());
    std::vector<Result> sequential;
    for (const auto& f : files) sequential.push_back(readPdf(f));

    // Every slot exists before the threads start and each thread writes only its own row, so no
    // lock is needed; the rows are read after the joins.
    std::vector<std::vector<Result>> perThread(5, std::vector<Result>(files.size()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 5; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < files.size(); ++i) {
                // Thread 2 starts at file 6 and wraps around, so each thread still reads every
                // file once while different files are open at the same time.
                size_t k = (i + size_t(t) * 3) % files.size();  // different order per thread
                perThread[size_t(t)][k] = readPdf(files[k]);
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 5; ++t)
        for (size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(perThread[size_t(t)][i].fail, sequential[i].fail) << files[i];
            EXPECT_EQ(perThread[size_t(t)][i].text, sequential[i].text) << files[i];
        }
}

}  // namespace
