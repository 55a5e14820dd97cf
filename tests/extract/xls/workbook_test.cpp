// GetXlsText and TXlsFile on hand-built XML packages and BIFF8 compound files.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>

#include "fixtures.h"
#include "platform/platform.h"
#include "extract/readers.h"
#include "extract/xls/xls_file.h"

using namespace fixtures;
using trawlet::xls::TXlsFile;

namespace {

// Built-in dates and money follow the user's locale: the expectations here are
// those of the C locale, whatever the environment (one test switches).
[[maybe_unused]] const bool inCLocale = setenv("LC_ALL", "C", 1) == 0;

// Expected texts in this file are narrow UTF-8 literals, so results are converted before
// comparing, which also lets a failure print the Chinese text.
std::string u8(const std::u16string& s) { return platform::toUtf8(s); }

// What one extraction gave, both parts in UTF-8. An empty fail means success; the failures tested
// here leave text empty where it is checked.
struct Result {
    std::string fail, text;
};

// Runs the whole extraction on a file on disk, which is the way most tests go: build bytes, write
// them to a TempDir, call this, compare. GetXlsText reports through its two output arguments, and
// the returned values must keep the order of the fields in Result.
Result xlsText(const std::filesystem::path& p) {
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetXlsText(platform::fromUtf8(p.string()), fail, text);
    return {u8(fail.text()), u8(text)};
}

// Writes one numeric cell. The style is a position in the book's cellXfs list, counted from 0, and
// not a format id: style 2 means the third xf there, whatever numFmtId that has. The value stays a
// string so that the file holds exactly the digits the test gives.
std::string num(const char* ref, const char* v, int style = 0) {
    return std::string("<c r=\"") + ref + "\" s=\"" + std::to_string(style) + "\"><v>" + v + "</v></c>";
}
// Writes a cell that carries its own text, so the test needs no shared string table. The text goes
// in unescaped, and a caller has to write & or < as entities.
std::string inl(const char* ref, const char* text) {
    return std::string("<c r=\"") + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// ---------- layout of GetXlsText ----------

// Each sheet's name on a line of its own, then its cells; an empty sheet gives
// its name line only.
TEST(XlsxText, SheetsInOrderEachUnderItsName) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> sheets;
        std::string text;
    };
    // Nothing but the bar after the last cell separates two sheets: alpha| is followed directly by
    // [第二]. An empty sheet ends right after its name line, so the next name starts a new line.
    const Case cases[] = {
        {{{"First", "<row r=\"1\">" + inl("A1", "alpha") + "</row>"},
          {"第二", "<row r=\"1\">" + inl("A1", "beta") + "</row>"}},
         "[First]\r\nalpha|[第二]\r\nbeta|"},
        {{{"Empty", ""}, {"Data", "<row r=\"1\">" + inl("A1", "x") + "</row>"}}, "[Empty]\r\n[Data]\r\nx|"},
    };
    TempDir dir;
    // Gives each case a file name of its own inside the one temporary directory.
    int n = 0;
    for (const Case& c : cases) {
        XlsxBook book;
        book.sheets = c.sheets;
        Result r = xlsText(dir.write("sheets" + std::to_string(n++) + ".xlsx", xlsx(book)));
        EXPECT_EQ(r.fail, "");
        EXPECT_EQ(r.text, c.text);
    }
}

TEST(XlsxText, NumbersAppearAsShown) {
    TempDir dir;
    XlsxBook book;
    // Ids from 164 up are for formats a workbook defines itself, so this one is found through the
    // numFmts list and not among the built-in codes. The quotes of the code are written as
    // entities because it sits inside an XML attribute.
    book.numFmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/>";
    // The list position is what cells refer to: styles 0 to 4 stand for the format ids 0, 10, 14,
    // 164 and 4.
    book.cellXfs =
        "<xf numFmtId=\"0\"/><xf numFmtId=\"10\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"4\"/>";
    // B1 and C1 store the same serial, 23459, which is 1964-03-23, and differ in style alone. The
    // text must therefore come from the format and not from the stored value.
    book.sheets = {{"S", "<row r=\"1\">" + num("A1", "0.125", 1) + num("B1", "23459", 2) + num("C1", "23459", 3) +
                             num("D1", "1234567.891", 4) + num("E1", "42") + "</row>"}};
    Result r = xlsText(dir.write("shown.xlsx", xlsx(book)));
    EXPECT_EQ(r.text, "[S]\r\n12.50%|3/23/1964|1964年3月23日|1,234,567.89|42|");
}

TEST(XlsxText, ColumnLoopReachesTheLastStoredCell) {
    TempDir dir;
    XlsxBook book;
    // Row 1 stores only C1 and row 2 stores A2 and C2: counting stored cells
    // would stop short of C1 and C2, so the loop runs to the last stored column.
    book.sheets = {{"S", "<row r=\"1\">" + inl("C1", "lonely") + "</row>" + "<row r=\"2\">" + inl("A2", "a2") +
                             inl("C2", "c2") + "</row>" + "<row r=\"3\">" + inl("A3", "a3") + inl("B3", "b3") +
                             "</row>"}};
    std::filesystem::path p = dir.write("gap.xlsx", xlsx(book));
    // The gaps leave no trace in the text: blank places add neither a bar nor a space, and a new
    // row adds no line break.
    Result r = xlsText(p);
    EXPECT_EQ(r.text, "[S]\r\nlonely|a2|c2|a3|b3|");

    // The same file opened through the class itself, to look at the counts from which the column
    // loop is built.
    TXlsFile xls(platform::fromUtf8(p.string()));
    // Sheets, rows and columns are counted from 1 in this interface. The row and column questions
    // below refer to the sheet chosen here.
    xls.SetActiveSheet(1);
    EXPECT_EQ(xls.RowCount(), 3);
    // Counts stored cells, not the width of the row: row 1 holds just C1 and gives 1, while
    // LastColInRow gives 3 for it. A loop that ran to the count would stop at A1 and lose the
    // text.
    EXPECT_EQ(xls.ColCountInRow(1), 1);
    EXPECT_EQ(xls.ColCountInRow(2), 2);
    EXPECT_EQ(xls.LastColInRow(1), 3);
    // Row 4 lies past the last row. Asking for it is allowed and gives 0, so a loop over its
    // columns simply does not run.
    EXPECT_EQ(xls.LastColInRow(4), 0);
    EXPECT_EQ(u8(xls.GetStringFromCell(1, 3)), "lonely");
    // A place with no stored cell reads as an empty string, which lets callers walk over gaps
    // without checking first.
    EXPECT_EQ(u8(xls.GetStringFromCell(1, 1)), "");
}

// The file itself opens without trouble, yet there is nothing to show. That has its own message,
// different from the one for files that cannot be read, and the path follows the last bar.
TEST(XlsxText, WorkbookWithoutSheetsIsNoText) {
    TempDir dir;
    XlsxBook book;
    std::filesystem::path p = dir.write("nosheets.xlsx", xlsx(book));
    Result r = xlsText(p);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.fail, "未获取到文本。|也许是xls文档损坏、有密码、文档为空|" + p.string());
}

TEST(XlsxText, FormattedBlankCellsGiveNothing) {
    TempDir dir;
    XlsxBook book;
    book.cellXfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"0\"/>";
    // A1 is a blank cell with a format: stored, but it adds no text; D1 right of a gap is read.
    book.sheets = {{"S", "<row r=\"1\"><c r=\"A1\" s=\"1\"/>" + inl("B1", "seen") + inl("D1", "also seen") + "</row>"}};
    Result r = xlsText(dir.write("blank.xlsx", xlsx(book)));
    EXPECT_EQ(r.text, "[S]\r\nseen|also seen|");
}

// The program runs under the user's locale: the numbers stored in C notation
// still read alike, and the built-in date and money formats show as the
// user's spreadsheet shows them; others (General here) stay as they are.
TEST(XlsxText, BuiltInDatesAndMoneyShowAsTheLocaleShowsThem) {
    TempDir dir;
    XlsxBook book;
    // The cells below use the positions 1 to 7 in turn: two date formats, four money formats, and
    // id 4, a plain number format that must not follow the locale. H1 has no style given and falls
    // to position 0, General.
    book.cellXfs =
        "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"22\"/><xf numFmtId=\"5\"/>"
        "<xf numFmtId=\"6\"/><xf numFmtId=\"7\"/><xf numFmtId=\"8\"/><xf numFmtId=\"4\"/>";
    // 45352.75 is 60 days after 2024-01-01, so 2024-03-01 at 18:00. The money formats get both
    // signs because locales differ in how they mark a negative amount: brackets, or a minus before
    // or after the currency sign.
    book.sheets = {{"S", "<row r=\"1\">" + num("A1", "45352.75", 1) + num("B1", "45352.75", 2) +
                             num("C1", "1234.5", 3) + num("D1", "-1234.5", 4) + num("E1", "-1234.5", 5) +
                             num("F1", "1234.5", 6) + num("G1", "1234.5", 7) + num("H1", "1234.5") + "</row>"}};
    const std::filesystem::path p = dir.write("shown.xlsx", xlsx(book));
    struct Case {
        const char* locale;
        const char* text;
    };
    // Id 4 and General read 1,234.50 and 1234.5 on all the lines, even where the money beside them
    // uses a decimal comma. The wide gap in the Russian amounts is a no-break space, U+00A0, and
    // would not match an ordinary one.
    const Case cases[] = {
        {"C", "3/1/2024|3/1/2024 18:00|$1,235 |($1,235)|($1,234.50)|$1,234.50 |1,234.50|1234.5|"},
        {"en_US.UTF-8", "3/1/2024|3/1/2024 18:00|$1,235 |($1,235)|($1,234.50)|$1,234.50 |1,234.50|1234.5|"},
        {"zh_CN.UTF-8", "2024/3/1|2024/3/1 18:00|¥1,235|¥-1,235|¥-1,234.50|¥1,234.50|1,234.50|1234.5|"},
        {"de_DE.UTF-8", "01.03.2024|01.03.2024 18:00|1.235 €|-1.235 €|-1.234,50 €|1.234,50 €|1,234.50|1234.5|"},
        {"ru_RU.UTF-8",
         "01.03.2024|01.03.2024 18:00|1\u00A0235 ₽|-1\u00A0235 ₽|-1\u00A0234,50 ₽|1\u00A0234,50 "
         "₽|1,234.50|1234.5|"},
    };
    for (const Case& c : cases) {
        // The variable must be set before setlocale is called, since an empty locale name makes
        // setlocale read the environment.
        setenv("LC_ALL", c.locale, 1);
        // setlocale returns null for a locale that is not installed and leaves the old one active.
        // Going on would compare the texts of the wrong locale, so the test stops here.
        ASSERT_NE(std::setlocale(LC_ALL, ""), nullptr) << c.locale << ": LOCPATH must point at the test locales";
        // Under a decimal comma, C functions such as strtod stop at the point in 1234.5 and would
        // read 1234. The expected amounts appear only if the stored digits are parsed
        // independently of the locale.
        Result r = xlsText(p);
        EXPECT_EQ(r.fail, "") << c.locale;
        EXPECT_EQ(r.text, std::string("[S]\r\n") + c.text) << c.locale;
    }
    // The tests share one process and expect the C locale, so both the variable and the active
    // locale are put back.
    setenv("LC_ALL", "C", 1);
    std::setlocale(LC_ALL, "C");
}

// ---------- cell kinds of the XML workbook ----------

TEST(XlsxCells, SharedStringsRichRunsBooleansErrorsAnd1904) {
    TempDir dir;
    XlsxBook book;
    // H1 stores serial 0 in a date format and shows 1/1/1904 only because of this flag.
    book.date1904 = true;
    // Cells refer to these entries by position from 0. The runs of the second are joined with
    // nothing between them, its phonetic guide is left out, and _x000D_ in the third is the escape
    // for a carriage return.
    book.sharedStrings =
        "<si><t>plain</t></si>"
        "<si><r><rPr><b/></rPr><t>rich </t></r><r><t xml:space=\"preserve\">runs</t></r>"
        "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></si>"
        "<si><t>line_x000D_break &amp; more</t></si>";
    book.cellXfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/>";
    book.sheets = {{"S",
                    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c>"
                    "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"b\"><v>1</v></c><c r=\"E1\" t=\"b\"><v>0</v></c>"
                    "<c r=\"F1\" t=\"e\"><v>#DIV/0!</v></c><c r=\"G1\" t=\"str\"><f>A1</f><v>formula text</v></c>"
                    "<c r=\"H1\" s=\"1\"><v>0</v></c><c r=\"I1\" t=\"s\"><v>99</v></c>"
                    "<c r=\"J1\" t=\"d\" s=\"1\"><v>2024-01-01T18:00:00</v></c></row>"}};
    std::filesystem::path p = dir.write("cells.xlsx", xlsx(book));
    TXlsFile xls(platform::fromUtf8(p.string()));
    xls.SetActiveSheet(1);
    // I1 points to shared string 99 of a table of three and gives an empty text instead of a
    // failure. J1 holds a written-out ISO date, which has to show as the same day, 1/1/2024,
    // although the book counts from 1904.
    const char* expected[] = {"plain",   "rich runs",    "line\rbreak & more", "TRUE", "FALSE",
                              "#DIV/0!", "formula text", "1/1/1904",           "",     "1/1/2024"};
    for (int c = 1; c <= 10; ++c) EXPECT_EQ(u8(xls.GetStringFromCell(1, c)), expected[c - 1]) << "column " << c;
}

// The r attribute is optional in this format. Without it, a row comes after the previous row and a
// cell after the previous cell, and the text must keep that order.
TEST(XlsxCells, CellsWithoutReferencesFollowEachOther) {
    TempDir dir;
    XlsxBook book;
    book.sheets = {{"S",
                    "<row><c t=\"inlineStr\"><is><t>a</t></is></c><c><v>2</v></c></row>"
                    "<row><c t=\"inlineStr\"><is><t>b</t></is></c></row>"}};
    Result r = xlsText(dir.write("norefs.xlsx", xlsx(book)));
    EXPECT_EQ(r.text, "[S]\r\na|2|b|");
}

// ---------- failures ----------

// ---------- comments, notes and shapes of a sheet ----------

const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// One entry of a relationships part. Readers tell comments, threads and drawings apart by the type
// URI, and the target may be relative to the sheet's folder or start from the package root.
std::string rel(const char* id, const std::string& type, const char* target) {
    return std::string("<Relationship Id=\"") + id + "\" Type=\"" + type + "\" Target=\"" + target + "\"/>";
}

const std::string kMain = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// Wraps ready-made XML, with no escaping. A comment points to its author by position in the
// authors list.
std::string comments(const std::string& authors, const std::string& list) {
    return "<?xml version=\"1.0\"?><comments " + kMain + "><authors>" + authors + "</authors><commentList>" + list +
           "</commentList></comments>";
}

// The root declares the xdr, a and mc prefixes, so the fragments put inside can use them. A
// fragment parsed without this wrapper would have undeclared prefixes.
std::string drawing(const std::string& anchors) {
    return "<?xml version=\"1.0\"?><xdr:wsDr "
           "xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
           "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
           "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\">" +
           anchors + "</xdr:wsDr>";
}

// A text box without an anchor around it; the caller supplies the paragraphs and, where the test
// needs them, the anchor or group.
std::string shape(const std::string& paragraphs) {
    return "<xdr:sp><xdr:nvSpPr><xdr:cNvPr id=\"2\" name=\"TextBox 1\"/></xdr:nvSpPr><xdr:txBody><a:bodyPr/>" +
           paragraphs + "</xdr:txBody></xdr:sp>";
}

// Two sheets: the first with a plain note, a threaded comment (and the plain note
// Excel leaves for it), a text box and a shape given twice as alternate content;
// the second with a note only.
XlsxBook annotatedBook() {
    XlsxBook book;
    book.sheets = {{"Notes", "<row r=\"1\">" + inl("A1", "cell") + "</row>"},
                   {"第二", "<row r=\"2\">" + inl("B2", "two") + "</row>"}};
    // One string per sheet, in sheet order. The first lists its parts in a different order from
    // the one their texts appear in, so that order has to come from the kind of part. The targets
    // are mixed as well: /xl/comments1.xml starts at the package root, the others are relative to
    // the sheet.
    book.sheetRels = {rel("r3", kRel + "drawing", "../drawings/drawing1.xml") +
                          rel("r2", "http://schemas.microsoft.com/office/2017/10/relationships/threadedComment",
                              "../threadedComments/threadedComment1.xml") +
                          rel("r1", kRel + "comments", "/xl/comments1.xml") +
                          rel("r4", kRel + "vmlDrawing", "../drawings/vml1.vml"),
                      rel("r1", kRel + "comments", "../comments2.xml")};
    // The second author, tc={T1}, carries the id of the thread on B1, which marks that note as the
    // plain copy of the thread. The reply names the same id as its parent. The VML part belongs to
    // the drawing of the notes and holds no text of its own.
    book.parts = {
        {"xl/comments1.xml",
         comments("<author>Li</author><author>tc={T1}</author>",
                  "<comment ref=\"A1\" authorId=\"0\"><text><r><rPr><b/></rPr><t>Li:</t></r><r><t "
                  "xml:space=\"preserve\">\n批注 plain</t></r></text></comment>"
                  "<comment ref=\"B1\" authorId=\"1\"><text><t>[Threaded comment] ... Comment: the "
                  "thread</t></text></comment>"),
         true},
        {"xl/threadedComments/threadedComment1.xml",
         "<?xml version=\"1.0\"?><ThreadedComments "
         "xmlns=\"http://schemas.microsoft.com/office/spreadsheetml/2018/threadedcomments\">"
         "<threadedComment ref=\"B1\" id=\"{T1}\"><text>the thread</text></threadedComment>"
         "<threadedComment ref=\"B1\" id=\"{T2}\" parentId=\"{T1}\"><text>a "
         "reply</text></threadedComment></ThreadedComments>",
         true},
        {"xl/drawings/drawing1.xml",
         drawing("<xdr:twoCellAnchor>" +
                 shape("<a:p><a:r><a:t>文本框</a:t></a:r><a:r><a:t> "
                       "line</a:t></a:r></a:p><a:p><a:r><a:t>two</a:t></a:r></a:p>") +
                 "</xdr:twoCellAnchor><xdr:twoCellAnchor><mc:AlternateContent><mc:Choice Requires=\"a14\">" +
                 "<xdr:grpSp>" + shape("<a:p><a:fld id=\"x\"><a:t>grouped</a:t></a:fld></a:p>") +
                 "</xdr:grpSp></mc:Choice><mc:Fallback>" + shape("<a:p><a:r><a:t>grouped</a:t></a:r></a:p>") +
                 "</mc:Fallback></mc:AlternateContent></xdr:twoCellAnchor>"),
         true},
        {"xl/drawings/vml1.vml", "<xml><v:shape><x:ClientData/></v:shape></xml>", true},
        {"xl/comments2.xml",
         comments("<author>W</author>", "<comment ref=\"B2\" authorId=\"0\"><text><t>second note</t></text></comment>"),
         true},
    };
    return book;
}

// Expected order after the cells: plain notes, threads with their replies, then shapes. Runs join
// directly, paragraphs of one shape are parted by a line break, and a line feed inside a note is
// kept. The copy of the thread and the fallback of the alternate content must not appear, or their
// texts would be there twice.
TEST(XlsxAnnotations, CommentsThreadsAndShapesFollowTheirSheetsCells) {
    TempDir dir;
    Result r = xlsText(dir.write("annotated.xlsx", xlsx(annotatedBook())));
    EXPECT_EQ(r.fail, "");
    EXPECT_EQ(r.text,
              "[Notes]\r\ncell|Li:\n批注 plain|the thread|a reply|文本框 line\r\ntwo|grouped|"
              "[第二]\r\ntwo|second note|");
}

TEST(XlsxAnnotations, DamagedPartCostsOnlyItsOwnText) {
    // The second sheet stays undamaged in each case, so its text ends all the expectations.
    const std::string second = "[第二]\r\ntwo|second note|";
    // The content replaces the named part, the rest of the book stays whole. The drawing is cut to
    // 150 characters, which ends inside the namespace declarations of its root tag, before a shape
    // is reached, so all shape text is lost but the notes and the thread remain.
    struct Case {
        const char* what;
        std::string part, content;
        std::string expected;
    } cases[] = {
        {"comments that are not XML", "xl/comments1.xml", "<comments><commentList><comment",
         "[Notes]\r\ncell|the thread|a reply|文本框 line\r\ntwo|grouped|" + second},
        // Then the plain note Excel keeps for the thread is all there is of it.
        {"threaded comments that are not XML", "xl/threadedComments/threadedComment1.xml", "not xml <",
         "[Notes]\r\ncell|Li:\n批注 plain|[Threaded comment] ... Comment: the thread|文本框 line\r\ntwo|grouped|" +
             second},
        {"a drawing cut short", "xl/drawings/drawing1.xml",
         drawing(shape("<a:p><a:r><a:t>x</a:t></a:r></a:p>")).substr(0, 150),
         "[Notes]\r\ncell|Li:\n批注 plain|the thread|a reply|" + second},
    };
    for (const auto& c : cases) {
        // Made inside the loop, so that each case has a fresh directory for the same file name.
        TempDir dir;
        XlsxBook book = annotatedBook();
        for (auto& p : book.parts)
            if (p.name == c.part) p.content = c.content;
        Result r = xlsText(dir.write("damaged.xlsx", xlsx(book)));
        // Damage in an annotation part does not count as a failure of the file: the cells were
        // read, and reporting an error would hide them.
        EXPECT_EQ(r.fail, "") << c.what;
        EXPECT_EQ(r.text, c.expected) << c.what;
    }
}

// Group shapes nest without bound in a hostile file: reading them takes no stack per level.
TEST(XlsxAnnotations, DeeplyNestedShapesAreRead) {
    TempDir dir;
    XlsxBook book = annotatedBook();
    // At this depth a reader that calls itself per level, or a tree freed that way, would need
    // 300000 stack frames and overflow an ordinary stack. The tags alone come to about 6.9 million
    // characters.
    const int depth = 300000;
    std::string nested;
    for (int i = 0; i < depth; ++i) nested += "<xdr:grpSp>";
    // The single text sits at the innermost level, so finding it proves that the reader went all
    // the way down and did not stop at some limit.
    nested += shape("<a:p><a:r><a:t>deep</a:t></a:r></a:p>");
    for (int i = 0; i < depth; ++i) nested += "</xdr:grpSp>";
    for (auto& p : book.parts)
        if (p.name == "xl/drawings/drawing1.xml") p.content = drawing(nested);
    Result r = xlsText(dir.write("deep.xlsx", xlsx(book)));
    EXPECT_EQ(r.fail, "");
    EXPECT_EQ(r.text, "[Notes]\r\ncell|Li:\n批注 plain|the thread|a reply|deep|[第二]\r\ntwo|second note|");
}

TEST(XlsxFailures, BrokenZipNamedXlsx) {
    TempDir dir;
    XlsxBook book;
    book.sheets = {{"S", "<row r=\"1\">" + inl("A1", "x") + "</row>"}};
    std::string bytes = xlsx(book);
    // The directory of a zip file is at its end, so half of the file has lost it, and the entries
    // cannot be listed.
    std::filesystem::path cut = dir.write("cut.xlsx", bytes.substr(0, bytes.size() / 2));
    Result r = xlsText(cut);
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(r.fail.starts_with("处理xls文件失败。|")) << r.fail;
    EXPECT_TRUE(r.fail.ends_with("|" + cut.string())) << r.fail;
    // The message is prefix, reason, bar, path. A total longer than prefix, bars and path together
    // means that the reason in the middle is not empty.
    EXPECT_GT(r.fail.size(), std::string("处理xls文件失败。||").size() + cut.string().size());

    // A deflated part whose compressed bytes are damaged.
    std::string damaged = bytes;
    size_t sheetAt = damaged.find("xl/worksheets/sheet1.xml");
    // npos plus 24 would wrap around to a small index and damage the start of the file instead, so
    // the test stops if the name is missing.
    ASSERT_NE(sheetAt, std::string::npos);
    // The name is 24 characters long, so the loop begins right behind it and overwrites up to 16
    // bytes. Deflate data that starts with 0xFF asks for block type 3, which is reserved, and
    // cannot be unpacked.
    for (size_t i = sheetAt + 24; i < sheetAt + 40 && i < damaged.size(); ++i) damaged[i] = char(0xFF);
    Result r2 = xlsText(dir.write("damaged.xlsx", damaged));
    EXPECT_TRUE(r2.fail.starts_with("处理xls文件失败。|")) << r2.fail;
}

TEST(XlsxFailures, NotAWorkbookAndMissingFile) {
    TempDir dir;
    std::filesystem::path p = dir.write("text.xlsx", "just some text, not a workbook");
    Result r = xlsText(p);
    EXPECT_TRUE(r.fail.starts_with("处理xls文件失败。|")) << r.fail;
    EXPECT_EQ(r.text, "");

    // A file that does not exist is reported in the same way as a broken one, through the failure
    // text.
    Result gone = xlsText(dir.path() / "missing.xls");
    EXPECT_TRUE(gone.fail.starts_with("处理xls文件失败。|")) << gone.fail;
}

TEST(XlsxFailures, ZipEntryClaimingAHugeSizeIsRefused) {
    TempDir dir;
    XlsxBook book;
    book.sheets = {{"S", ""}};
    book.deflate = false;
    std::string bytes = xlsx(book);
    // Patch the central directory's uncompressed size of every entry to 3 GiB.
    for (size_t p = 0; (p = bytes.find("PK\x01\x02", p)) != std::string::npos; p += 4) {
        // The size sits at offset 24 of a directory entry, lowest byte first: 00 00 00 C0 reads as
        // 0xC0000000, which is 3 GiB. The file stays tiny, so a reader that reserves memory by
        // this claim is the one that would suffer.
        bytes[p + 24] = 0;
        bytes[p + 25] = 0;
        bytes[p + 26] = 0;
        bytes[p + 27] = char(0xC0);
    }
    Result r = xlsText(dir.write("huge.xlsx", bytes));
    EXPECT_TRUE(r.fail.starts_with("处理xls文件失败。|")) << r.fail;
}

// ---------- BIFF8 ----------

std::string globalsAndSheets(const std::vector<std::pair<std::u16string, std::string>>& sheets,
                             const std::string& extraGlobals) {
    // Globals first with BOUNDSHEET offsets patched once the layout is known.
    Biff g;
    g.bof(0x0005);
    // These records come directly after the BOF and before the sheet list, which is also where an
    // encryption record has to be for the test of locked files.
    g.s += extraGlobals;
    std::vector<size_t> offsetAt;
    for (const auto& sh : sheets) {
        std::string d;
        // Four bytes kept free for the sheet's position, which is not known until all the globals
        // are written. They come first in the record, and offsetAt relies on that.
        put32(d, 0);
        d += char(0);  // visible
        d += char(0);  // worksheet
        // The length is a single byte counting characters, not bytes, so names here must stay
        // short.
        d += char(sh.first.size());
        d += chars(sh.first, true);
        // A record starts with four bytes, two of type and two of length, so the offset field lies
        // four past the current end. This must be noted before the record is added.
        offsetAt.push_back(g.s.size() + 4);
        g.rec(0x0085, d);
    }
    g.eof();
    std::string out = g.s;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // The sheet begins where the stream ends at this moment, so the position is taken before
        // the sheet is appended. It counts from the start of the whole stream, and it is patched
        // in lowest byte first.
        uint32_t off = uint32_t(out.size());
        out[offsetAt[i]] = char(off & 0xFF);
        out[offsetAt[i] + 1] = char((off >> 8) & 0xFF);
        out[offsetAt[i] + 2] = char((off >> 16) & 0xFF);
        out[offsetAt[i] + 3] = char(off >> 24);
        out += sheets[i].second;
    }
    return out;
}

// Puts the cell records between the BOF of a worksheet, type 0x0010, and its EOF. An empty string
// gives a valid sheet without cells.
std::string sheetStream(const std::string& cells) {
    Biff s;
    s.bof(0x0010);
    s.s += cells;
    s.eof();
    return s.s;
}

// The records go inside the globals and therefore have no BOF or EOF here. Cells refer to the XF
// entries and shared strings by position, so adding one in the middle renumbers what biffCells
// uses.
std::string biffGlobals() {
    Biff g;
    std::string d;
    put16(d, 1);
    g.rec(0x0022, d);  // DATEMODE: 1904
    d.clear();
    put16(d, 164);
    d += xlString16(u"0.00%", false);
    g.rec(0x041E, d);  // FORMAT 164
    // XF 0: General, XF 1: 164, XF 2: built-in date 14
    for (int fmt : {0, 164, 14}) {
        d.clear();
        put16(d, 0);
        // The format id is the second field of the record, after the font. The other 16 bytes stay
        // zero, for a total of 20.
        put16(d, uint32_t(fmt));
        d.append(16, '\0');
        g.rec(0x00E0, d);
    }
    // SST: the third string starts compressed in the SST record and continues
    // as UTF-16 in a CONTINUE record.
    std::string sst;
    // Total uses and number of distinct strings, in that order; the table has three entries.
    put32(sst, 3);
    put32(sst, 3);
    sst += xlString16(u"first", false);
    sst += xlString16(u"第二", true);
    // The count covers the whole string across both records: five characters of split here and
    // four in the CONTINUE. The flag after it says one byte per character, and a CONTINUE that
    // resumes a string starts with a new flag, so the width may change in the middle.
    put16(sst, 9);
    sst += char(0);
    sst += "split";
    g.rec(0x00FC, sst);
    g.rec(0x003C, chars(u"·续五字", true));
    return g.s;
}

std::string biffCells() {
    Biff c;
    std::string d;
    // cellHead takes row, column and XF position, all from 0, so (0, 0, 0) is A1 in General. In
    // the reader's interface the same cell is row 1, column 1.
    d = cellHead(0, 0, 0);
    put32(d, 0);
    c.rec(0x00FD, d);  // A1 LABELSST "first"
    d = cellHead(0, 1, 0);
    put32(d, 2);
    c.rec(0x00FD, d);  // B1 LABELSST split string
    d = cellHead(0, 2, 1);
    f64(d, 0.125);
    c.rec(0x0203, d);  // C1 NUMBER 0.00%
    d = cellHead(0, 3, 2);
    // The two lowest bits of an RK value say how to read the rest: 2 marks an integer and 1 a
    // division by 100. Serial 0 under the date format shows 1/1/1904.
    put32(d, (uint32_t(0) << 2) | 2);
    c.rec(0x027E, d);  // D1 RK 0 as a 1904 date
    // Row 2: MULRK (integer 7, 1.23 as integer/100), LABEL, BOOLERR bool and error
    d.clear();
    // Row, first column, then a pair of XF and RK per cell, and the last column at the end. 7 is
    // stored as 7*4+2 = 30, and 1.23 as 123*4+3 = 495, which reads as 123 divided by 100.
    put16(d, 1);
    put16(d, 0);
    put16(d, 0);
    put32(d, (7u << 2) | 2);
    put16(d, 0);
    put32(d, (123u << 2) | 3);
    put16(d, 1);
    c.rec(0x00BD, d);
    // Column 3 is D2, so C2 stays unstored and the row has a gap.
    d = cellHead(1, 3, 0) + xlString16(u"label", false);
    c.rec(0x0204, d);
    d = cellHead(1, 4, 0);
    // A value byte followed by a flag: 0 makes it a boolean, 1 an error code. The next record uses
    // the flag to turn 7 into #DIV/0!.
    d += char(1);
    d += char(0);
    c.rec(0x0205, d);  // TRUE
    d = cellHead(1, 5, 0);
    d += char(0x07);
    d += char(1);
    c.rec(0x0205, d);  // #DIV/0!
    // Row 3: FORMULA with a string result (STRING follows), FORMULA with a number, MULBLANK
    d = cellHead(2, 0, 0);
    // The eight result bytes normally hold a double. With 0xFF in the last two they hold a kind
    // instead, and kind 0 means that the text comes in a STRING record. Read as a double, this
    // pattern would be NaN.
    d += char(0);
    d.append(5, '\0');
    d += char(0xFF);
    d += char(0xFF);
    d.append(8, '\0');
    c.rec(0x0006, d);
    c.rec(0x0207, xlString16(u"from formula", false));
    d = cellHead(2, 1, 0);
    // An ordinary result: the double stands in the same eight bytes, and no STRING record follows.
    f64(d, 2.5);
    d.append(8, '\0');
    c.rec(0x0006, d);
    d.clear();
    // Row, first column, one XF per blank, then the last column, so 2 to 4 means C3 to E3. They
    // count as stored cells but add no text.
    put16(d, 2);
    put16(d, 2);
    put16(d, 0);
    put16(d, 0);
    put16(d, 0);
    put16(d, 4);
    c.rec(0x00BE, d);  // C3:E3 blank
    // Row 5: only C5 stored
    d = cellHead(4, 2, 0) + xlString16(u"only C", false);
    c.rec(0x0204, d);
    return c.s;
}

TEST(BiffText, CellRecordsThroughTheCompoundFile) {
    TempDir dir;
    std::string stream =
        globalsAndSheets({{u"Data", sheetStream(biffCells())}, {u"空表", sheetStream("")}}, biffGlobals());
    std::filesystem::path p = dir.write("hand.xls", compoundFile(u"Workbook", stream));
    Result r = xlsText(p);
    EXPECT_EQ(r.fail, "");
    EXPECT_EQ(
        r.text,
        "[Data]\r\nfirst|split·续五字|12.50%|1/1/1904|7|1.23|label|TRUE|#DIV/0!|from formula|2.5|only C|[空表]\r\n");

    TXlsFile xls(platform::fromUtf8(p.string()));
    // The calls below need a first sheet, so the test stops if the count is wrong.
    ASSERT_EQ(xls.SheetCount(), 2);
    xls.SetActiveSheet(1);
    // The last stored row decides, not the number of rows with cells: row 4 is empty, and the
    // answer is still 5.
    EXPECT_EQ(xls.RowCount(), 5);
    EXPECT_EQ(xls.ColCountInRow(3), 5);  // two formulas and three blanks
    EXPECT_EQ(xls.ColCountInRow(4), 0);
    EXPECT_EQ(u8(xls.GetStringFromCell(5, 3)), "only C");
    // Row 2 stores five cells, but the gap at C2 moves the last one to column 6, so a loop limited
    // by the count would miss it.
    EXPECT_EQ(u8(xls.GetStringFromCell(2, 6)), "#DIV/0!");  // stored beyond the column loop
}

// OBJ with its common sub-record (type 0x19 note, 0x06 text box), then TXO whose
// characters come in CONTINUE records, the last CONTINUE holding formatting runs.
std::string textObject(int id, int type, const std::vector<std::pair<std::u16string, bool>>& pieces) {
    Biff b;
    std::string d;
    // Sub-record 0x15 with a length of 0x12, 18 bytes: type and id take two each and the 14 zeros
    // fill the rest. The two zero words after that end the object.
    put16(d, 0x15);
    put16(d, 0x12);
    put16(d, uint32_t(type));
    put16(d, uint32_t(id));
    d.append(14, '\0');
    put16(d, 0);
    put16(d, 0);
    b.rec(0x005D, d);
    // The text record announces the characters of all the pieces together, so the sum is needed
    // before any piece is written.
    size_t cch = 0;
    for (const auto& p : pieces) cch += p.first.size();
    d.clear();
    put16(d, 0x0212);
    put16(d, 0);
    d.append(6, '\0');
    put16(d, uint32_t(cch));
    // Byte length of the formatting runs, which must agree with the 16 zero bytes in the last
    // CONTINUE; otherwise a reader could take the runs for characters.
    put16(d, 16);
    put32(d, 0);
    b.rec(0x01B6, d);
    // Each piece goes into a CONTINUE of its own with its own character width, so one text can mix
    // narrow and wide parts.
    for (const auto& [text, high] : pieces) b.rec(0x003C, chars(text, high));
    b.rec(0x003C, std::string(16, '\0'));
    return b.s;
}

std::string noteRecord(int row, int col, int id) {
    std::string d = cellHead(row, col, 0);
    // Keeps row and column, two bytes each, and drops the XF that cellHead adds, because a note
    // record has flags in that place.
    d.resize(4);
    put16(d, 0);
    // The id ties the note to the text object that holds its words. The author in this record does
    // not show up in the extracted text.
    put16(d, uint32_t(id));
    d += xlString16(u"Author", false);
    return d;
}

TEST(BiffText, NotesThenTextBoxesFollowTheCells) {
    TempDir dir;
    Biff s;
    s.rec(0x0204, cellHead(0, 0, 0) + xlString16(u"cell", false));
    s.s += textObject(1, 0x19, {{u"first ", false}, {u"批注", true}});
    s.s += textObject(2, 0x06, {{u"text box", false}});
    s.s += textObject(3, 0x19, {{u"second note", false}});
    // The notes are listed in another order than their objects and cells: id 3 comes before id 1,
    // and so does its text in the result. The text box has no note record and follows after them.
    s.rec(0x001C, noteRecord(4, 1, 3));
    s.rec(0x001C, noteRecord(0, 0, 1));
    std::string stream = globalsAndSheets({{u"Data", sheetStream(s.s)}, {u"Other", sheetStream("")}}, biffGlobals());
    Result r = xlsText(dir.write("notes.xls", compoundFile(u"Workbook", stream)));
    EXPECT_EQ(r.fail, "");
    EXPECT_EQ(r.text, "[Data]\r\ncell|second note|first 批注|text box|[Other]\r\n");
}

TEST(BiffText, EncryptedWorkbookFails) {
    TempDir dir;
    std::string filepass;
    put16(filepass, 1);
    // Filler for the key data. The presence of the record is enough to refuse the file, and the
    // reason has to name the encryption so that a user can tell it from damage.
    filepass.append(52, '\x11');
    Biff fp;
    fp.rec(0x002F, filepass);
    std::string stream = globalsAndSheets({{u"S", sheetStream("")}}, fp.s);
    std::filesystem::path p = dir.write("locked.xls", compoundFile(u"Workbook", stream));
    Result r = xlsText(p);
    EXPECT_EQ(r.text, "");
    EXPECT_TRUE(r.fail.starts_with("处理xls文件失败。|")) << r.fail;
    EXPECT_NE(r.fail.find("encrypted"), std::string::npos) << r.fail;
}

TEST(BiffText, TruncatedAndGarbledStreamsNeverCrash) {
    TempDir dir;
    std::string stream = globalsAndSheets({{u"Data", sheetStream(biffCells())}}, biffGlobals());
    // Cut the stream at every length and flip bytes: each read ends with text or a failure text.
    for (size_t cut = 0; cut < stream.size(); cut += 7) {
        std::string s = stream.substr(0, cut);
        if (cut % 2)
            for (size_t i = cut / 3; i < s.size(); i += 11) s[i] = char(s[i] ^ 0x5A);
        // The container is built around the damaged bytes and stays whole, so the errors reach the
        // record reader instead of being caught at the compound file.
        std::filesystem::path p = dir.write("cut.xls", compoundFile(u"Workbook", s));
        Result r = xlsText(p);
        // Partial text is fine, but it has to start with a sheet name, and an empty result needs a
        // reason.
        EXPECT_TRUE(!r.fail.empty() || r.text.starts_with("[")) << "cut at " << cut;
    }
}

// A workbook stream saved without its compound file, as some programs write
// ".xls" files, is read as the stream it is; a cut or foreign one still fails.
TEST(BiffText, BareWorkbookStreamWithoutCompoundFile) {
    TempDir dir;
    const std::string stream =
        globalsAndSheets({{u"Data", sheetStream(biffCells())}, {u"空表", sheetStream("")}}, biffGlobals());
    const char* expected =
        "[Data]\r\nfirst|split·续五字|12.50%|1/1/1904|7|1.23|label|TRUE|#DIV/0!|from formula|2.5|only C|[空表]\r\n";
    Result r = xlsText(dir.write("bare.xls", stream));
    EXPECT_EQ(r.fail, "");
    EXPECT_EQ(r.text, expected);
    // The bytes can also be handed over in memory; the tag argument keeps this constructor apart
    // from the one that takes a path.
    EXPECT_EQ(TXlsFile(TXlsFile::FromBytes{}, stream).SheetCount(), 2);
    // A sheet's BOF first is not a workbook's start; an unknown version neither.
    std::string sheetFirst = sheetStream(biffCells());
    std::string oldVersion = stream;
    // Bytes 0 to 3 are the record header and 4 and 5 the version, low byte first. BIFF8 has
    // 0x0600, so this changes the version to one that is not accepted.
    oldVersion[5] = 0x03;
    for (const std::string& bytes : {sheetFirst, oldVersion, stream.substr(0, 12)}) {
        r = xlsText(dir.write("other.xls", bytes));
        EXPECT_EQ(r.text, "");
        EXPECT_TRUE(r.fail.starts_with("处理xls文件失败。|")) << r.fail;
    }
}

TEST(BiffText, CompoundFileWithoutWorkbookStream) {
    TempDir dir;
    // The container is in order and has a stream, but under another name, so the failure comes
    // from looking up the workbook and not from parsing it.
    std::filesystem::path p = dir.write("other.xls", compoundFile(u"WordDocument", std::string(600, 'x')));
    Result r = xlsText(p);
    EXPECT_TRUE(r.fail.starts_with("处理xls文件失败。|")) << r.fail;
}

}  // namespace

namespace {

// Cells out of order and repeated: each place shows the cell stored there last,
// and a formula's STRING reaches the formula cell across records in between.
TEST(BiffText, CellsOutOfOrderAndRepeatedKeepTheLastAtEachPlace) {
    Biff c;
    // Appends to the same stream with each call, so the order of the calls below is the order of
    // the records in the file.
    auto label = [&](int row, int col, const std::u16string& s) {
        c.rec(0x0204, cellHead(row, col, 0) + xlString16(s, false));
    };
    label(4, 2, u"r5c3 first");
    label(0, 1, u"r1c2");
    label(4, 0, u"r5c1");
    label(4, 2, u"r5c3 last");
    label(0, 0, u"r1c1");
    // A3 is declared as a formula with a text result, and a label for another cell comes before
    // its STRING record. The text has to go to the formula still waiting for it, not to the cell
    // read last.
    std::string d = cellHead(2, 0, 0);
    d += char(0);  // a string result, in the STRING record that follows
    d.append(5, '\0');
    d += char(0xFF);
    d += char(0xFF);
    d.append(8, '\0');
    c.rec(0x0006, d);
    label(1, 0, u"r2c1");
    c.rec(0x0207, xlString16(u"r3c1 formula", false));
    // Replaces the label given for A2 before. The result must hold this text once, with no trace
    // of the earlier one.
    label(1, 0, u"r2c1 again");

    TempDir dir;
    std::string stream = globalsAndSheets({{u"S", sheetStream(c.s)}}, biffGlobals());
    std::filesystem::path p = dir.write("order.xls", compoundFile(u"Workbook", stream));
    // Sorted by row and then by column, although the records begin with row 5.
    EXPECT_EQ(xlsText(p).text, "[S]\r\nr1c1|r1c2|r2c1 again|r3c1 formula|r5c1|r5c3 last|");
    TXlsFile xls(platform::fromUtf8(p.string()));
    xls.SetActiveSheet(1);
    EXPECT_EQ(xls.RowCount(), 5);
    // Row 5 received three labels for two places, and a repeated place counts once.
    EXPECT_EQ(xls.ColCountInRow(5), 2);
    EXPECT_EQ(xls.LastColInRow(5), 3);
    // No record mentions row 4. It lies between stored rows and reads as empty.
    EXPECT_EQ(xls.ColCountInRow(4), 0);
}

}  // namespace
