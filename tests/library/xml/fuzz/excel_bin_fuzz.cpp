// libFuzzer: the Excel binary reader on a BIFF stream, both inside a
// compound file (as "Workbook" or "Book") and as a bare file.
#include <cstdint>
#include <string>

#include "cfb_builder.h"
#include "u_ExcelBin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::string file;
    switch (data[0] % 3) {
        case 0: file = testcfb::build({{u"Workbook", stream}}).bytes; break;
        case 1: file = testcfb::build({{u"Book", stream}}).bytes; break;
        default: file = stream; break;
    }
    quillon::TMSExcel x;
    try {
        x.LoadFromBytes(file);
        x.text();
    } catch (const std::exception&) {}
    return 0;
}
