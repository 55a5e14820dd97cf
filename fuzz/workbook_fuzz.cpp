// libFuzzer: the workbook component through GetXlsText (the reader the search
// calls), and the number-format engine. The first byte picks the layer:
//   0     the bytes as a whole workbook file
//   1, 2  the bytes as the "Workbook" / "Book" BIFF stream of a compound file
//   3..8  the bytes as one part of an otherwise sound ".xlsx" package
//   9     8 bytes of a number, then a format code (UTF-8) for the formatter
#include <cstdint>
#include <cstring>
#include <string>

#include "cfb_builder.h"
#include "fuzz_temp_file.h"
#include "extract/xls/number_format.h"
#include "platform/platform.h"
#include "extract/readers.h"
#include "zip_writer.h"

namespace {

void readAsFile(const std::string& bytes) {
    fuzzfile::readAsFileChecked("xls", ".xls", bytes, [](const std::u16string& path, auto& text, auto& failure) {
        trawlet::GetXlsText(path, failure, text);
    });
}

std::string package(int replace, const std::string& part) {
    std::vector<testzip::Entry> parts = {
        {"_rels/.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/officeDocument\" Target=\"xl/workbook.xml\"/>"
         "</Relationships>"},
        {"xl/workbook.xml",
         "<workbook xmlns:r=\"r\"><workbookPr date1904=\"0\"/><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>"
         "</sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" Type=\"http://x/sharedStrings\" Target=\"sharedStrings.xml\"/>"
         "<Relationship Id=\"rId3\" Type=\"http://x/styles\" Target=\"styles.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>3.5</v></c>"
         "<c r=\"C1\" t=\"inlineStr\"><is><t>i</t></is></c></row></sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst><si><t>x</t></si><si><r><t>a</t></r><r><t>b</t></r></si></sst>"},
        {"xl/styles.xml",
         "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.00;[Red]-0.00\"/></numFmts>"
         "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>"},
    };
    parts[size_t(replace)].content = part;
    parts[size_t(replace)].deflate = replace % 2;
    return testzip::build(parts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    const int pick = data[0] % 10;
    if (pick == 0) {
        readAsFile(rest);
    } else if (pick <= 2) {
        readAsFile(testcfb::build({{pick == 1 ? u"Workbook" : u"Book", rest}}).bytes);
    } else if (pick <= 8) {
        readAsFile(package(pick - 3, rest));
    } else if (rest.size() >= 8) {
        double v;
        std::memcpy(&v, rest.data(), 8);
        std::u16string code = platform::fromUtf8(std::string_view(rest).substr(8));
        trawlet::xls::formatNumber(v, code, data[0] & 0x80);
        trawlet::xls::formatText(u"text", code);
    }
    return 0;
}
