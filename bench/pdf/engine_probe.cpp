// Compares the two candidate PDF engines on real files: how much of the text
// pdftotext finds each one gives back (words and non-blank characters, as
// multisets), and how long the whole-document text takes.
// usage: pdf_engine_probe <corpus-dir> [repeats]
#include <mupdf/fitz.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shared/utf_convert.h"

namespace fs = std::filesystem;

// Turns UTF-8 into code points so that characters, not bytes, are counted. The lead byte gives the
// length and the first bits, and each further byte adds six: E4 B8 AD goes 0x4, 0x138, 0x4E2D. A
// sequence cut off by the end of the string stops at the bound.
static std::u32string utf8To32(const std::string& s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        // Unsigned, because a signed char above 0x7F would be negative and pass for ASCII below.
        unsigned char b = s[i];
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len && i + k < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
        out += c;
        i += len;
    }
    return out;
}

static bool isBlank(char32_t c) { return c <= 32 || c == 0xA0 || c == 0x3000 || c == 0x0C; }

// Percentages of the reference text that were found again, from 0 to 100.
struct Coverage {
    double words, chars;
};

// Order is ignored, and text the engine adds beyond the reference costs nothing. For the reference
// "a a b" and the result "a b b", a counts min(2,1) and b min(1,2), so 2 of 3 words are found,
// 66.67%.
static Coverage coverage(const std::string& ref, const std::string& got) {
    auto bag = [](const std::u32string& s, std::map<std::u32string, long>& words, std::map<char32_t, long>& chars) {
        std::u32string w;
        for (char32_t c : s) {
            if (isBlank(c)) {
                if (!w.empty()) ++words[w], w.clear();
            } else {
                w += c;
                ++chars[c];
            }
        }
        // The last word has no blank after it to close it.
        if (!w.empty()) ++words[w];
    };
    std::map<std::u32string, long> rw, gw;
    std::map<char32_t, long> rc, gc;
    bag(utf8To32(ref), rw, rc);
    bag(utf8To32(got), gw, gc);
    long tw = 0, hw = 0, tc = 0, hc = 0;
    for (auto& [w, n] : rw) {
        tw += n;
        auto it = gw.find(w);
        if (it != gw.end()) hw += std::min(n, it->second);
    }
    for (auto& [c, n] : rc) {
        tc += n;
        auto it = gc.find(c);
        if (it != gc.end()) hc += std::min(n, it->second);
    }
    // An empty reference counts as fully covered, which also avoids dividing by zero.
    return {tw ? 100.0 * hw / tw : 100.0, tc ? 100.0 * hc / tc : 100.0};
}

static std::string mupdfText(const std::string& path) {
    std::string out;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    fz_document* doc = nullptr;
    // MuPDF reports errors by longjmp. As doc is assigned inside the try block, its value could be
    // lost in the jump without this, and the drop below would get a stale pointer.
    fz_var(doc);
    fz_try(ctx) {
        doc = fz_open_document(ctx, path.c_str());
        int n = fz_count_pages(ctx, doc);
        for (int i = 0; i < n; ++i) {
            fz_page* page = fz_load_page(ctx, doc, i);
            fz_stext_page* st = fz_new_stext_page_from_page(ctx, page, nullptr);
            for (fz_stext_block* b = st->first_block; b; b = b->next) {
                // Only text blocks hold lines in this union member; an image block read this way
                // would give garbage pointers.
                if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
                for (fz_stext_line* l = b->u.t.first_line; l; l = l->next) {
                    for (fz_stext_char* ch = l->first_char; ch; ch = ch->next) utf::appendUtf8(out, uint32_t(ch->c));
                    // Without a blank here the last word of a line would join the first of the
                    // next and both would count as missing.
                    out += "\r\n";
                }
            }
            fz_drop_stext_page(ctx, st);
            fz_drop_page(ctx, page);
        }
    }
    fz_always(ctx) { fz_drop_document(ctx, doc); }
    // Text gathered before the error is thrown away, so a file that fails on any page scores as if
    // nothing was read.
    fz_catch(ctx) { out.clear(); }
    fz_drop_context(ctx);
    return out;
}

// A file that cannot be opened or needs a password gives empty text. A page that cannot be created
// is skipped and the rest kept, unlike in mupdfText.
static std::string popplerText(const std::string& path) {
    std::string out;
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path));
    if (!doc || doc->is_locked()) return out;
    for (int i = 0; i < doc->pages(); ++i) {
        std::unique_ptr<poppler::page> p(doc->create_page(i));
        if (!p) continue;
        auto bytes = p->text().to_utf8();
        out.append(bytes.begin(), bytes.end());
        out += "\r\n";
    }
    return out;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus-dir> [repeats]\n", argv[0]);
        return 2;
    }
    fs::path corpus = argv[1];
    int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr);
    std::vector<fs::path> refs;
    for (auto& e : fs::directory_iterator(corpus / "reference" / "pdf")) refs.push_back(e.path());
    // Directory order is unspecified; sorting keeps the rows of two runs comparable.
    std::sort(refs.begin(), refs.end());
    std::printf("%-42s %8s %8s %8s %8s %9s %9s\n", "file", "mu-word%", "mu-char%", "pp-word%", "pp-char%", "mu-ms",
                "pp-ms");
    double muTotal = 0, ppTotal = 0;
    for (auto& ref : refs) {
        std::string name = ref.filename().string();
        // The PDF keeps its own extension inside the reference's name: "a.pdf.pdftotext.txt" less
        // 14 characters is "a.pdf".
        name = name.substr(0, name.size() - std::string(".pdftotext.txt").size());
        fs::path pdf = corpus / "pdf" / name;
        std::ifstream in(ref, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        // Gives the mean milliseconds per call and leaves the last call's text for scoring. Each
        // call opens the document afresh, so opening and closing are part of the time.
        auto time = [&](auto fn, std::string& text) {
            auto t0 = std::chrono::steady_clock::now();
            for (int r = 0; r < repeats; ++r) text = fn(pdf.string());
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / repeats;
        };
        std::string mu, pp;
        double muMs = time(mupdfText, mu), ppMs = time(popplerText, pp);
        muTotal += muMs;
        ppTotal += ppMs;
        auto cm = coverage(ss.str(), mu), cp = coverage(ss.str(), pp);
        std::printf("%-42s %8.2f %8.2f %8.2f %8.2f %9.1f %9.1f\n", name.c_str(), cm.words, cm.chars, cp.words, cp.chars,
                    muMs, ppMs);
    }
    // Sums of the per-file means, so the totals do not grow with the number of repeats.
    std::printf("%-42s %8s %8s %8s %8s %9.1f %9.1f\n", "total", "", "", "", "", muTotal, ppTotal);
}
