// Without a loadable engine every PDF fails with the load message; a library
// without the entry points is released, so a later opening can succeed.
// A program of its own: the engine, once loaded, stays loaded.
#include "pdf_fixture.h"
#include "extract/pdf/pdfium.h"
#include "platform/platform.h"
#include "extract/readers.h"
#include "test_support.h"

#include <gtest/gtest.h>

using namespace testsupport;

namespace {

TEST(PdfEngineMissing, FailureCarriesTheLoadMessageUntilAnEngineIsFound) {
    std::string path = scratchDir() + "doc.pdf";
    writeFile(path, makePdf({"engine found"}));

    trawlet::setPdfEngineLibraryNames({u"/nonexistent-folder/libpdfium.so"});
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetPdfText(u16(path), fail, text);
    std::string f = u8(fail.text());
    EXPECT_EQ(text, u"");
    EXPECT_EQ(f.rfind("处理pdf文件失败。|", 0), 0u) << f;
    EXPECT_NE(f.find("cannot open shared object file"), std::string::npos) << f;
    EXPECT_NE(f.find(": libpdfium.so|" + path), std::string::npos) << f;

    // A real library, but not a PDF engine: the first missing entry point is named.
    trawlet::setPdfEngineLibraryNames({u"libz.so.1"});
    trawlet::GetPdfText(u16(path), fail, text);
    f = u8(fail.text());
    EXPECT_EQ(f.rfind("处理pdf文件失败。|", 0), 0u) << f;
    EXPECT_NE(f.find(": FPDF_InitLibrary|" + path), std::string::npos) << f;

    trawlet::setPdfEngineLibraryNames({platform::programFolder() + u"libtrawlet-pdfengine.so"});
    trawlet::GetPdfText(u16(path), fail, text);
    EXPECT_EQ(fail.text(), u"");
    EXPECT_EQ(text, u"engine found\r\n");
}

}  // namespace
