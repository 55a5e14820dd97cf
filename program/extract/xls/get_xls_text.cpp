// GetXlsText: every sheet's name line, then each non-empty cell and "|", then
// each of the sheet's comments and shape texts and "|".
#include <exception>
#include <string>

#include "extract/readers.h"
#include "platform/platform.h"
#include "extract/xls/xls_file.h"

namespace trawlet {

void GetXlsText(const std::u16string& fileName, Failure& fail, std::u16string& text) {
    fail.clear();
    text.clear();
    std::u16string builder;
    try {
        xls::TXlsFile xls(fileName);
        for (int i = 1; i <= xls.SheetCount(); ++i) {
            xls.SetActiveSheet(i);
            builder += u"[" + xls.SheetName() + u"]\r\n";
            const int rows = xls.RowCount();
            for (int r = 1; r <= rows; ++r) {
                // Up to the last stored cell's own column: a row whose cells start
                // right of column A keeps all of its text.
                const int cols = xls.LastColInRow(r);
                for (int c = 1; c <= cols; ++c) {
                    std::u16string s = xls.GetStringFromCell(r, c);
                    if (!s.empty()) {
                        builder += s;
                        builder += u'|';
                    }
                }
            }
            for (const std::u16string& note : xls.workbook().sheets[size_t(i - 1)].notes) {
                builder += note;
                builder += u'|';
            }
        }
        text = std::move(builder);
    } catch (const std::exception& e) {
        text.clear();
        fail = Failure(u"处理xls文件失败。", platform::fromUtf8(e.what()), fileName);
    }
    // The readers give up at a stop: that file is cut short, not failed.
    if (!fail.empty()) throwIfReaderStopped();
    if (text.empty() && fail.empty())
        fail = Failure(u"未获取到文本。", u"也许是xls文档损坏、有密码、文档为空", fileName);
}

}  // namespace trawlet
