// Large workbook parts read a run of children at a time: where the cuts fall,
// which parts are left to be parsed whole, and that both ways give one text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "platform/platform.h"
#include "extract/readers.h"
#include "extract/xls/xml_pieces.h"

using namespace fixtures;
using trawlet::xls::cutXmlChildren;

namespace {

[[maybe_unused]] const bool inCLocale = setenv("LC_ALL", "C", 1) == 0;

struct CutCase {
    const char* xml;
    const char* childOf;
    size_t runBytes;
    const char* outline;
    std::vector<std::string> runs;
};

TEST(XmlPieces, RunsHoldTheChildrenInOrderAndTheOutlineTheRest) {
    const CutCase cases[] = {
        {"<?xml version=\"1.0\"?><a><b>1</b><b>2</b><b>3</b></a>",
         "",
         1,
         "<?xml version=\"1.0\"?><a></a>",
         {"<b>1</b>", "<b>2</b>", "<b>3</b>"}},
        {"<a> <b>1</b><b>2</b><b>3</b> </a>", "", 1000, "<a></a>", {" <b>1</b><b>2</b><b>3</b> "}},
        // Runs close only before a child: the text and comments after one stay with it.
        {"<x:w xmlns:x=\"u\"><x:cols/><x:sheetData><x:row r=\"1\"/> <!-- <x:row> --><x:row r=\"2\"><x:c/></x:row>"
         "</x:sheetData><x:ext/></x:w>",
         "sheetData",
         1,
         "<x:w xmlns:x=\"u\"><x:cols/><x:sheetData></x:sheetData><x:ext/></x:w>",
         {"<x:row r=\"1\"/> <!-- <x:row> -->", "<x:row r=\"2\"><x:c/></x:row>"}},
        // Markup characters inside attribute values, CDATA and instructions are no tags.
        {"<w><sheetData><row a=\"x>y\" b='/>'><c><![CDATA[</row><row>]]></c></row><?pi </row>?><row/></sheetData></w>",
         "sheetData",
         1,
         "<w><sheetData></sheetData></w>",
         {"<row a=\"x>y\" b='/>'><c><![CDATA[</row><row>]]></c></row><?pi </row>?>", "<row/>"}},
        // The first sheetData below the document element is the one cut.
        {"<w><sheetData><row/></sheetData><sheetData><row/></sheetData></w>",
         "sheetData",
         1,
         "<w><sheetData></sheetData><sheetData><row/></sheetData></w>",
         {"<row/>"}},
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<w><sheetData/></w>\r\n",
         "sheetData",
         1,
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<w><sheetData/></w>\r\n",
         {}},
        {"<w><sheetData>\r\n<row>&amp;</row ></sheetData  ></w>",
         "sheetData",
         1000,
         "<w><sheetData></sheetData  ></w>",
         {"\r\n<row>&amp;</row >"}},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.xml);
        std::string_view xml(c.xml);
        std::optional<trawlet::xls::XmlPieces> p = cutXmlChildren(xml, c.childOf, c.runBytes);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->outline, c.outline);
        std::vector<std::string> runs;
        for (const auto& [b, e] : p->runs) runs.emplace_back(xml.substr(b, e - b));
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(XmlPieces, PartsOfUnusualShapeAreLeftWhole) {
    const std::string cases[] = {
        "<!DOCTYPE w><w><sheetData/></w>",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w><sheetData/></w>",
        "\xFF\xFE<\0w\0/\0>\0",
        std::string("<w><sheetData><row>\0</row></sheetData></w>", 39),
        " <?xml version=\"1.0\"?><w><sheetData/></w>",
        "<w><sheetData><row r =\"1\"/></sheetData></w>",
        "<w><sheetData><row r=\"1\"s=\"2\"/></sheetData></w>",
        "<w><sheetData><row r=\"<\"/></sheetData></w>",
        "<w><sheetData><行/></sheetData></w>",
        "<w><sheetData><row></rows></sheetData></w>",
        "<w><sheetData><row></sheetData></w>",
        "<w><sheetData/></w><w/>",
        "<w><sheetData/></w>text",
        "<w><sheetData/><!-- open </w>",
        "<w><sheetData><row><![CDATA[ open </row></sheetData></w>",
        "<w><sheetData><row><? ?></row></sheetData></w>",
        "<w><sheetData><row><?xml version=\"1.0\"?></row></sheetData></w>",
        "<w><a><sheetData><row/></sheetData></a></w>",  // no sheetData right below the document element
        "<w><sheetData><row/></sheetData",
    };
    for (const std::string& xml : cases) {
        SCOPED_TRACE(xml);
        EXPECT_FALSE(cutXmlChildren(xml, "sheetData", 1).has_value());
    }
}

std::string xlsxText(const TempDir& dir, const std::string& name, const XlsxBook& book) {
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetXlsText(platform::fromUtf8(dir.write(name, xlsx(book)).string()), fail, text);
    EXPECT_EQ(platform::toUtf8(fail.text()), "") << name;
    return platform::toUtf8(text);
}

// A sheet of several megabytes with the shapes the runs must carry alike: rows
// without numbers after numbered ones, rows and cells out of order and repeated,
// entities, CDATA, line ends, rich and inline text, comments between rows.
TEST(XmlPieces, ManyRowsReadInRunsGiveTheTextOfTheWholeParse) {
    std::string strings, body;
    for (int i = 0; i < 3000; ++i)
        strings += i % 3
                       ? "<si><t>s" + std::to_string(i) + " &amp; &#x4E2D;</t></si>"
                       : "<si><r><t>r" + std::to_string(i) + "</t></r><r><t xml:space=\"preserve\"> b\r\n</t></r></si>";
    for (int i = 1; i <= 40000; ++i) {
        std::string r = std::to_string(i);
        if (i % 7 == 0) {
            body += "<row>";  // numbered from the row before
        } else {
            body += "<row r=\"" + r + "\">";
        }
        body += "<c r=\"B" + r + "\" t=\"s\"><v>" + std::to_string(i % 3000) + "</v></c>";
        body += "<c r=\"A" + r + "\" s=\"1\"><v>" + std::to_string(i) + ".25</v></c>";
        if (i % 5 == 0) body += "<c r=\"C" + r + "\" t=\"inlineStr\"><is><t><![CDATA[<i" + r + ">]]></t></is></c>";
        if (i % 11 == 0) body += "<c r=\"B" + r + "\" t=\"str\"><v>again&lt;" + r + "&gt;</v></c>";
        body += "</row>";
        if (i % 13 == 0) body += "<!-- between rows -->\r\n";
        if (i % 1000 == 0)
            body += "<row r=\"" + std::to_string(i / 1000) + "\"><c r=\"D" + std::to_string(i / 1000) +
                    "\"><v>7</v></c></row>";
    }
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const std::string sheetXml =
        "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + body + "</sheetData></worksheet>";
    const std::string sstXml = "<?xml version=\"1.0\"?><sst " + ns + ">" + strings + "</sst>";
    // The first book is read in runs, several of them ...
    auto sheetRuns = cutXmlChildren(sheetXml, "sheetData", size_t(1) << 20);
    ASSERT_TRUE(sheetRuns.has_value());
    EXPECT_GE(sheetRuns->runs.size(), 3u);
    ASSERT_TRUE(cutXmlChildren(sstXml, "", size_t(1) << 20).has_value());
    // ... the second, whose element named beyond ASCII the runs leave to the
    // parser, is parsed whole; neither element is a row or a string item.
    const std::string odd = "<é/>";
    ASSERT_FALSE(cutXmlChildren("<w><sheetData>" + odd + "</sheetData></w>", "sheetData", 1).has_value());

    TempDir dir;
    XlsxBook inRuns;
    inRuns.cellXfs = "<xf numFmtId=\"0\"/><xf numFmtId=\"2\"/>";
    inRuns.sharedStrings = strings;
    inRuns.sheets = {{"S", body}, {"T", "<row r=\"2\"><c t=\"s\"><v>2999</v></c></row>"}};
    XlsxBook whole = inRuns;
    whole.sharedStrings = odd + strings;
    whole.sheets[0].second = odd + body;

    const std::string a = xlsxText(dir, "runs.xlsx", inRuns), b = xlsxText(dir, "whole.xlsx", whole);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "the texts differ first at byte "
                        << std::mismatch(a.begin(), a.end(), b.begin()).first - a.begin();
    // What the text starts and ends with, and a few cells along the way.
    EXPECT_TRUE(a.starts_with("[S]\r\n1.25|s1 & 中|7|2.25|s2 & 中|7|3.25|r3 b\n|7|4.25|"));
    EXPECT_NE(a.find("|35.25|s35 & 中|<i35>|7|36.25|"), std::string::npos);
    EXPECT_NE(a.find("|55.25|again<55>|<i55>|56.25|"), std::string::npos);
    EXPECT_NE(a.find("|40000.25|s1000 & 中|<i40000>|[T]\r\ns2999 & 中|"), std::string::npos);
}

}  // namespace
