/*
 * Checks what TMSExcel reads from binary workbooks: the sheet names followed by the shared
 * strings, each ended by CR LF. Most inputs are made here: record builders give a BIFF stream,
 * xlsFile packs it into a compound file, and readXls loads it and turns an exception into "ERROR:
 * " and its message. Other tests call Load directly, several times on one object, to look at
 * exceptions and members. The corpus tests use files on disk and are skipped when these are
 * absent. Names in BIFF5 files are decoded by locale, so those tests set LC_ALL around the load.
 */
#include <gtest/gtest.h>

#include <map>

#include "biff_builder.h"
#include "cfb_builder.h"
#include "test_util.h"
#include "u_ExcelBin.h"

using namespace testbiff;
using quillon::TMSExcel;

namespace {

std::string u8(const std::u16string& s) { return quillon::utf16ToUtf8(s); }

std::string xlsFile(const std::string& stream, const std::u16string& streamName = u"Workbook") {
    return testcfb::build({{streamName, stream}}).bytes;
}

// Loads the bytes as an .xls file; gives the text or "ERROR: message".
std::string readXls(const std::string& bytes) { return testutil::loadedText<TMSExcel>("t.xls", bytes); }

// Wraps the records in the BOF and EOF of a workbook globals substream. The build number matters
// to one case, which checks that a given build still has its name flags read.
std::string globals(const std::string& body, uint16_t build = 0x0F00) { return bof(5, 0x0600, build) + body + eof(); }

}  // namespace

struct BiffCase {
    const char* label;
    // The workbook stream without its container. Parts with zero bytes are built with an explicit
    // length, because a plain literal would end at the first zero.
    std::string stream;
    // Either the full text, names before strings, or "ERROR: " with the exact message.
    std::string expected;
};

// Googletest finds this overload through the type's namespace and then prints the label in failure
// reports instead of the raw bytes.
inline void PrintTo(const BiffCase& c, std::ostream* os) { *os << c.label; }

class ExcelBin : public ::testing::TestWithParam<BiffCase> {};

TEST_P(ExcelBin, ReadsSheetNamesAndSharedStrings) {
    EXPECT_EQ(readXls(xlsFile(GetParam().stream)), GetParam().expected);
}

// Strings cut by a CONTINUE record are the hard cases. With a count of 5 and "abc" in eight bits,
// 2 characters remain; the continuation opens with its own flags byte 1, so they take 4 bytes. In
// the rich text case, flags 0x0D announce UTF-16, formatting runs and an extension: 2 runs of 4
// bytes are split 6 and 2 over the records, then 3 extension bytes are skipped before the next
// string. Labels become test names, so they may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcelBin,
    ::testing::Values(
        BiffCase{
            "with_01C0_utf16_name",
            globals(record(0x01C0, std::string(4, '\0')) + sheet8(u"Sheet1", false) + sheet8(u"\u9500\u552E", true) +
                    record(0x00FC, sstHead(2, 2) + str8(u"a", false) + str8(u"\u4E2D", true))),
            "Sheet1\r\n\xE9\x94\x80\xE5\x94\xAE\r\na\r\n\xE4\xB8\xAD\r\n"},
        // Excel 97: no 0x01C0 and a build not in the list, yet the name is UTF-16
        BiffCase{"excel97_utf16_name", globals(sheet8(u"\u6F22\u5B57\u540D", true) + sheet8(u"caf\u00E9", false)),
                 "\xE6\xBC\xA2\xE5\xAD\x97\xE5\x90\x8D\r\ncaf\xC3\xA9\r\n"},
        BiffCase{"listed_build_reads_flags", globals(sheet8(u"\u4E2D", true), 3515), "\xE4\xB8\xAD\r\n"},
        BiffCase{"no_shared_strings", globals(sheet8(u"S1", false) + sheet8(u"S2", false)), "S1\r\nS2\r\n"},
        BiffCase{"empty_sst", globals(sheet8(u"S1", false) + record(0x00FC, sstHead(0, 0))), "S1\r\n"},
        BiffCase{"sst_8_to_16_bit_continuation",
                 // "abc" then two characters in UTF-16: the remaining count doubles
                 globals(sheet8(u"S", false) +
                         record(0x00FC, sstHead(1, 1) + std::string("\x05\x00\x00"
                                                                    "abc",
                                                                    6)) +
                         record(0x003C, "\x01" + u16le(u"\u4E2D\u6587"))),
                 "S\r\nabc\xE4\xB8\xAD\xE6\x96\x87\r\n"},
        BiffCase{"sst_16_to_8_bit_continuation",
                 globals(sheet8(u"S", false) +
                         record(0x00FC, sstHead(2, 2) + std::string("\x04\x00\x01", 3) + u16le(u"ab")) +
                         record(0x003C, std::string("\x00", 1) + "cd" + str8(u"next", false))),
                 "S\r\nabcd\r\nnext\r\n"},
        BiffCase{"string_header_in_continuation",
                 globals(sheet8(u"S", false) + record(0x00FC, sstHead(2, 2) + str8(u"one", false) + "\x03") +
                         record(0x003C, str8(u"two", false))),
                 "S\r\none\r\ntwo\r\n"},
        BiffCase{"rich_runs_and_extension_across_continuation",
                 globals(sheet8(u"S", false) +
                         record(0x00FC, sstHead(2, 2) + std::string("\x02\x00\x0D\x02\x00\x03\x00\x00\x00", 9) +
                                            u16le(u"hi") + std::string(6, 'r')) +
                         record(0x003C, std::string(2, 'r') + "ext" + str8(u"after", false))),
                 "S\r\nhi\r\nafter\r\n"},
        BiffCase{"filepass", globals(sheet8(u"S", false) + record(0x002F, std::string(54, '\0'))),
                 "ERROR: Could not read the password protected file"},
        BiffCase{"bad_flags_byte",
                 globals(sheet8(u"S", false) + record(0x00FC, sstHead(1, 1) + std::string("\x01\x00\x02x", 4))),
                 "ERROR: String in SST (Options byte is 0x02) can not be processed."},
        BiffCase{"missing_continue",
                 globals(sheet8(u"S", false) +
                         record(0x00FC, sstHead(1, 1) + std::string("\x05\x00\x00"
                                                                    "ab",
                                                                    5)) +
                         record(0x0006, "x")),
                 "ERROR: CONTINUE record is not found in the stream"},
        BiffCase{"continue_at_end_of_stream",
                 globals(sheet8(u"S", false) + record(0x00FC, sstHead(2, 2) + str8(u"x", false))),
                 "ERROR: CONTINUE record is not found in the stream"},
        // one sheet: the walk stops at the end of the globals, so a later FILEPASS is never met
        BiffCase{"one_sheet_stops_after_globals",
                 globals(sheet8(u"S", false)) + bof(0x10) + record(0x002F, std::string(54, '\0')) + eof(), "S\r\n"},
        BiffCase{"three_sheets_walk_on",
                 globals(sheet8(u"A", false) + sheet8(u"B", false) + sheet8(u"C", false)) + bof(0x10) +
                     record(0x002F, std::string(54, '\0')) + eof(),
                 "ERROR: Could not read the password protected file"},
        BiffCase{"record_longer_than_maximum_passed_over",
                 globals(sheet8(u"S", false) + record(0x0085, std::string(9000, 'x'))), "S\r\n"},
        BiffCase{"lying_unique_count_fails_cleanly",
                 globals(sheet8(u"S", false) + record(0x00FC, sstHead(1, 0x7FFFFFFF) + str8(u"x", false))),
                 "ERROR: CONTINUE record is not found in the stream"},
        BiffCase{"negative_unique_count_is_nothing",
                 globals(sheet8(u"S", false) + record(0x00FC, sstHead(1, 0x80000000) + str8(u"x", false))), "S\r\n"},
        BiffCase{"truncated_names_stay_inside_the_record",
                 globals(record(0x0085, std::string("\0\0\0\0\0\0\x40\x01"
                                                    "a\0",
                                                    10))),
                 "a\r\n"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(ExcelBin, Biff5BookStreamReadsNamesInTheAnsiCodePage) {
    // BIFF5 names are plain bytes without a flag for their encoding, so the same reader needs the
    // locale to decode them.
    std::string stream = bof(5, 0x0500) + sheet5("Caf\xE9") + sheet5("Sheet2") + eof();
    // In the C locale byte 0xE9 is read as é, which is C3 A9 in the expected UTF-8.
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(readXls(xlsFile(stream, u"Book")), "Caf\xC3\xA9\r\nSheet2\r\n");
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // Shift-JIS for the three characters of the Japanese test files' sheet name
    stream = bof(5, 0x0500) + sheet5("\x8A\xBF\x8E\x9A\x96\xBC") + eof();
    EXPECT_EQ(readXls(xlsFile(stream, u"Book")), "\xE6\xBC\xA2\xE5\xAD\x97\xE5\x90\x8D\r\n");
    unsetenv("LC_ALL");
}

TEST(ExcelBin, WorkbookStreamIsPreferredOverBook) {
    // The older stream is listed first, and the newer one is spelled in capitals: neither the
    // order given here nor the case of the name may decide the choice.
    auto img = testcfb::build(
        {{u"Book", bof(5, 0x0500) + sheet5("old") + eof()}, {u"WORKBOOK", globals(sheet8(u"new", false))}});
    EXPECT_EQ(readXls(img.bytes), "new\r\n");
}

TEST(ExcelBin, ChartSheetIsPassedOver) {
    // globals, a chart sheet whose records are not handled, then a worksheet
    std::string g = globals(sheet8(u"C", false) + sheet8(u"W", false) + sheet8(u"X", false));
    // The record 0x002F would raise the password error if it were handled, so a normal result
    // proves that the chart's records were ignored. Three sheets are needed because with one sheet
    // the walk ends after the globals and wouldn't reach the chart.
    std::string s = g + bof(0x20) + record(0x002F, std::string(54, '\0')) + eof() + bof(0x10) + eof();
    EXPECT_EQ(readXls(xlsFile(s)), "C\r\nW\r\nX\r\n");
}

TEST(ExcelBin, FailuresOfThePathAndContainer) {
    TMSExcel x;
    // Loads a path into the shared object and returns the exception's message, or "no error".
    // Using one object also shows that a failed load doesn't spoil the next.
    auto message = [&](const std::u16string& path) {
        try {
            x.Load(path);
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    EXPECT_EQ(message(u"  "), "File is not defined.");
    EXPECT_EQ(message(u"/nonexistent/a.xls"), "File /nonexistent/a.xls is not found.");
    {
        // a compound file whose only stream is not a workbook
        testutil::TempFile f("t.xls", testcfb::build({{u"Other", "x"}}).bytes);
        // The container opens here, so the complaint is about the missing workbook stream; in the
        // next block the bytes aren't a compound file at all and the message differs.
        EXPECT_EQ(message(f.upath()), "File is not valid Excel Workbook");
    }
    {
        testutil::TempFile f("t.xls", "not a workbook at all");
        EXPECT_EQ(message(f.upath()), "File is not an Excel file");
    }
}

TEST(ExcelBin, BareBiff4FileGivesNoText) {
    // The body of an old-style BOF: three 16-bit fields, with the substream type 0x10 in the
    // middle.
    std::string d;
    put16(d, 0);
    put16(d, 0x10);
    put16(d, 0);
    // The records are written straight to disk without a container. The load must succeed all the
    // same, although it yields neither names nor strings.
    std::string file = record(0x0409, d) + record(0x0200, std::string(10, '\0')) + record(0x0001, "") + eof();
    testutil::TempFile f("t.xls", file);
    TMSExcel x;
    ASSERT_NO_THROW(x.Load(f.upath()));
    EXPECT_EQ(x.versionClass(), 3);
    // The counts are unsigned, so a zero sum means that both lists are empty.
    EXPECT_EQ(x.sheetNames.count() + x.sharedStrings.count(), 0u);
    // a later BOF with an id no version has fails
    testutil::TempFile g("t.xls", record(0x0409, d) + record(0x0A09, d) + eof());
    EXPECT_THROW(x.Load(g.upath()), std::exception);
}

// ---------------------------------------------------------------- corpus

namespace {

// Returns an empty text on failure and puts the message in error if the caller passed one. Without
// it, a failed load looks the same as a workbook without text.
std::string corpusText(const std::string& rel, std::string* error = nullptr) {
    TMSExcel x;
    try {
        x.Load(quillon::utf8ToUtf16(testutil::corpus(rel)));
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return {};
    }
    return u8(x.text());
}

}  // namespace

class ExcelBinCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(ExcelBinCorpus, MatchesTheIndependentSheetNamesAndSharedStrings) {
    std::string rel = std::string("xls/") + GetParam();
    // The relative path serves twice: it locates the workbook and, under "reference/" and with a
    // suffix, its expected text.
    std::string ref = testutil::corpus("reference/" + rel + ".sheetnames-sst.txt");
    if (!testutil::exists(ref)) GTEST_SKIP() << "corpus not present";
    std::string error;
    std::string text = corpusText(rel, &error);
    EXPECT_EQ(error, "");
    // The whole text has to match byte for byte, including the order of the strings and the line
    // breaks.
    EXPECT_EQ(text, testutil::readFile(ref));
}

INSTANTIATE_TEST_SUITE_P(Corpus, ExcelBinCorpus,
                         ::testing::Values("cmor_standard_output.xls", "dbdexcel_dbdtest.xls", "gdata_latin-1.xls",
                                           "gen_zh_sheetnames_longsst.xls", "lamarc_comparing_curvefiles.xls",
                                           "mariadb_contacts.xls", "mimetype_xls.xls", "parseexcel_Rich.xls",
                                           "parseexcel_Test97J.xls", "scilab_bug_12246.xls"),
                         [](const auto& p) {
                             std::string s = p.param;
                             // Test names may hold just letters, digits and underscores, so
                             // "gdata_latin-1.xls" becomes "gdata_latin_1_xls". Names must stay
                             // unique, so two files that differ in punctuation alone can't both be
                             // listed.
                             for (auto& c : s)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return s;
                         });

TEST(ExcelBinCorpus, EncryptedAndDamagedFilesFail) {
    for (const char* rel : {"xls/gen_zh_sheets_pw.xls", "broken/geotranz_index_corrupt.xls"}) {
        if (!testutil::exists(testutil::corpus(rel))) GTEST_SKIP();
        std::string error;
        // An empty text alone could also come from a workbook with nothing in it; the error
        // message checked next shows that the load failed.
        EXPECT_EQ(corpusText(rel, &error), "") << rel;
        EXPECT_NE(error, "") << rel;
    }
}

TEST(ExcelBinCorpus, Biff5JapaneseWorkbookInItsCodePage) {
    std::string rel = "xls/parseexcel_Test95J.xls";
    if (!testutil::exists(testutil::corpus(rel))) GTEST_SKIP();
    // The locale has to be in place while corpusText runs, since the sheet name is stored in the
    // code page of a Japanese system.
    setenv("LC_ALL", "ja_JP.UTF-8", 1);
    std::string text = corpusText(rel);
    unsetenv("LC_ALL");
    EXPECT_NE(text.find("\xE6\xBC\xA2\xE5\xAD\x97\xE5\x90\x8D\r\n"), std::string::npos) << text;  // the sheet name
}

TEST(ExcelBin, SummaryPropertySetIsReadAndADamagedOneFails) {
    // a property set with one string property (type 30) in its first section
    std::string ps(44, '\0');
    // put32 appends here, so the value 48 lands at offset 44 and the section that follows starts
    // at 48, just where the value says.
    put32(ps, 48);  // section offset
    std::string section;
    put32(section, 0);   // section size (unused)
    put32(section, 1);   // one property
    put32(section, 2);   // id 2: the title
    put32(section, 16);  // at offset 16 of the section
    put32(section, 30);
    put32(section, 4);
    // The four characters include the closing zero, in line with the length of 4 written before
    // them; the size check below expects that zero to be kept.
    section += std::string("Tit\0", 4);
    std::string good = ps + std::string(section.data(), section.size());
    std::string stream = globals(sheet8(u"S", false));
    auto img = testcfb::build({{u"Workbook", stream}, {u"\u0005SummaryInformation", good}});
    {
        testutil::TempFile f("t.xls", img.bytes);
        TMSExcel x;
        ASSERT_NO_THROW(x.Load(f.upath()));
        // Stops the test if the title wasn't read, because the next line dereferences the pointer.
        ASSERT_NE(x.summary().get(TOfficeSummaryInformation::Set::Summary, 2), nullptr);
        EXPECT_EQ(x.summary().get(TOfficeSummaryInformation::Set::Summary, 2)->size(), 4u);
    }
    // the string claims more bytes than the stream holds
    std::string bad = good;
    // Offset 20 of the section is the low byte of the string length. It changes from 4 to 127
    // while just 4 bytes follow.
    bad[48 + 20] = char(0x7F);
    auto badImg = testcfb::build({{u"Workbook", stream}, {u"\u0005DocumentSummaryInformation", bad}});
    // The workbook stream is the same good one as before, so a damaged property set alone makes
    // the load fail. The wording of the message is left open.
    EXPECT_EQ(readXls(badImg.bytes).rfind("ERROR: ", 0), 0u);
}

TEST(ExcelBin, PathLongerThan259CharactersDoesNotOpenAsCompoundFile) {
    std::string stream = globals(sheet8(u"S", false));
    std::string img = xlsFile(stream);
    testutil::TempFile shortName("t.xls", img);
    TMSExcel x;
    // The same bytes load under a short name, so the failure below can only come from the length
    // of the path.
    ASSERT_NO_THROW(x.Load(shortName.upath()));
    // The file name has 254 characters, within the usual limit of 255 for one name; the directory
    // in front takes the path over 259, which the next line confirms.
    testutil::TempFile longName(std::string(250, 'n') + ".xls", img);
    ASSERT_GT(longName.upath().size(), 259u);
    EXPECT_THROW(x.Load(longName.upath()), std::exception);
}

TEST(ExcelBin, SheetPositionPointingBackDoesNotLoop) {
    // Record handling is off after a module BOF; after the chart that follows,
    // the walk jumps to the next sheet's stored position. Here that position
    // is the chart itself: the walk must end instead of going round forever.
    std::string head = bof(5);
    std::string names = sheet8(u"A", false) + sheet8(u"B", false) + sheet8(u"C", false);
    std::string g = head + names + eof();
    // The chart follows the globals and the module's BOF. The globals take 63 bytes and a BOF 20,
    // so the chart starts at byte 83.
    size_t chartAt = g.size() + bof(0x0006).size();
    std::string s = g + bof(0x0006) + bof(0x20) + record(0x0001, "") + eof() + bof(0x10) + eof();
    // the second BOUNDSHEET's position: record header 4 bytes, then lbPlyPos
    size_t second = head.size() + sheet8(u"A", false).size() + 4;
    // Writes the position in little-endian order over the zeros that sheet8 left there. The stream
    // keeps its length, so the offset computed above stays valid.
    for (int i = 0; i < 4; ++i) s[second + size_t(i)] = char((chartAt >> (8 * i)) & 0xFF);
    // All three names come from the globals, so they are complete however the walk ends; the point
    // is that the load returns without an error.
    EXPECT_EQ(readXls(xlsFile(s)), "A\r\nB\r\nC\r\n");
}
