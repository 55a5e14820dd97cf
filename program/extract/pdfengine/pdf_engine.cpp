// The PDF engine's C interface over MuPDF. Text pages follow the engine's
// conventions: characters in content order, CR LF between lines, nothing after
// the last line; one character is one UTF-16 unit.
#include "extract/pdfengine/fpdf_api.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#ifdef _WIN32
#define FPDF_EXPORT extern "C" __declspec(dllexport)
#else
#define FPDF_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// A document holds the context it was opened with until it is closed; its
// pages use that context too. A small file is read whole and the engine reads
// the document from these bytes.
struct fpdf_document_t__ {
    pdf_document* doc;
    fz_context* ctx;
    std::vector<char> bytes;  // a vector: moving it never moves the bytes the stream reads
};
struct fpdf_page_t__ {
    pdf_page* page;
    fz_context* ctx;
};
struct fpdf_textpage_t__ {
    std::u16string chars;
};
struct fpdf_form_handle_t__ {
    int unused;
};

namespace {

// Each open document has a context of its own: MuPDF lets threads work at once
// so long as no context and no document is used by two threads at a time (the
// reader opens, reads and closes a document on one thread). Contexts that share
// nothing also share no lock: a shared one would be taken for every allocation
// the engine makes. A closed document's context waits in a pool for the next
// one, so a process makes only as many as it reads documents at once (making
// one clears a quarter megabyte, which a search that meets a few PDFs would
// otherwise pay on every worker).
constexpr size_t kStorePerContext = size_t(64) << 20;
// Files up to this size are read in one go: the engine's file stream reads in
// small pieces with a seek before most (about 400 calls for a 1 MB file).
constexpr int64_t kWholeReadLimit = int64_t(16) << 20;
thread_local unsigned long t_lastError = FPDF_ERR_SUCCESS;
fpdf_form_handle_t__ g_form{};

void quiet(void*, const char*) {}

struct ContextPool {
    std::mutex m;
    std::vector<fz_context*> idle;
};
// Never destroyed: a thread may still give a context back while the process ends.
ContextPool& pool() {
    static ContextPool* p = new ContextPool;
    return *p;
}

#ifdef _WIN32
// The Windows engine carries no CJK font, and a CJK font that a PDF names without
// embedding it then fails to load, taking its text with it (the text itself comes
// from the engine's built-in character maps; the font only has to load). The
// fallback font shipped beside this library is taken, else one of the system's.
std::wstring moduleFolder() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleFolder), &self);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(self, path.data(), DWORD(path.size()));
        if (n == 0) return L"";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::vector<char> readWholeFile(const std::wstring& path) {
    std::vector<char> bytes;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < (int64_t(64) << 20)) {
        bytes.resize(size_t(size.QuadPart));
        DWORD got = 0;
        if (!ReadFile(h, bytes.data(), DWORD(bytes.size()), &got, nullptr) || got != bytes.size()) bytes.clear();
    }
    CloseHandle(h);
    return bytes;
}

// Read once per process and shared by every context (never freed: a context may
// still hold a font made from it while the process ends).
const std::vector<char>& cjkFontBytes() {
    static const std::vector<char>* bytes = [] {
        std::vector<std::wstring> candidates;
        std::wstring here = moduleFolder();
        candidates.push_back(here + L"DroidSansFallbackFull.ttf");
        candidates.push_back(here + L"DroidSansFallback.ttf");
        wchar_t windows[MAX_PATH];
        UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            for (const wchar_t* f :
                 {L"msyh.ttc", L"simsun.ttc", L"simhei.ttf", L"mingliu.ttc", L"msgothic.ttc", L"malgun.ttf"})
                candidates.push_back(std::wstring(windows) + L"\\Fonts\\" + f);
        }
        for (const auto& c : candidates) {
            std::vector<char> b = readWholeFile(c);
            if (!b.empty()) return new std::vector<char>(std::move(b));
        }
        return new std::vector<char>();
    }();
    return *bytes;
}

fz_font* loadCjkFont(fz_context* ctx, const char*, int, int) {
    const std::vector<char>& bytes = cjkFontBytes();
    if (bytes.empty()) return nullptr;
    fz_buffer* buf =
        fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    fz_font* font = nullptr;
    fz_try(ctx) font = fz_new_font_from_buffer(ctx, nullptr, buf, 0, 0);
    fz_always(ctx) fz_drop_buffer(ctx, buf);
    fz_catch(ctx) font = nullptr;
    return font;
}
#endif

fz_context* takeContext() {
    {
        ContextPool& p = pool();
        std::lock_guard<std::mutex> l(p.m);
        if (!p.idle.empty()) {
            fz_context* ctx = p.idle.back();
            p.idle.pop_back();
            return ctx;
        }
    }
    fz_context* ctx = fz_new_context(nullptr, nullptr, kStorePerContext);
    if (ctx) {
        fz_set_warning_callback(ctx, quiet, nullptr);
        fz_set_error_callback(ctx, quiet, nullptr);
#ifdef _WIN32
        fz_install_load_system_font_funcs(ctx, nullptr, loadCjkFont, nullptr);
#endif
    }
    return ctx;
}

void giveBack(fz_context* ctx) {
    if (!ctx) return;
    ContextPool& p = pool();
    std::lock_guard<std::mutex> l(p.m);
    p.idle.push_back(ctx);
}

// The revision 6 hash of the empty password (SHA-256, then rounds of AES-128 and
// SHA-2 until the last byte of a round's output allows the end).
void emptyPasswordHash(const unsigned char salt[8], unsigned char out[32]) {
    unsigned char k[64];
    size_t kLen = 32;
    fz_sha256 first;
    fz_sha256_init(&first);
    fz_sha256_update(&first, salt, 8);
    fz_sha256_final(&first, k);
    std::vector<unsigned char> e;
    for (int round = 1;; ++round) {
        e.resize(kLen * 64);  // the key 64 times: always whole AES blocks
        for (size_t i = 0; i < 64; ++i) std::memcpy(e.data() + i * kLen, k, kLen);
        fz_aes aes;
        unsigned char iv[16];
        std::memcpy(iv, k + 16, 16);
        fz_aes_setkey_enc(&aes, k, 128);
        fz_aes_crypt_cbc(&aes, FZ_AES_ENCRYPT, e.size(), iv, e.data(), e.data());
        // The first 16 bytes as one big number, modulo 3: 256 is 1 modulo 3.
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i) sum += e[size_t(i)];
        kLen = 32 + 16 * (sum % 3);
        if (kLen == 32) {
            fz_sha256 h;
            fz_sha256_init(&h);
            fz_sha256_update(&h, e.data(), e.size());
            fz_sha256_final(&h, k);
        } else if (kLen == 48) {
            fz_sha384 h;
            fz_sha384_init(&h);
            fz_sha384_update(&h, e.data(), e.size());
            fz_sha384_final(&h, k);
        } else {
            fz_sha512 h;
            fz_sha512_init(&h);
            fz_sha512_update(&h, e.data(), e.size());
            fz_sha512_final(&h, k);
        }
        if (round >= 64 && int(e.back()) <= round - 32) break;
    }
    std::memcpy(out, k, 32);
}

// Whether the empty password is the user password. The engine's own question
// runs its user and owner checks over again, six of these slow hashes for an
// AES-256 document (after the six of the open); for revision 6 one is enough:
// the engine opens a document with the empty password exactly when it is the
// user password. Other revisions are quick and asked of the engine.
bool needsPassword(fz_context* ctx, pdf_document* doc) {
    pdf_obj* encrypt = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt));
    pdf_obj* u = pdf_dict_get(ctx, encrypt, PDF_NAME(U));
    if (!doc->crypt || pdf_crypt_revision(ctx, doc->crypt) != 6 || !pdf_is_string(ctx, u) ||
        pdf_to_str_len(ctx, u) < 48)
        return pdf_needs_password(ctx, doc);
    const auto* stored = reinterpret_cast<const unsigned char*>(pdf_to_str_buf(ctx, u));
    unsigned char hash[32];
    emptyPasswordHash(stored + 32, hash);  // after the hash: its 8-byte salt
    return std::memcmp(hash, stored, 32) != 0;
}

bool mentions(const char* msg, const char* word) { return msg && std::strstr(msg, word) != nullptr; }

void appendUtf16(std::u16string& out, int c) {
    if (c <= 0) return;
    if (c >= 0x10000 && c <= 0x10FFFF) {
        c -= 0x10000;
        out += char16_t(0xD800 + (c >> 10));
        out += char16_t(0xDC00 + (c & 0x3FF));
    } else if (c < 0x10000) {
        out += char16_t(c);
    } else {
        out += u'\uFFFD';
    }
}

// The page's characters in content order, CR LF after each line; false when the
// engine fails. No engine error jumps out of here past C++ objects.
bool pageText(fz_context* ctx, fz_page* page, int flags, std::u16string& out) {
    out.clear();
    fz_stext_page* st = nullptr;
    bool ok = true;
    fz_var(st);
    fz_var(ok);
    fz_try(ctx) {
        fz_stext_options opts{};
        opts.flags = flags;
        st = fz_new_stext_page_from_page(ctx, page, &opts);
        for (fz_stext_block* b = st->first_block; b; b = b->next) {
            if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
            for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
                if (!l->first_char) continue;
                for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) appendUtf16(out, ch->c);
                out += u"\r\n";
            }
        }
    }
    fz_always(ctx) { fz_drop_stext_page(ctx, st); }
    fz_catch(ctx) { ok = false; }
    return ok;
}

// The engine puts a space of its own into every gap wider than a blank, also
// right beside the document's own space glyph when a line is set with word
// spacing: "και  το" where the page has one space. Such a space is dropped;
// the document's own spaces all stay, and so do the engine's where no glyph
// stands for the gap. The page without the engine's spaces tells them apart;
// it is made only for a page that has two spaces in a row.
std::u16string withoutAddedDoubleSpaces(fz_context* ctx, fz_page* page, std::u16string text) {
    std::u16string own;
    if (text.find(u"  ") == std::u16string::npos || !pageText(ctx, page, FZ_STEXT_INHIBIT_SPACES, own)) return text;
    // The page's own characters come in the same order, the added spaces between them.
    std::vector<bool> added(text.size(), false);
    size_t j = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (j < own.size() && text[i] == own[j]) ++j;
        else if (text[i] == u' ') added[i] = true;
        else return text;  // laid out otherwise: left as it is
    }
    if (j != own.size()) return text;
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const bool besideSpace = (!out.empty() && out.back() == u' ') || (i + 1 < text.size() && text[i + 1] == u' ');
        if (added[i] && besideSpace) continue;
        out += text[i];
    }
    return out;
}

#ifdef _WIN32
// The path arrives in UTF-8; Windows opens it in UTF-16, a long one only in its
// \\?\ form (which takes backslashes only).
std::wstring widePath(const char* utf8) {
    int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 1) return {};
    std::wstring w(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, w.data(), n);
    w.resize(size_t(n - 1));
    if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\", 0) == 0) return w;
    std::replace(w.begin(), w.end(), L'/', L'\\');
    if (w.size() > 2 && w[1] == L':' && w[2] == L'\\') return L"\\\\?\\" + w;
    return w;
}
#endif

}  // namespace

// The first context, made where the engine is loaded, for the first document.
FPDF_EXPORT void FPDF_InitLibrary(void) { giveBack(takeContext()); }

// The idle contexts; those of documents still open stay with them.
FPDF_EXPORT void FPDF_DestroyLibrary(void) {
    ContextPool& p = pool();
    std::lock_guard<std::mutex> l(p.m);
    for (fz_context* ctx : p.idle) fz_drop_context(ctx);
    p.idle.clear();
}

FPDF_EXPORT unsigned long FPDF_GetLastError(void) { return t_lastError; }

// Not part of the engine's interface: tells our reader that documents may be
// read on several threads at once, each document on one thread.
FPDF_EXPORT int TrawletPdfEngine_ThreadsAtOnce(void) { return 1; }

FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadDocument(FPDF_STRING file_path, FPDF_BYTESTRING password) {
    fz_context* ctx = takeContext();
    struct GiveBack {  // unless the document takes it
        fz_context*& ctx;
        ~GiveBack() { giveBack(ctx); }
    } giveBackUnlessTaken{ctx};
    if (!ctx) {
        t_lastError = FPDF_ERR_UNKNOWN;
        return nullptr;
    }
    if (!file_path) {
        t_lastError = FPDF_ERR_FILE;
        return nullptr;
    }
    // The engine tells a file it cannot open from one it cannot parse.
    std::vector<char> whole;
    // Reads the whole file when it is small, through the reader given; a file that
    // changes meanwhile is left to the engine's own reading.
    auto readWhole = [&whole](int64_t size, auto readSome) {
        if (size <= 0 || size > kWholeReadLimit) return;
        whole.resize(size_t(size) + 1);
        size_t got = 0;
        for (size_t n; got < whole.size() && (n = readSome(whole.data() + got, whole.size() - got)) > 0;) got += n;
        if (got == size_t(size)) whole.resize(got);
        else whole.clear();
    };
#ifdef _WIN32
    const std::wstring wide = widePath(file_path);
    HANDLE h = wide.empty()
                   ? INVALID_HANDLE_VALUE
                   : CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {  // a folder does not open without backup semantics
        t_lastError = FPDF_ERR_FILE;
        return nullptr;
    }
    LARGE_INTEGER size;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileSizeEx(h, &size))
        readWhole(int64_t(size.QuadPart), [h](char* to, size_t n) -> size_t {
            DWORD got = 0;
            return ReadFile(h, to, DWORD(std::min<size_t>(n, 1u << 30)), &got, nullptr) ? size_t(got) : 0;
        });
    CloseHandle(h);
#else
    int fd = ::open(file_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        t_lastError = FPDF_ERR_FILE;
        return nullptr;
    }
    struct stat st;
    bool regular = ::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode);
    if (regular && S_ISREG(st.st_mode))
        readWhole(int64_t(st.st_size), [fd](char* to, size_t n) -> size_t {
            const ssize_t got = ::read(fd, to, n);
            return got > 0 ? size_t(got) : 0;
        });
    ::close(fd);
    if (!regular) {
        t_lastError = FPDF_ERR_FILE;
        return nullptr;
    }
#endif

    fz_stream* stm = nullptr;
    pdf_document* doc = nullptr;
    unsigned long err = FPDF_ERR_SUCCESS;
    fz_var(err);
    fz_var(stm);
    fz_var(doc);
    fz_try(ctx) {
        if (!whole.empty()) {
            // Shared, not copied: the bytes go with the document and outlive its stream.
            fz_buffer* buf =
                fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(whole.data()), whole.size());
            fz_try(ctx) { stm = fz_open_buffer(ctx, buf); }
            fz_always(ctx) { fz_drop_buffer(ctx, buf); }
            fz_catch(ctx) { fz_rethrow(ctx); }
        } else {
#ifdef _WIN32
            stm = fz_open_file_w(ctx, wide.c_str());
#else
            stm = fz_open_file(ctx, file_path);
#endif
        }
        doc = pdf_open_document_with_stream(ctx, stm);
        // Asking whether it needs a password tries the empty one: a key derivation
        // per try, worth not repeating for every locked document of a search.
        const char* pw = password ? password : "";
        if (*pw ? pdf_needs_password(ctx, doc) && !pdf_authenticate_password(ctx, doc, pw) : needsPassword(ctx, doc))
            err = FPDF_ERR_PASSWORD;
    }
    fz_always(ctx) { fz_drop_stream(ctx, stm); }
    fz_catch(ctx) {
        const char* msg = fz_caught_message(ctx);
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) err = FPDF_ERR_UNKNOWN;
        else if (mentions(msg, "crypt") || mentions(msg, "security handler")) err = FPDF_ERR_SECURITY;
        else err = FPDF_ERR_FORMAT;
    }
    if (err != FPDF_ERR_SUCCESS) {
        if (doc) pdf_drop_document(ctx, doc);
        t_lastError = err;
        return nullptr;
    }
    t_lastError = FPDF_ERR_SUCCESS;
    auto* d = new fpdf_document_t__{doc, ctx, std::move(whole)};
    ctx = nullptr;
    return d;
}

FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document) {
    if (!document) return 0;
    fz_context* ctx = document->ctx;
    int n = 0;
    fz_var(n);
    fz_try(ctx) { n = pdf_count_pages(ctx, document->doc); }
    fz_catch(ctx) { n = 0; }
    return n < 0 ? 0 : n;
}

FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
    if (!document || page_index < 0) return nullptr;
    fz_context* ctx = document->ctx;
    pdf_page* page = nullptr;
    fz_var(page);
    fz_try(ctx) {
        if (page_index >= pdf_count_pages(ctx, document->doc)) fz_throw(ctx, FZ_ERROR_GENERIC, "no such page");
        // A page-tree leaf that is not a page dictionary is a failed page, not an empty one.
        pdf_obj* obj = pdf_lookup_page_obj(ctx, document->doc, page_index);
        if (!pdf_is_dict(ctx, obj)) fz_throw(ctx, FZ_ERROR_GENERIC, "page is not a dictionary");
        page = pdf_load_page(ctx, document->doc, page_index);
    }
    fz_catch(ctx) { page = nullptr; }
    return page ? new fpdf_page_t__{page, ctx} : nullptr;
}

FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page) {
    if (!page) return;
    fz_drop_page(page->ctx, &page->page->super);
    delete page;
}

FPDF_EXPORT FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page) {
    if (!page) return nullptr;
    fz_context* ctx = page->ctx;
    std::u16string chars;
    if (!pageText(ctx, &page->page->super, 0, chars)) return nullptr;
    auto* tp = new fpdf_textpage_t__;
    tp->chars = withoutAddedDoubleSpaces(ctx, &page->page->super, std::move(chars));
    return tp;
}

FPDF_EXPORT int FPDFText_CountChars(FPDF_TEXTPAGE text_page) {
    if (!text_page) return -1;
    return int(text_page->chars.size());
}

FPDF_EXPORT int FPDFText_GetText(FPDF_TEXTPAGE text_page, int start_index, int count, unsigned short* result) {
    if (!text_page || !result || start_index < 0) return 0;
    const std::u16string& s = text_page->chars;
    if (size_t(start_index) >= s.size()) return 0;
    size_t avail = s.size() - size_t(start_index);
    size_t n = count < 0 ? avail : std::min(avail, size_t(count));
    for (size_t i = 0; i < n; ++i) result[i] = s[size_t(start_index) + i];
    result[n] = 0;
    return int(n + 1);
}

FPDF_EXPORT void FPDFText_ClosePage(FPDF_TEXTPAGE text_page) { delete text_page; }

FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document) {
    if (!document) return;
    pdf_drop_document(document->ctx, document->doc);
    giveBack(document->ctx);
    delete document;
}

// Form filling: the text path needs none of it; these succeed and do nothing.
FPDF_EXPORT FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document, FPDF_FORMFILLINFO*) {
    return document ? &g_form : nullptr;
}
FPDF_EXPORT void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE) {}
FPDF_EXPORT void FORM_DoDocumentJSAction(FPDF_FORMHANDLE) {}
FPDF_EXPORT void FORM_DoDocumentOpenAction(FPDF_FORMHANDLE) {}
FPDF_EXPORT void FORM_DoDocumentAAction(FPDF_FORMHANDLE, int) {}
