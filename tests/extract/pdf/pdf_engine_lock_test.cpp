// Which engines the PDF reader lets several threads into at once: ours, which
// says it can, and not a real PDFium, which gets one thread at a time.
// One engine per process (it stays loaded), so the stand-in is named by
// STAND_IN_ENGINE and ONE_AT_A_TIME tells which kind it is.
#include "pdf_fixture.h"
#include "extract/pdf/pdfium.h"
#include "platform/platform.h"
#include "extract/readers.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace testsupport;

TEST(PdfEngineThreads, ReaderLocksOnlyAnEngineThatNeedsIt) {
    const char* engine = std::getenv("STAND_IN_ENGINE");
    const char* oneAtATime = std::getenv("ONE_AT_A_TIME");
    ASSERT_TRUE(engine && oneAtATime);
    std::string path = scratchDir() + "any.pdf";
    writeFile(path, makePdf({"unused"}));
    trawlet::setPdfEngineLibraryNames({u16(engine)});

    std::vector<std::thread> threads;
    std::vector<std::u16string> texts(8);
    std::vector<trawlet::Failure> fails(8);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = t; k < 8; k += 4) trawlet::GetPdfText(u16(path), fails[size_t(k)], texts[size_t(k)]);
        });
    for (auto& th : threads) th.join();
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(fails[size_t(k)].text(), u"") << k;
        EXPECT_EQ(texts[size_t(k)], u"ok") << k;
    }
    void* module = platform::loadLibrary(u16(engine));
    ASSERT_TRUE(module);
    auto most = reinterpret_cast<int (*)()>(platform::getProcAddress(module, "StandIn_MostAtOnce"));
    ASSERT_TRUE(most);
    if (std::string(oneAtATime) == "1") EXPECT_EQ(most(), 1);
    else EXPECT_GE(most(), 2);
}
