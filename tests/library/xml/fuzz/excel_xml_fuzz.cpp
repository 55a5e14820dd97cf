// libFuzzer: the Excel XML reader. The first byte picks the path and the
// part; the rest becomes that part of a stored zip package, so the inputs
// reach the XML and record readers rather than dying in the zip layer.
#include <cstdint>
#include <string>

#include "u_ExcelXml.h"
#include "u_WordXml.h"
#include "zip_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string part(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const char* const names[] = {"xl/workbook.xml",      "xl/sharedStrings.xml", "docProps/app.xml",
                                        "xl/sharedStrings.bin", "word/document.xml",    ""};
    uint8_t pick = data[0] % 6;
    std::string pkg = pick == 5 ? part : testzip::build({{names[pick], part}});
    try {
        if (pick == 4) {
            quillon::TWordDocXDocument d;
            d.LoadFromBytes(pkg);
        } else {
            quillon::TMSExcelX x;
            x.LoadFromBytes(pkg, pick >= 2);
            x.text();
        }
    } catch (const std::exception&) {}
    return 0;
}
