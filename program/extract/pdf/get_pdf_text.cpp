#include "extract/pdf/pdfium.h"
#include "platform/platform.h"
#include "extract/readers.h"

#include <climits>
#include <mutex>

namespace trawlet {

namespace {
// A real PDFium serves one thread at a time, so five workers meeting PDF files take
// turns here; our adapter gives each thread its own engine context instead.
std::mutex g_pdfLock;

std::u16string messageOf(const std::exception& ex) {
    if (auto* pdfError = dynamic_cast<const EPdfError*>(&ex)) return pdfError->message();
    return platform::fromUtf8(ex.what());
}
}  // namespace

void GetPdfText(const std::u16string& fileName, Failure& fail, std::u16string& text) {
    text.clear();
    fail.clear();
    bool atOnce = false;
    try {
        atOnce = pdfEngineServesThreadsAtOnce();
    } catch (const std::exception&) {
        // No engine: the opening below reports why.
    }
    std::unique_lock<std::mutex> serialised(g_pdfLock, std::defer_lock);
    if (!atOnce) serialised.lock();
    throwIfReaderStopped();  // a stop while this worker waited for the engine
    TPdf pdf;
    try {
        pdf.FileName = fileName;
        pdf.setPageNumber(0);
        pdf.setActive(true);
    } catch (const std::exception& ex) {
        fail = Failure(kPdfOpenFailed, messageOf(ex), fileName);
        return;
    }
    const int n = pdf.PageCount();
    for (int p = 1; p <= n; ++p) {
        throwIfReaderStopped();
        try {
            pdf.setPageNumber(p);
            text += pdf.Text(0, INT_MAX);
        } catch (const std::exception& ex) {
            fail =
                Failure(u"获取PDF文件第" + platform::fromUtf8(std::to_string(p)) + u"页错误", messageOf(ex), fileName);
        }
    }
    if (text.empty() && fail.empty())
        fail = Failure(u"未获取到文本。", u"也许是pdf文档损坏、有密码、文档为空", fileName);
}

}  // namespace trawlet
