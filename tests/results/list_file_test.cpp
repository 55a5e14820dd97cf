/*
 * Checks the text form of a result list in both directions: a ListFileData is formatted to bytes,
 * parsed back and compared cell by cell. Hand-built byte strings add input that is not in the
 * written form, such as short lines, UTF-16, a legacy code page and other spellings of the flag.
 * The last test takes a list through a real file, saving twice and loading once. Input that cannot
 * be read is expected to end in ListFileError.
 */
#include "results/list_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/platform.h"
#include "main/text/text_util.h"

using namespace trawlet;

namespace {

ResultRow row(std::u16string n, std::u16string path, std::u16string size, std::u16string mod, std::u16string cre) {
    ResultRow r;
    r.cells[0] = n;
    r.cells[1] = path;
    r.cells[2] = size;
    r.cells[3] = mod;
    r.cells[4] = cre;
    return r;
}

// Copies the five cells into a vector, so that one EXPECT_EQ compares a whole row and prints both
// sides when they differ.
std::vector<std::u16string> cellsOf(const ResultRow& r) { return {r.cells, r.cells + 5}; }

TEST(ListFile, WrittenFormIsBomThenTwoHeaderLinesThenRows) {
    ListFileData d;
    // The comma needs no quotes here: the search text is the whole rest of the first line, not a
    // field.
    d.searchText = u"合同,发票";
    d.useRegex = true;
    d.rows.push_back(row(u"1", u"/d/a.doc", u"12B", u"2024/1/2 3:04:05", u"2024/1/2"));
    std::string bytes = formatListFile(d);
    EXPECT_EQ(bytes,
              "\xEF\xBB\xBF"
              "SEARCHTEXT=合同,发票\r\nUSESREGEX=-1\r\n1,/d/a.doc,12B,2024/1/2 3:04:05,2024/1/2\r\n");
    d.useRegex = false;
    EXPECT_NE(formatListFile(d).find("USESREGEX=0\r\n"), std::string::npos);
}

TEST(ListFile, RoundTripKeepsTextFlagAndRowOrderAndRenumbers) {
    ListFileData d;
    d.searchText = u"a,b";
    d.rows.push_back(row(u"3", u"/z/三.txt", u"1.50KB", u"2024/5/6 7:08:09", u"2024/5/6"));
    d.rows.push_back(row(u"1", u"/a/一,二 \"引号\".doc", u"2,00MB", u"m1", u"c1"));  // commas and quotes
    d.rows.push_back(row(u"2", u"/b/\U0001F600 ünï.pdf", u"0B", u"m2", u""));        // outside any legacy code page
    // A name that is not UTF-8 (Latin-1 "café" as the walk reads it): its bytes are kept.
    d.rows.push_back(row(u"4", platform::fromNative("/c/caf\xe9/d\xff.txt"), u"1B", u"m4", u"c4"));
    std::string bytes = formatListFile(d);
    // These raw bytes make the file invalid as UTF-8, yet it starts with the UTF-8 mark: the mark
    // decides, and no legacy code page is tried.
    EXPECT_NE(bytes.find("/c/caf\xe9/d\xff.txt"), std::string::npos);
    ListFileData back = parseListFile(bytes);
    EXPECT_EQ(back.searchText, u"a,b");
    EXPECT_FALSE(back.useRegex);
    ASSERT_EQ(back.rows.size(), 4u);
    EXPECT_EQ(platform::toNative(back.rows[3].cells[1]), "/c/caf\xe9/d\xff.txt");
    for (size_t i = 0; i < 4; ++i) {
        auto want = cellsOf(d.rows[i]);
        // Numbers follow the position in the file, not the stored cell: rows written as 3, 1, 2, 4
        // come back as 1, 2, 3, 4 in unchanged order.
        want[0] = decimalU16(int64_t(i) + 1);
        EXPECT_EQ(cellsOf(back.rows[i]), want) << i;
    }
}

TEST(ListFile, LegacyUnquotedFileShortLinesSkippedWithoutGap) {
    std::string legacy =
        "SEARCHTEXT=x\r\nUSESREGEX=0\r\n"
        "7,/p/a.doc,1B,m,c\r\n"
        "8,/p/b.doc,1B,m\r\n"          // four fields: skipped
        "9,/p/c.doc,2B,m,c,extra\r\n"  // fields after the fifth ignored
        "\r\n";
    ListFileData d = parseListFile(legacy);
    // Stored number 7 becomes 1, 8 is dropped and 9 becomes 2: a skipped line uses up no number.
    ASSERT_EQ(d.rows.size(), 2u);
    EXPECT_EQ(cellsOf(d.rows[0]), (std::vector<std::u16string>{u"1", u"/p/a.doc", u"1B", u"m", u"c"}));
    EXPECT_EQ(cellsOf(d.rows[1]), (std::vector<std::u16string>{u"2", u"/p/c.doc", u"2B", u"m", u"c"}));
}

TEST(ListFile, ByteOrderMarksSelectTheEncoding) {
    std::u16string text = u"SEARCHTEXT=中\r\nUSESREGEX=True\r\n1,/中.doc,1B,m,c\n";
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t c : text) {
        le += char(c & 0xFF), le += char(c >> 8);
        be += char(c >> 8), be += char(c & 0xFF);
    }
    for (const std::string& bytes : {le, be, "\xEF\xBB\xBF" + platform::toUtf8(text), platform::toUtf8(text)}) {
        ListFileData d = parseListFile(bytes);
        EXPECT_EQ(d.searchText, u"中");
        EXPECT_TRUE(d.useRegex);
        ASSERT_EQ(d.rows.size(), 1u);
        EXPECT_EQ(d.rows[0].cells[1], u"/中.doc");
    }
}

TEST(ListFile, WithoutMarkNotUtf8IsTheLegacyCodePage) {
    // A list written by the Windows program in a Chinese locale: GBK bytes.
    std::string gbk = "SEARCHTEXT=\xBA\xCF\xCD\xAC\r\nUSESREGEX=0\r\n1,D:\\\xCE\xC4\xB5\xB5.doc,1B,m,c\r\n";
    // A later setenv may invalidate the pointer from getenv, so the value is copied first; after
    // that, old only tells whether the variable was set.
    const char* old = std::getenv("LC_ALL");
    std::string saved = old ? old : "";
    setenv("LC_ALL", "zh_CN.UTF-8", 1);
    // 0xBA, the first byte of the search text, cannot start a UTF-8 sequence, so the bytes are
    // read in the code page of the locale set above.
    ListFileData d = parseListFile(gbk);
    // Restored before the checks, because a failing ASSERT below leaves the test at once.
    if (old) setenv("LC_ALL", saved.c_str(), 1);
    else unsetenv("LC_ALL");
    EXPECT_EQ(d.searchText, u"合同");
    ASSERT_EQ(d.rows.size(), 1u);
    EXPECT_EQ(d.rows[0].cells[1], u"D:\\文档.doc");
}

TEST(ListFile, BooleanOfTheSecondLine) {
    struct Case {
        const char* text;
        bool ok, value;
    };
    // A number is true unless it is zero, and the words match in either case. The whole value must
    // be readable: 1x begins with a number and still throws, as an empty value does.
    const Case cases[] = {{"-1", true, true},   {"0", true, false},   {"1", true, true},      {"2.5", true, true},
                          {"True", true, true}, {"tRUE", true, true}, {"false", true, false}, {"yes", false, false},
                          {"", false, false},   {"1x", false, false}};
    for (const auto& c : cases) {
        std::string file = std::string("SEARCHTEXT=a\r\nUSESREGEX=") + c.text + "\r\n";
        if (c.ok) {
            EXPECT_EQ(parseListFile(file).useRegex, c.value) << c.text;
        } else {
            EXPECT_THROW(parseListFile(file), ListFileError) << c.text;
        }
    }
    EXPECT_THROW(parseListFile("SEARCHTEXT=a\r\n"), ListFileError);
    EXPECT_THROW(parseListFile(""), ListFileError);
}

TEST(ListFile, ProposedNameAndExtensionSwitch) {
    EXPECT_EQ(proposedListName(u"a,b,合同"), u"包含a_b_合同的文件列表.TXT");
    // The result is a bare file name: the folder is dropped, and the extension is replaced or,
    // where there is none, appended. Index 1 gives CSV, 0 gives TXT.
    EXPECT_EQ(switchListExtension(u"/home/u/包含a_b的文件列表.TXT", 1), u"包含a_b的文件列表.CSV");
    EXPECT_EQ(switchListExtension(u"包含a_b的文件列表.CSV", 0), u"包含a_b的文件列表.TXT");
    EXPECT_EQ(switchListExtension(u"noext", 1), u"noext.CSV");
}

TEST(ListFile, SaveReplacesAndLoadReadsBack) {
    auto dir = std::filesystem::temp_directory_path() / ("trawlet-list-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::u16string path = platform::fromNative((dir / "列表.TXT").string());
    ListFileData d;
    d.searchText = u"第一";
    d.rows.push_back(row(u"1", u"/x", u"1B", u"m", u"c"));
    d.rows.push_back(row(u"2", u"/y", u"1B", u"m", u"c"));
    // The longer list goes first: if the second save appended, or overwrote just the start, the
    // row for /y would still be read back.
    saveListFile(path, d);
    d.rows.pop_back();
    saveListFile(path, d);  // replaces: one row left
    ListFileData back = loadListFile(path);
    EXPECT_EQ(back.searchText, u"第一");
    EXPECT_EQ(back.rows.size(), 1u);
    std::filesystem::remove_all(dir);
    EXPECT_THROW(loadListFile(path), ListFileError);
}

}  // namespace
