/*
 * Checks the text convertDocument returns for Word files, most of them built byte by byte in
 * memory. A test fills in a wordfix description, turns it into file bytes and writes these to a
 * temporary directory; convert then passes the path to the library and copies the returned string
 * into a Result. Expected text goes through body(), which adds the line breaks the converter puts
 * around a document. Code page tests also depend on LC_ALL, which is process-wide, so they set it
 * before converting and unset it at the end. The last test runs over a corpus on disk and is
 * skipped without its manifest.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "u_WordToTxt.h"
#include "word_fixtures.h"
#include "text_files.h"

namespace fs = std::filesystem;

namespace {

// Widens byte by byte without decoding UTF-8, so the result is right for ASCII paths only.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string toUtf8(const std::u16string& s) { return office::toUtf8(s); }

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "quillon-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place and so needs a writable buffer. The member
        // keeps its own copy of the path because tmpl ends with the constructor.
        dir_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing; an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string p = dir_ + "/" + name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the path is handed out. Writing to a name again replaces the earlier
        // content.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::string dir_;
};

// The text convertDocument gives, and whether it was the empty (null) result.
struct Result {
    bool null = true;
    std::u16string text;
};

Result convert(const std::string& path) {
    quillon_string r = nullptr;
    convertDocument(u16(path), &r);
    Result out;
    // A null result means failure and is kept apart from an empty text, since both leave the text
    // member empty.
    out.null = r == nullptr;
    // The length comes from the library and not from a terminator, and the copy has to be made
    // before the string is freed.
    if (r) out.text.assign(r, quillon_string_units(r));
    quillon_free_string(r);
    return out;
}

// One line break precedes the text and two follow it: "ab" becomes CR LF, "ab", CR LF, CR LF. An
// empty body therefore gives three breaks in a row.
std::u16string body(const std::u16string& t) { return u"\r\n" + t + u"\r\n\r\n"; }

// The flag in a Piece tells an eight-bit piece (true) from a UTF-16 one (false), whose characters
// are first laid out as little-endian bytes.
wordfix::Piece narrow(const std::string& s) { return {s, true}; }
wordfix::Piece wide(const std::u16string& s) { return {wordfix::utf16le(s), false}; }

// Googletest builds a new fixture object for each test, so each test has its own directory and the
// default name "a.doc" can't clash between tests.
class WordReader : public ::testing::Test {
protected:
    TempDir tmp;
    Result run(const wordfix::Word97& d, const std::string& name = "a.doc") {
        return convert(tmp.write(name, d.file()));
    }
};

TEST_F(WordReader, EightAndSixteenBitPieces) {
    wordfix::Word97 d;
    // The width changes from piece to piece, so the decoding has to be chosen anew for each one.
    // The closing paragraph mark, a lone CR, comes out as CR LF.
    d.pieces = {narrow("Hello "), wide(u"w\u00f6rld \u4e2d\u6587"), narrow("!\r")};
    auto r = run(d);
    EXPECT_EQ(r.text, body(u"Hello w\u00f6rld \u4e2d\u6587!\r\n"));
}

TEST_F(WordReader, PropertyModifiersBeforeThePieceArray) {
    wordfix::Word97 d;
    // The entries stand ahead of the piece array and leave no trace in the text, so the reader has
    // to step over all three to find the pieces.
    d.modifierEntries = 3;
    d.pieces = {narrow("after modifiers"), wide(u" too")};
    EXPECT_EQ(run(d).text, body(u"after modifiers too"));
}

TEST_F(WordReader, ManyPiecesAreAllRead) {
    // Long documents edited many times have thousands of pieces.
    wordfix::Word97 d;
    std::u16string expect;
    for (int i = 0; i < 1200; ++i) {
        // Letters cycle and widths alternate, so a lost, repeated or swapped piece shows up in the
        // comparison. Piece 27, for example, is an eight-bit 'b'.
        char c = char('a' + i % 26);
        if (i % 2) d.pieces.push_back(narrow(std::string(1, c)));
        else d.pieces.push_back(wide(std::u16string(1, char16_t(c))));
        expect += char16_t(c);
    }
    EXPECT_EQ(run(d).text, body(expect));
}

TEST_F(WordReader, PieceArrayLargerThanTheTableFallsBackToOnePiece) {
    wordfix::Word97 d;
    d.pieces = {wide(u"whole text")};
    // The claimed size is close to the largest signed 32-bit value and far beyond the real table
    // stream. The piece is wide because the fallback reads 16-bit characters.
    d.lcbOverride = 0x7FFFFFF0;
    // One 16-bit piece from fcMin to fcMac: here the same characters.
    EXPECT_EQ(run(d).text, body(u"whole text"));
}

TEST_F(WordReader, TableFlagChoosesTheTableStream) {
    // Flag clear: the piece table is in "0Table".
    wordfix::Word97 d;
    d.flagsB = 0;
    d.tableName = u"0Table";
    // An eight-bit piece proves that the piece table was found: the one-piece fallback would read
    // its bytes in pairs as UTF-16 and give other characters.
    d.pieces = {narrow("eight-bit text"), wide(u" and wide")};
    EXPECT_EQ(run(d).text, body(u"eight-bit text and wide"));
    // Flag clear and no "0Table": one 16-bit piece from fcMin to fcMac.
    d.tableName = u"1Table";
    d.pieces = {wide(u"sixteen")};
    EXPECT_EQ(run(d, "b.doc").text, body(u"sixteen"));
    // Flag set and only "0Table": that one is used.
    d.flagsB = 0x02;
    d.tableName = u"0Table";
    d.pieces = {narrow("fallback")};
    EXPECT_EQ(run(d, "c.doc").text, body(u"fallback"));
}

TEST_F(WordReader, CodePageOfEightBitPiecesFollowsTheLanguage) {
    wordfix::Word97 d;
    // The language id picks the code page for eight-bit pieces. The same description is used three
    // times with a new id and new bytes, each time under its own file name.
    d.lid = 0x0804;
    d.pieces = {narrow("\xD6\xD0\xCE\xC4")};  // 中文 in GBK
    EXPECT_EQ(run(d).text, body(u"\u4e2d\u6587"));
    d.lid = 0x0409;
    d.pieces = {narrow("caf\xE9")};
    EXPECT_EQ(run(d, "b.doc").text, body(u"caf\u00e9"));
    d.lid = 0x0419;
    d.pieces = {narrow("\xEC\xE8\xF0")};  // мир in 1251
    EXPECT_EQ(run(d, "c.doc").text, body(u"\u043c\u0438\u0440"));
}

// Eight-bit pieces of a language without a code page of its own are in the
// user's code page, the one plain-text files are read with.
TEST_F(WordReader, EightBitPiecesOfNoLanguageFollowTheUsersLocale) {
    struct Case {
        const char* locale;
        std::string bytes;
        std::u16string text;
    };
    // The same byte means different letters in different rows: 0xE7 is Cyrillic in the uk_UA row
    // and Greek in the el_GR row. A reader that ignored the locale could not pass both.
    const Case cases[] = {
        {"C", "caf\xE9", u"caf\u00e9"},
        {"de_DE.UTF-8", "caf\xE9", u"caf\u00e9"},
        {"zh_CN.UTF-8", "\xD6\xD0\xCE\xC4", u"\u4e2d\u6587"},
        {"ru_RU.UTF-8", "\xEC\xE8\xF0", u"\u043c\u0438\u0440"},
        {"uk_UA.UTF-8", "\xB3\xE7", u"\u0456\u0437"},
        {"el_GR.UTF-8", "\xEA\xE1\xEB\xE7", u"\u03ba\u03b1\u03bb\u03b7"},
        {"tr_TR.UTF-8", "\xFD\xF0", u"\u0131\u011f"},
        {"pl_PL.UTF-8", "\xB9\xEA", u"\u0105\u0119"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // LC_ALL takes precedence over LC_CTYPE and LANG, so the outcome doesn't depend on the
        // settings of the machine that runs the test.
        setenv("LC_ALL", c.locale, 1);
        wordfix::Word97 d;
        d.lid = 0x0400;  // no language: the document leaves the code page to the system
        d.pieces = {narrow(c.bytes)};
        EXPECT_EQ(run(d, "l" + std::to_string(n++) + ".doc").text, body(c.text)) << c.locale;
    }
    // A failed EXPECT_EQ doesn't leave the loop, so this line is reached after a mismatch too and
    // the last locale doesn't leak into later tests.
    unsetenv("LC_ALL");
}

TEST_F(WordReader, FieldsAndTablesInABody) {
    wordfix::Word97 d;
    // Of the field, the part between 0x13 and 0x14 is dropped and the result up to 0x15 is kept.
    // One 0x07 between cells becomes a space, and the pair that closes the row becomes a line
    // break. The literals are split because a hex escape would otherwise swallow a following digit
    // or a letter from a to f.
    d.pieces = {wide(u"Page \x13 PAGE \x14"
                     u"7\x15 of\r"),
                narrow("a\x07"
                       "b\x07\x07"
                       "end")};
    EXPECT_EQ(run(d).text, body(u"Page 7 of\r\na b\r\nend"));
}

TEST_F(WordReader, EmptyBodyStillGivesThreeLineBreaks) {
    wordfix::Word97 d;
    // Both characters are placeholders that give no text, yet the conversion succeeds: the result
    // is the bare frame and not null.
    d.pieces = {narrow("\x01\x08")};
    auto r = run(d);
    EXPECT_FALSE(r.null);
    EXPECT_EQ(r.text, u"\r\n\r\n\r\n");
}

TEST_F(WordReader, SummaryPropertiesDoNotReachTheText) {
    std::string ps(48, '\0');
    wordfix::put32(ps, 44, 48);  // section offset
    std::string sec(8, '\0');
    wordfix::put32(sec, 4, 1);  // one property
    wordfix::put32(sec, 8, 2);  // id: title
    // This offset counts from the start of the section and leads to the value: its type at 16, its
    // length at 20 and its characters from 24.
    wordfix::put32(sec, 12, 16);
    wordfix::put32(sec, 16, 30);  // string
    wordfix::put32(sec, 20, 6);
    sec += std::string("SECRET", 6);
    ps += sec;
    wordfix::Word97 d;
    d.extraStreams = {{u"\x05SummaryInformation", ps}};
    d.pieces = {narrow("visible")};
    EXPECT_EQ(run(d).text, body(u"visible"));
}

TEST_F(WordReader, FailuresGiveTheEmptyResult) {
    wordfix::Word97 enc;
    // Bit 0x02 selects the table stream as in the other documents; the added bit 0x01 marks the
    // file as encrypted.
    enc.flagsB = 0x03;
    enc.pieces = {narrow("secret text")};
    EXPECT_TRUE(run(enc, "enc.doc").null);

    wordfix::Word97 out;
    out.pieces = {narrow("abc")};
    uint32_t fcClx, lcbClx;
    std::string table;
    // Builds the two streams separately, so that the table can be altered before they are packed.
    // The call fills in the offset and size of the piece table data and the table stream itself.
    std::string m = out.mainStream(fcClx, lcbClx, table);
    // Move the only piece beyond the main stream.
    uint32_t bad = uint32_t(m.size() + 100) * 2 | 0x40000000u;
    // The sum skips the marker byte, the four-byte length, the two character positions of a single
    // piece and the first two bytes of its descriptor.
    wordfix::put32(table, fcClx + 1 + 4 + 8 + 2, bad);
    auto img = testcfb::build({{u"WordDocument", m}, {u"1Table", table}});
    EXPECT_TRUE(convert(tmp.write("bounds.doc", img.bytes)).null);

    // Overlapping pieces claiming more characters than the main stream holds.
    wordfix::Word97 lap;
    lap.pieces = {narrow(std::string(3000, 'a')), narrow(std::string(3000, 'b'))};
    m = lap.mainStream(fcClx, lcbClx, table);
    // Two pieces have three character positions of four bytes each, so the descriptors start 12
    // bytes after the positions.
    const size_t cps = fcClx + 1 + 4, pcd = cps + 3 * 4;
    // Moves the last position from 6000 to 9000, so the second piece claims 6000 characters, from
    // 3000 on. Its start is then set to byte 0x400.
    wordfix::put32(table, cps + 8, 9000);
    wordfix::put32(table, pcd + 8 + 2, uint32_t(0x400 * 2) | 0x40000000u);
    img = testcfb::build({{u"WordDocument", m}, {u"1Table", table}});
    EXPECT_TRUE(convert(tmp.write("overlap.doc", img.bytes)).null);

    // A workbook named .doc: no WordDocument stream, nothing to read.
    auto book = testcfb::build({{u"Workbook", std::string(100, 'x')}});
    auto r = convert(tmp.write("book.doc", book.bytes));
    EXPECT_TRUE(r.null);

    EXPECT_TRUE(convert(tmp.write("text.doc", "just some text, not a document")).null);
    EXPECT_TRUE(convert(tmp.write("empty.doc", "")).null);
    EXPECT_TRUE(convert(tmp.write("none.doc", "x") + ".missing.doc").null);

    wordfix::Word97 good;
    good.pieces = {narrow("complete document text")};
    // Prefixes of this one image serve both loops. A compound file starts with an 8-byte signature
    // inside a 512-byte header, so 8 leaves just the signature and 511 is one byte short. The step
    // of 97 doesn't divide the sector size, so the later cuts fall at varying places within
    // sectors.
    std::string whole = good.file();
    // A header cut short is not a compound file and not a bare Word file.
    for (size_t cut : {size_t(8), size_t(511)})
        EXPECT_TRUE(convert(tmp.write("cut.doc", whole.substr(0, cut))).null) << cut;
    // Cut anywhere else: whatever comes out, the call returns.
    for (size_t cut = 512; cut < whole.size(); cut += 97) convert(tmp.write("cut.doc", whole.substr(0, cut)));
}

TEST_F(WordReader, Word6WithoutPieceTable) {
    // The container gets no table stream at all, so the text has to be found from the WordDocument
    // stream alone.
    std::string m = wordfix::word6Stream("Word six text\r", 101, 0x0409);
    auto img = testcfb::build({{u"WordDocument", m}});
    auto r = convert(tmp.write("w6.doc", img.bytes));
    EXPECT_EQ(r.text, body(u"Word six text\r\n"));
    // Word 95 in Russian: the bytes are in code page 1251.
    m = wordfix::word6Stream("\xEC\xE8\xF0", 104, 0x0419);
    img = testcfb::build({{u"WordDocument", m}});
    EXPECT_EQ(convert(tmp.write("w95.doc", img.bytes)).text, body(u"\u043c\u0438\u0440"));
}

TEST_F(WordReader, BareWord2Files) {
    setenv("LC_ALL", "C", 1);  // system code page 1252
    EXPECT_EQ(convert(tmp.write("w2.doc", wordfix::word2File("Old caf\xE9\r"))).text, body(u"Old caf\u00e9\r\n"));
    // No text: only the two empty items around the (missing) body.
    EXPECT_EQ(convert(tmp.write("w2e.doc", wordfix::word2File(""))).text, u"\r\n\r\n");
    // Two identifiers are tried here with plain text: 0xA59B is read and 0x1234 is refused. The
    // file with 0x01 as third argument is refused as well.
    EXPECT_EQ(convert(tmp.write("w1.doc", wordfix::word2File("one", 0xA59B))).text, body(u"one"));
    EXPECT_TRUE(convert(tmp.write("w2x.doc", wordfix::word2File("locked", 0xA5DB, 0x01))).null);
    EXPECT_TRUE(convert(tmp.write("w2bad.doc", wordfix::word2File("bad ident", 0x1234))).null);
    unsetenv("LC_ALL");
}

// ---- corpus ----

std::vector<std::string> splitTabs(const std::string& line) {
    // getline yields no field after a final tab, so "a", tab, "b", tab gives two fields and not
    // three. The corpus test pads its rows for this reason.
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, '\t')) out.push_back(f);
    return out;
}

std::string withoutSpace(const std::string& s) {
    std::string out;
    for (char c : s)
        if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n')) out += c;
    return out;
}

std::string readText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Share of the reference tool's words found in our text (ASCII punctuation and
// white space separate words; the tools' own markers are not words of the document).
double wordShare(const std::string& reference, const std::string& ours) {
    // With white space gone from our text, a word still matches when a line break or cell boundary
    // splits it. The search is for substrings, so "cat" also counts as found inside "concatenate".
    std::string flat = withoutSpace(ours);
    size_t total = 0, found = 0;
    std::string w;
    // Ends the current word. Empty words, from separators in a row, and the marker "pic" aren't
    // counted, but the buffer is cleared in each case.
    auto take = [&] {
        if (!w.empty() && w != "pic") {
            ++total;
            if (flat.find(w) != std::string::npos) ++found;
        }
        w.clear();
    };
    for (char c : reference) {
        unsigned char u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up stay in the word, which keeps UTF-8 sequences whole; a run of Chinese
        // text without ASCII separators counts as one word.
        if (u < 0x80 && !std::isalnum(u)) take();
        else w += c;
    }
    // The last word may have no separator after it.
    take();
    // A reference without words counts as fully matched, which also avoids dividing by zero.
    return total ? double(found) / double(total) : 1.0;
}

TEST(WordCorpus, EveryDocumentGivesItsPhrases) {
    fs::path root(TRAWLET_CORPUS_DIR);
    std::ifstream manifest(root / "MANIFEST.tsv");
    if (!manifest) GTEST_SKIP() << "no corpus";
    std::string line;
    std::getline(manifest, line);
    auto head = splitTabs(line);
    std::map<std::string, size_t> col;
    // Columns are looked up by header name, so their order in the manifest doesn't matter.
    for (size_t i = 0; i < head.size(); ++i) col[head[i]] = i;
    int checked = 0, encrypted = 0;
    while (std::getline(manifest, line)) {
        auto f = splitTabs(line);
        // Restores empty fields that splitTabs dropped at the end of the row, so that each header
        // column can be indexed.
        f.resize(head.size());
        if (f[col["kind"]] != "doc") continue;
        SCOPED_TRACE(f[col["path"]]);
        auto r = convert((root / f[col["path"]]).string());
        if (!f[col["password"]].empty()) {
            EXPECT_TRUE(r.null) << "encrypted documents give the empty result";
            ++encrypted;
            continue;
        }
        // An ASSERT ends the whole test, so documents after the first unexpected null aren't
        // looked at.
        ASSERT_FALSE(r.null);
        std::string text = toUtf8(r.text);
        for (const char* k : {"phrase1", "phrase2", "phrase3"}) {
            const std::string& p = f[col[k]];
            if (!p.empty()) {
                EXPECT_NE(testfiles::collapseSpace(text).find(testfiles::collapseSpace(p)), std::string::npos) << p;
            }
        }
        std::string name = fs::path(f[col["path"]]).filename().string();
        // The first tool with a stored output is the one compared; catdoc is a substitute for
        // documents without an antiword file. A share of 19 words in 20 is just enough.
        for (const char* tool : {"antiword", "catdoc"}) {
            fs::path ref = root / "reference" / "doc" / (name + "." + tool + ".txt");
            if (!fs::exists(ref)) continue;
            EXPECT_GE(wordShare(readText(ref), text), 0.95) << tool;
            break;
        }
        ++checked;
    }
    // Without these two checks, a manifest that lists no documents of either sort would pass
    // unnoticed.
    EXPECT_GT(checked, 0);
    EXPECT_GT(encrypted, 0);
}

}  // namespace
