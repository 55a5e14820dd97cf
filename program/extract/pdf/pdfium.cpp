/*
 * Finds a PDF engine library at run time, binds its C functions into one process-wide table, and
 * drives that table to open a document, step to a page and copy out its text. TPdf reaches the
 * engine through engine() when it opens a file; its later calls read the shared table directly,
 * which holds because they need an open document. The lock covers loading and the name list, not
 * the engine calls themselves. Engine failures become EPdfError, carrying the engine's reason or a
 * text from here.
 */
#include "extract/pdf/pdfium.h"

#include "extract/pdfengine/fpdf_api.h"
#include "platform/platform.h"

#include <cfenv>
#include <mutex>

namespace trawlet {

// utf8_ is built from message_, not from the parameter, which has already been moved from; this
// relies on message_ being declared first in the class.
EPdfError::EPdfError(std::u16string message) : message_(std::move(message)), utf8_(platform::toUtf8(message_)) {}

namespace {

struct Engine {
    void* module = nullptr;
    PFN_FPDF_InitLibrary InitLibrary = nullptr;
    PFN_FPDF_LoadDocument LoadDocument = nullptr;
    PFN_FPDF_GetLastError GetLastError = nullptr;
    PFN_FPDF_GetPageCount GetPageCount = nullptr;
    PFN_FPDF_LoadPage LoadPage = nullptr;
    PFN_FPDFText_LoadPage TextLoadPage = nullptr;
    PFN_FPDFText_CountChars TextCountChars = nullptr;
    PFN_FPDFText_GetText TextGetText = nullptr;
    PFN_FPDFText_ClosePage TextClosePage = nullptr;
    PFN_FPDF_ClosePage ClosePage = nullptr;
    PFN_FPDF_CloseDocument CloseDocument = nullptr;
    bool threadsAtOnce = false;  // our adapter says so; a real PDFium does not
};

// Guards the three variables below. Once g_engine.module is set the table is not written again, so
// TPdf can read it without the lock while a document is open.
std::mutex g_engineLock;
Engine g_engine;
std::vector<std::u16string> g_names;
bool g_namesSet = false;

// Order is preference: the first library that loads and has every required function wins. The
// Linux names without a folder leave the search to the system loader.
std::vector<std::u16string> defaultNames() {
    const std::u16string dir = platform::libraryFolder();
#ifdef _WIN32
    return {dir + u"pdfium.dll", dir + u"trawlet-pdfengine.dll"};
#else
    return {dir + u"libpdfium.so", u"libpdfium.so", dir + u"libtrawlet-pdfengine.so", u"libtrawlet-pdfengine.so"};
#endif
}

std::u16string baseName(const std::u16string& path) {
    size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// On a missing symbol, error becomes the loader's message followed by the symbol's name. The calls
// are chained with &&, so the first missing one is the one reported.
template <typename Fn>
bool bind(void* module, const char* name, Fn& fn, std::u16string& error) {
    fn = reinterpret_cast<Fn>(platform::getProcAddress(module, name));
    if (fn) return true;
    error = platform::fromUtf8(platform::lastLoadError()) + u": " + platform::fromUtf8(name);
    return false;
}

// Loads and binds the engine once per process; a failed attempt is retried at the next opening.
const Engine& engine() {
    std::lock_guard<std::mutex> g(g_engineLock);
    if (g_engine.module) return g_engine;
    const std::vector<std::u16string> names = g_namesSet ? g_names : defaultNames();
    std::u16string error = u"No PDF engine library configured";
    for (const auto& name : names) {
        void* module = platform::loadLibrary(name);
        if (!module) {
            error = platform::fromUtf8(platform::lastLoadError()) + u": " + baseName(name);
            continue;
        }
        // Filled as a local, so a library lacking a function never leaves a half-bound table in
        // g_engine.
        Engine e;
        e.module = module;
        bool ok = bind(module, "FPDF_InitLibrary", e.InitLibrary, error) &&
                  bind(module, "FPDF_LoadDocument", e.LoadDocument, error) &&
                  bind(module, "FPDF_GetLastError", e.GetLastError, error) &&
                  bind(module, "FPDF_GetPageCount", e.GetPageCount, error) &&
                  bind(module, "FPDF_LoadPage", e.LoadPage, error) &&
                  bind(module, "FPDFText_LoadPage", e.TextLoadPage, error) &&
                  bind(module, "FPDFText_CountChars", e.TextCountChars, error) &&
                  bind(module, "FPDFText_GetText", e.TextGetText, error) &&
                  bind(module, "FPDFText_ClosePage", e.TextClosePage, error) &&
                  bind(module, "FPDF_ClosePage", e.ClosePage, error) &&
                  bind(module, "FPDF_CloseDocument", e.CloseDocument, error);
        if (!ok) {
            platform::freeLibrary(module);
            continue;
        }
        using ThreadsAtOnceFn = int (*)();
        // Looked up without bind(), because a library lacking this symbol is still usable; it just
        // counts as serving one thread at a time.
        auto threadsAtOnce =
            reinterpret_cast<ThreadsAtOnceFn>(platform::getProcAddress(module, "TrawletPdfEngine_ThreadsAtOnce"));
        e.threadsAtOnce = threadsAtOnce && threadsAtOnce() == 1;
        e.InitLibrary();
        g_engine = e;
        return g_engine;
    }
    // Only the last candidate's error survives, since each failure overwrites the one before.
    throw EPdfError(error);
}

std::u16string detailText(unsigned long code) {
    switch (code) {
        case FPDF_ERR_FILE: return u"File not found or could not be opened";
        case FPDF_ERR_FORMAT: return u"File not in PDF format or corrupted";
        case FPDF_ERR_PASSWORD: return kPdfPasswordError;
        case FPDF_ERR_SECURITY: return u"Unsupported security scheme";
        case FPDF_ERR_PAGE: return u"Page not found or content error";
        default: return u"Unknown error";
    }
}

// The engine's error for a failed call, or our own text when it reports none.
[[noreturn]] void raise(const Engine& e, const std::u16string& ownText) {
    // Read before any other engine call, which could replace the code.
    unsigned long code = e.GetLastError();
    throw EPdfError(code == FPDF_ERR_SUCCESS ? ownText : detailText(code));
}

// Page parsing runs with floating-point exceptions masked, whatever the caller set.
class MaskedFloatingPoint {
public:
    MaskedFloatingPoint() { std::feholdexcept(&saved_); }
    // Restores the saved environment whole, so exception flags raised by the engine in between are
    // dropped rather than passed to the caller.
    ~MaskedFloatingPoint() { std::fesetenv(&saved_); }

private:
    std::fenv_t saved_;
};

}  // namespace

// Has no effect on an engine already loaded. An empty list counts as set, so the defaults are not
// tried and opening fails.
void setPdfEngineLibraryNames(std::vector<std::u16string> names) {
    std::lock_guard<std::mutex> g(g_engineLock);
    g_names = std::move(names);
    g_namesSet = true;
}

std::vector<std::u16string> pdfEngineLibraryNames() {
    std::lock_guard<std::mutex> g(g_engineLock);
    return g_namesSet ? g_names : defaultNames();
}

bool pdfEngineServesThreadsAtOnce() { return engine().threadsAtOnce; }
bool pdfEngineLoaded() {
    std::lock_guard<std::mutex> g(g_engineLock);
    return g_engine.module != nullptr;
}

// Closes whatever is still open; an exception must not leave a destructor.
TPdf::~TPdf() {
    try {
        setActive(false);
    } catch (...) {}
}

void TPdf::setActive(bool active) {
    // Opening while already open does nothing, so a changed FileName takes effect only after a
    // close.
    if (active == Active()) return;
    if (!active) {
        // Pages go before the document they belong to.
        closePage();
        pageNumber_ = 0;
        g_engine.CloseDocument(document_);
        document_ = nullptr;
        return;
    }
    const Engine& e = engine();
    // The engine takes the path in the OS's own form (UTF-8 on Linux), so every name opens.
#ifdef _WIN32
    std::string path = platform::toNative(FileName);
#else
    platform::ShortPath shortPath(FileName);  // a path too long for the kernel goes through its folder
    std::string path = platform::toNative(shortPath.path());
#endif
    document_ = e.LoadDocument(path.c_str(), "");
    if (!document_) raise(e, u"Cannot load PDF document " + FileName);
}

int TPdf::PageCount() const { return document_ ? g_engine.GetPageCount(document_) : 0; }

void TPdf::closePage() {
    if (textPage_) g_engine.TextClosePage(textPage_);
    if (page_) g_engine.ClosePage(page_);
    textPage_ = nullptr;
    page_ = nullptr;
}

// Pages count from 1 here and from 0 in the engine: page 3 loads index 2. Without an open document
// the call only resets, so it may precede opening. If loading fails, no page is current and the
// number stays 0.
void TPdf::setPageNumber(int page) {
    closePage();
    pageNumber_ = 0;
    if (page <= 0 || !document_) return;
    MaskedFloatingPoint masked;
    page_ = g_engine.LoadPage(document_, page - 1);
    if (!page_) raise(g_engine, u"Cannot open page " + platform::fromUtf8(std::to_string(page)));
    pageNumber_ = page;
}

std::u16string TPdf::Text(int start, int count) {
    if (!page_) return {};
    // Built on the first request and kept until closePage(), so reading a page in pieces parses
    // its text once.
    if (!textPage_) {
        MaskedFloatingPoint masked;
        textPage_ = g_engine.TextLoadPage(page_);
        if (!textPage_) raise(g_engine, u"Cannot open text page");
    }
    int chars = g_engine.TextCountChars(textPage_);
    // Clipped before the buffer is sized, so the default INT_MAX neither allocates gigabytes nor
    // overflows at count + 1.
    if (count > chars) count = chars;
    if (count < 1) return {};
    std::vector<unsigned short> buf(size_t(count) + 1);
    int written = g_engine.TextGetText(textPage_, start, count, buf.data());
    // The engine's count includes the closing zero: for 5 characters it returns 6 and 5 are kept,
    // while 1 means no text.
    if (written <= 1) return {};
    return std::u16string(buf.begin(), buf.begin() + (written - 1));
}

}  // namespace trawlet
