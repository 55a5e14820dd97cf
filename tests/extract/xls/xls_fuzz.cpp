// libFuzzer target: workbook bytes (zip or compound file) through TXlsFile, and
// format codes through the number formatter when the input starts with "F:".
#include <cstdint>
#include <cstring>
#include <string>

#include "extract/xls/number_format.h"
#include "extract/xls/xls_file.h"

// Runs one input through the spreadsheet code and passes when nothing crashes. Input starting with
// "F:" is decoded to UTF-16 and formatted as a format code; the rest is opened as a workbook and
// read cell by cell, sheets, rows and columns counted from 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2 && std::memcmp(data, "F:", 2) == 0) {
        std::u16string code;
        // Bytes pair up low byte first, so 41 00 gives 'A'; an odd last byte is dropped.
        for (size_t i = 2; i + 1 < size && code.size() < 256; i += 2) code += char16_t(data[i] | (data[i + 1] << 8));
        for (double v : {0.0, -1.5, 1234.5678, 45292.75, 1e300, 1e-300})
            for (bool d1904 : {false, true}) trawlet::xls::formatNumber(v, code, d1904);
        trawlet::xls::formatText(u"text", code);
        return 0;
    }
    try {
        trawlet::xls::TXlsFile xls(trawlet::xls::TXlsFile::FromBytes{},
                                   std::string(reinterpret_cast<const char*>(data), size));
        for (int s = 1; s <= xls.SheetCount(); ++s) {
            xls.SetActiveSheet(s);
            xls.SheetName();
            const int rows = xls.RowCount();
            for (int r = 1; r <= rows; ++r) {
                const int cols = xls.ColCountInRow(r);
                for (int c = 1; c <= cols; ++c) xls.GetStringFromCell(r, c);
            }
        }
    } catch (const std::exception&) {}
    return 0;
}
