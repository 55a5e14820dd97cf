// The readers behind the library call: the text the caller gets per extension.
#include <gtest/gtest.h>

#include <sstream>

#include "biff_builder.h"
#include "cfb_builder.h"
#include "test_util.h"
#include "u_WordToTxt.h"
#include "zip_writer.h"

namespace {

// Calls the entry routine; "<untouched>" when the variable kept its old value.
std::string call(const std::string& name, const std::string& bytes) {
    testutil::TempFile f(name, bytes);
    // The variable starts out non-null, so a call that leaves it alone can be told from one that
    // sets an empty result.
    quillon_string result = quillon_alloc_string(u"old", 3);
    quillon_string before = result;
    convertDocument(f.upath(), &result);
    if (result == before) {
        // The old string still belongs to the caller when the routine didn't replace it.
        quillon_free_string(result);
        return "<untouched>";
    }
    // A null result turns into an empty string here, so the failure tests compare with "".
    std::u16string text(result ? reinterpret_cast<const char16_t*>(result) : u"", quillon_string_units(result));
    quillon_free_string(result);
    return quillon::utf16ToUtf8(text);
}

std::string xls() {
    using namespace testbiff;
    // Holds the same two sheet names and two shared strings as xlsx(), so one expected text serves
    // both formats.
    std::string stream = bof(5) + sheet8(u"S1", false) + sheet8(u"S2", false) +
                         record(0x00FC, sstHead(2, 2) + str8(u"a", false) + str8(u"b", false)) + eof();
    return testcfb::build({{u"Workbook", stream}}).bytes;
}

std::string xlsx() {
    return testzip::build(
        {{"xl/workbook.xml", "<workbook><sheets><sheet name=\"S1\"/><sheet name=\"S2\"/></sheets></workbook>"},
         {"xl/sharedStrings.xml", "<sst><si><t>a</t></si><si><t>b</t></si></sst>", true}});
}

std::string docx() {
    // The word is split over two runs that must join without a gap, and the empty second paragraph
    // must add no line: the result is one "Hello" line.
    return testzip::build(
        {{"word/document.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document><w:body><w:p><w:r><w:t>Hel</w:t></w:r>"
          "<w:r><w:t>lo</w:t></w:r></w:p><w:p/></w:body></w:document>",
          true}});
}

}  // namespace

TEST(Dispatch, EachExtensionReachesItsReader) {
    const std::string book = "S1\r\nS2\r\na\r\nb\r\n";
    EXPECT_EQ(call("w.xls", xls()), book);
    // The extension is matched without regard to case.
    EXPECT_EQ(call("w.XLS", xls()), book);
    EXPECT_EQ(call("w.xlsx", xlsx()), book);
    EXPECT_EQ(call("w.docx", docx()), "Hello\r\n");
    // a package read as binary workbook: no binary parts, three made-up names
    EXPECT_EQ(call("w.xlsb", xlsx()), "SheetName1\r\nSheetName2\r\nSheetName3\r\n");
}

TEST(Dispatch, FailuresGiveTheEmptyString) {
    EXPECT_EQ(call("w.docx", xls()), "");  // a compound file named .docx
    EXPECT_EQ(call("w.xls", xlsx()), "");  // a zip named .xls
    EXPECT_EQ(call("w.xlsx", "plain text"), "");
    // An extension without a reader leaves the variable as it was, unlike a failed read, which
    // empties it.
    EXPECT_EQ(call("w.xlsm", xlsx()), "<untouched>");
}

TEST(Dispatch, CorpusWorkbooksListTheSheetsLibreOfficeShows) {
    for (const char* rel :
         {"xlsx/gdata_latin-1.xlsx", "xlsx/gen_zh_sheetnames_longsst.xlsx", "xlsx/xlsx2csv_sheets.xlsx",
          "xlsx/xlsx2csv_utf8.xlsx", "xlsx/openxlsx_loadThreadComment.xlsx", "xlsb/gen_sheetjs_zh_multi.xlsb"}) {
        std::string ref = testutil::corpus(std::string("reference/") + rel + ".libreoffice-csv.txt");
        if (!testutil::exists(ref)) GTEST_SKIP();
        std::string expected;
        std::istringstream in(testutil::readFile(ref));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // The marker is 11 characters long, so the rest of the line is the sheet name; other
            // lines are cell data and are passed over.
            if (line.rfind("=== sheet: ", 0) == 0) expected += line.substr(11) + "\r\n";
        }
        std::string r = rel;
        // The temporary file keeps the extension of the corpus file, because that is what selects
        // the reader.
        std::string text = call("w" + r.substr(r.rfind('.')), testutil::readFile(testutil::corpus(r)));
        // Sheet names come first in the text, so comparing a prefix of that length leaves the
        // shared strings after them out of the check.
        EXPECT_EQ(text.substr(0, expected.size()), expected) << rel;
    }
}
