/*
 * Builds workbook packages in memory, has TMSExcelX load them and compares the text that comes
 * out. The helpers make the parts, testzip::build packs them, and readBook saves the bytes under a
 * chosen extension and returns the text, or "ERROR: " and a message. Sheet names come first and
 * shared strings after them, each closed by CRLF. XML workbooks run as a table of cases; binary
 * ones are put together record by record, so that sizes and counts can also be false.
 */
#include <gtest/gtest.h>

#include "test_util.h"
#include "u_ExcelXml.h"
#include "zip_writer.h"

using quillon::TMSExcelX;

namespace {

std::string u8(const std::u16string& s) { return quillon::utf16ToUtf8(s); }

// The extension matters as much as the bytes: the same content gives different text under ".xlsx"
// and ".xlsb".
std::string readBook(const std::string& bytes, const char* ext) {
    return testutil::loadedText<TMSExcelX>(std::string("book") + ext, bytes);
}

// The sheets go in as raw markup, so a case can pass broken XML or escapes of its own choice.
std::string workbook(const std::string& sheets) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<workbook "
           "xmlns=\"http://schemas.openxmlformats.org/"
           "spreadsheetml/2006/main\"><sheets>" +
           sheets + "</sheets></workbook>";
}
// The count stays 9 however many items are passed, so no expected text may depend on it.
std::string sst(const std::string& items) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\"x\" count=\"9\">" + items + "</sst>";
}

}  // namespace

struct XlsxCase {
    const char* label;
    // An empty workbookXml or sharedXml leaves that part out of the package. An expected value of
    // exactly "ERROR: " accepts any message after that prefix.
    std::string workbookXml, sharedXml, expected;
};
// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of XlsxCase;
// without it a failure would print the raw bytes of the struct.
inline void PrintTo(const XlsxCase& c, std::ostream* os) { *os << c.label; }

class ExcelXml : public ::testing::TestWithParam<XlsxCase> {};

TEST_P(ExcelXml, ReadsSheetNamesAndSharedStrings) {
    std::vector<testzip::Entry> e;
    if (!GetParam().workbookXml.empty()) e.push_back({"xl/workbook.xml", GetParam().workbookXml, true});
    if (!GetParam().sharedXml.empty()) e.push_back({"xl/sharedStrings.xml", GetParam().sharedXml, true});
    std::string r = readBook(testzip::build(e), ".xlsx");
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (GetParam().expected == "ERROR: ") EXPECT_EQ(r.rfind("ERROR: ", 0), 0u) << r;
    else EXPECT_EQ(r, GetParam().expected);
}

// Trimming applies to shared strings but not to sheet names: "  lead\t" comes out as "lead", while
// " S " keeps both spaces. An empty or blank t still gives a line of its own. &#65; and &#x4E2D;
// are decoded, but &nbsp;, &#x1F600; and the malformed &#xZZ; stay as written. A sheet gives its
// first attribute, so state="visible" placed before the name yields "visible".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExcelXml,
    ::testing::Values(
        XlsxCase{"two_sheets_two_strings",
                 workbook("<sheet name=\"First\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Second\" sheetId=\"2\"/>"),
                 sst("<si><t>x</t></si><si><t>y</t></si>"), "First\r\nSecond\r\nx\r\ny\r\n"},
        XlsxCase{"rich_runs_are_items_of_their_own", workbook("<sheet name=\"S\"/>"),
                 sst("<si><r><rPr><b/></rPr><t>bold</t></r><r><t xml:space=\"preserve\"> plain</t></r></si>"),
                 "S\r\nbold\r\nplain\r\n"},
        XlsxCase{"phonetic_text_is_an_item", workbook("<sheet name=\"S\"/>"),
                 sst("<si><t>\xE6\xBC\xA2</t><rPh sb=\"0\" eb=\"1\"><t>\xE3\x81\x8B\xE3\x82\x93</t></rPh></si>"),
                 "S\r\n\xE6\xBC\xA2\r\n\xE3\x81\x8B\xE3\x82\x93\r\n"},
        XlsxCase{"white_space_trimmed", workbook("<sheet name=\" S \"/>"),
                 sst("<si><t xml:space=\"preserve\">  lead\t</t></si>"), " S \r\nlead\r\n"},
        XlsxCase{"entities_and_character_references", workbook("<sheet name=\"A&amp;B\"/>"),
                 sst("<si><t>&lt;&gt;&quot;&apos;&#65;&#x4E2D;</t></si><si><t>&nbsp;&#x1F600;&#xZZ;</t></si>"),
                 "A&B\r\n<>\"'A\xE4\xB8\xAD\r\n&nbsp;&#x1F600;&#xZZ;\r\n"},
        XlsxCase{"names_compare_ignoring_case_but_not_prefix",
                 workbook("<SHEET name=\"Upper\"/><x:sheet name=\"Prefixed\"/>"), sst("<si><T>t</T><x:t>no</x:t></si>"),
                 "Upper\r\nt\r\n"},
        XlsxCase{"first_attribute_whatever_its_name", workbook("<sheet state=\"visible\" name=\"Foaie1\"/>"), "",
                 "visible\r\n"},
        XlsxCase{"cdata_and_comments", workbook("<!-- c --><sheet name=\"S\"/>"),
                 sst("<si><t><![CDATA[a<b]]></t></si>"), "S\r\na<b\r\n"},
        XlsxCase{"empty_text_element", workbook("<sheet name=\"S\"/>"), sst("<si><t/></si><si><t>   </t></si>"),
                 "S\r\n\r\n\r\n"},
        XlsxCase{"missing_parts", "", "", ""},
        XlsxCase{"not_well_formed", workbook("<sheet name=\"S\">"), "", "ERROR: "},
        XlsxCase{"mismatched_end", workbook("<sheet name=\"S\"/>"), sst("<si><t>x</si></t>"), "ERROR: "},
        XlsxCase{"unquoted_attribute", workbook("<sheet name=S/>"), "", "ERROR: "}),
    [](const auto& p) { return std::string(p.param.label); });

// An error gives "ERROR: " and the reader's message; the cases above compare only the prefix.
TEST(ExcelXml, MalformedPartMessageNamesTheProblem) {
    // sheets is still open when the end tag of workbook arrives, and this is the mismatch the
    // message has to report.
    std::string r = readBook(testzip::build({{"xl/workbook.xml", "<workbook><sheets></workbook>"}}), ".xlsx");
    EXPECT_EQ(r.rfind("ERROR: Start-end tags mismatch", 0), 0u) << r;
}

TEST(ExcelXml, NotAZipGivesNothingWithoutFailure) {
    EXPECT_EQ(readBook("this is not a zip archive, only text", ".xlsx"), "");
    // On the binary path the absence of sheet names is filled with three made-up ones, so even a
    // file that is no zip gives text here.
    EXPECT_EQ(readBook("this is not a zip archive, only text", ".xlsb"), "SheetName1\r\nSheetName2\r\nSheetName3\r\n");
}

// ---------------------------------------------------------------- binary workbooks

namespace {

// One binary record: id and size in their variable-length forms.
std::string brec(uint32_t id, const std::string& data) {
    std::string s;
    // The id goes out low byte first without adding a continuation bit, so a two-byte id must
    // already carry 0x80 in its low byte: 0x019F becomes 9F 01, and 0x13 is a single byte. The do
    // loop makes sure that id 0 also writes one byte.
    do {
        s.push_back(char(id & 0xFF));
        id >>= 8;
    } while (id);
    uint32_t size = uint32_t(data.size());
    // The size goes out in groups of seven bits, lowest first, with 0x80 set while more follow.
    // For 605 the low group is 0x5D, written as DD, and the rest is 04. An empty record still gets
    // its one zero size byte.
    do {
        uint8_t b = size & 0x7F;
        size >>= 7;
        if (size) b |= 0x80;
        s.push_back(char(b));
    } while (size);
    return s + data;
}
// The payload is a zero flag byte, a 32-bit count and the text. The count is in UTF-16 units, not
// bytes, so "one" has count 3 and a payload of 11 bytes.
std::string sstItem(const std::u16string& t) {
    std::string d(1, '\0');
    testzip::put32(d, uint32_t(t.size()));
    for (char16_t c : t) testzip::put16(d, c);
    return brec(0x13, d);
}
// The eight bytes in the begin record stay zero whatever number of items follows, so the items
// have to be found from their own records.
std::string sstPart(const std::vector<std::u16string>& items) {
    std::string s = brec(0x019F, std::string(8, '\0'));  // BrtBeginSst: two-byte id 0x9F 0x01
    for (auto& t : items) s += sstItem(t);
    return s + brec(0x01A0, "");
}
std::string app(const std::string& titles) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Properties xmlns=\"x\" xmlns:vt=\"y\">"
           "<Application>SheetJS</Application><TitlesOfParts>" +
           titles + "</TitlesOfParts></Properties>";
}

}  // namespace

TEST(ExcelXmlBinary, TitlesOfPartsGiveTheSheetNames) {
    // With 300 units the item takes 1 + 4 + 600 = 605 bytes, enough to need a two-byte size. The
    // different last character shows up a text that is cut short or repeated.
    std::u16string long300(300, u'\u4E2D');
    long300[299] = u'!';
    auto zip = testzip::build(
        {{"docProps/app.xml",
          app("<vt:vector size=\"2\" baseType=\"lpstr\"><vt:lpstr>Sheet1</vt:lpstr><vt:lpstr>Print_Area</vt:lpstr>"
              "</vt:vector>"),
          true},
         {"xl/sharedStrings.bin", sstPart({u"one", long300, u"&amp;kept"}), true},
         {"xl/worksheets/sheet1.bin", brec(0x13, std::string(10, 'x')), true}});
    // Binary strings are not XML, so "&amp;kept" stays as written. The worksheet part holds a
    // record with the same id as a string item, 0x13, and must add nothing.
    EXPECT_EQ(readBook(zip, ".xlsb"), "Sheet1\r\nPrint_Area\r\none\r\n" + u8(long300) + "\r\n&amp;kept\r\n");
}

TEST(ExcelXmlBinary, SheetNameSourcesInOrder) {
    // the third source: vt:lpstr anywhere below a vt:vector child
    auto third = testzip::build(
        {{"docProps/app.xml",
          app("<vt:vector><vt:variant><vt:lpstr>Deep &amp;lt; one</vt:lpstr></vt:variant></vt:vector>")}});
    // Two levels of escaping are undone in a title: &amp;lt; turns into &lt; and then into "<".
    EXPECT_EQ(readBook(third, ".xltb"), "Deep < one\r\n");
    // no properties: three made-up names
    auto none = testzip::build({{"xl/sharedStrings.bin", sstPart({u"s"})}});
    // The upper-case extension must lead to the binary path too, which the made-up names prove.
    EXPECT_EQ(readBook(none, ".XLAB"), "SheetName1\r\nSheetName2\r\nSheetName3\r\ns\r\n");
}

TEST(ExcelXmlBinary, RecordsThatLieStayInsideThePart) {
    std::string item(1, '\0');
    testzip::put32(item, 1000);  // count runs past the record
    // The explicit length keeps the zero bytes; a plain literal would end after "a".
    item += std::string("a\0b\0", 4);
    // The first record really holds 9 bytes: the flag, the count and two characters, so "ab" is
    // all it can give. The second claims a size of FF FF FF 7F, which is 268435455, with only two
    // bytes left, and must add no text.
    std::string part = brec(0x13, std::string(item.data(), 9)) + std::string("\x13\xFF\xFF\xFF\x7F", 5) + "xy";
    auto zip = testzip::build({{"xl/sharedStrings.bin", part}});
    EXPECT_EQ(readBook(zip, ".xlsb"), "SheetName1\r\nSheetName2\r\nSheetName3\r\nab\r\n");
}

// ---------------------------------------------------------------- corpus

TEST(ExcelXmlCorpus, EncryptedAndDamagedFilesGiveNoText) {
    for (const char* rel : {"xlsx/gen_multilang_sheets_pw.xlsx", "xlsx/xlsxpopulate_in_pw_agile.xlsx",
                            "broken/sil_Vowels_Tones_Vietnamese_Tai_Don_corrupt.xlsx"}) {
        std::string p = testutil::corpus(rel);
        if (!testutil::exists(p)) GTEST_SKIP();
        // Load may throw or return for these files; either is accepted as long as no text is left
        // in the reader.
        TMSExcelX x;
        try {
            x.Load(quillon::utf8ToUtf16(p));
        } catch (const std::exception&) {}
        EXPECT_EQ(x.text(), u"") << rel;
    }
}

// ---------------------------------------------------------------- elements handed on as read

namespace {

// Puts the mark FF FE in front and writes each unit low byte first, so U+4E2D becomes 2D 4E.
std::string utf16le(const std::string& utf8) {
    std::u16string u = quillon::utf8ToUtf16(utf8);
    std::string out = "\xFF\xFE";
    for (char16_t c : u) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

}  // namespace

// Strings go out while the part is read: nested items keep the order they start
// in, and a part marked UTF-8 or UTF-16 reads as the same part unmarked.
TEST(ExcelXmlStreamed, ItemsInDocumentOrderWhateverTheMark) {
    // The inner t starts before the outer one ends, yet "outer" must come first. The "tail" after
    // the inner element is dropped, and the empty t gives an empty line.
    const std::string nested = sst("<si><t>outer<t>inner</t>tail</t><t/></si><si><t>last</t></si>");
    // The UTF-16 case still declares encoding="UTF-8" in its XML, so the byte order mark has to
    // win over the declaration.
    const struct {
        const char* label;
        std::string shared, expected;
    } cases[] = {
        {"nested", nested, "S\r\nouter\r\ninner\r\n\r\nlast\r\n"},
        {"utf8_mark", "\xEF\xBB\xBF" + nested, "S\r\nouter\r\ninner\r\n\r\nlast\r\n"},
        {"utf16_mark", utf16le(sst("<si><t>\xE4\xB8\xAD</t></si>")), "S\r\n\xE4\xB8\xAD\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::string book = testzip::build(
            {{"xl/workbook.xml", workbook("<sheet name=\"S\"/>"), true}, {"xl/sharedStrings.xml", c.shared, true}});
        EXPECT_EQ(readBook(book, ".xlsx"), c.expected);
    }
    std::vector<std::string> seen;
    // Calls the element walker directly, without a workbook, and expects the same four texts in
    // the same order, the empty one included.
    quillon::xmlEachElement(nested, "t", [&](quillon::XmlElementInfo& e) { seen.push_back(u8(e.text)); });
    EXPECT_EQ(seen, (std::vector<std::string>{"outer", "inner", "", "last"}));
}
