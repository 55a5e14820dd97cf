// A stand-in PDF engine that notes how many threads are inside it at once.
// Built twice: as a real PDFium would look (no word about threads) and as our
// adapter looks (it says it serves threads at once). Every document has one
// page whose text is "ok".
#include <chrono>
#include <condition_variable>
#include <mutex>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::mutex lock;
std::condition_variable changed;
int inside = 0, most = 0;
bool gaveUp = false;
int page = 0, textPage = 0;
}  // namespace

EXPORT void FPDF_InitLibrary() {}
EXPORT unsigned long FPDF_GetLastError() { return 0; }

EXPORT void* FPDF_LoadDocument(const char*, const char*) {
    std::unique_lock<std::mutex> l(lock);
    ++inside;
    most = inside > most ? inside : most;
    changed.notify_all();
    // Gives a second reader the chance to come in while this one is inside; the
    // wait ends as soon as one does (or once for good when none comes).
    if (!gaveUp && most < 2 && !changed.wait_for(l, std::chrono::seconds(3), [] { return most >= 2; })) gaveUp = true;
    --inside;
    return new int(1);
}

EXPORT int FPDF_GetPageCount(void*) { return 1; }
EXPORT void* FPDF_LoadPage(void*, int) { return &page; }
EXPORT void* FPDFText_LoadPage(void*) { return &textPage; }
EXPORT int FPDFText_CountChars(void*) { return 2; }
EXPORT int FPDFText_GetText(void*, int, int, unsigned short* out) {
    out[0] = 'o', out[1] = 'k', out[2] = 0;
    return 3;
}
EXPORT void FPDFText_ClosePage(void*) {}
EXPORT void FPDF_ClosePage(void*) {}
EXPORT void FPDF_CloseDocument(void* d) { delete static_cast<int*>(d); }

EXPORT int StandIn_MostAtOnce() {
    std::lock_guard<std::mutex> l(lock);
    return most;
}

#ifdef STAND_IN_THREADS_AT_ONCE
EXPORT int TrawletPdfEngine_ThreadsAtOnce() { return 1; }
#endif
