// The regular-expression half of the matching, on PCRE2 (16-bit code units).
#include "main/match/matching.h"

#include <memory>

#include "main/match/pcre16.h"

#include "main/text/text_util.h"

namespace trawlet {

// A negative result from PCRE2 skips the loop, so the message is then empty.
std::string pcreMessage(int code) {
    PCRE2_UCHAR16 buf[256];
    int n = pcre2_get_error_message(code, buf, 256);
    std::u16string msg;
    for (int i = 0; i < n && i < 256; ++i) msg += char16_t(buf[i]);
    return toU8(msg);
}

// The caller owns the returned code and must release it with pcre2_code_free. The context serves
// only the compile call and is freed before the result is tested, so a throw leaks nothing.
pcre2_code* compileRegex16(std::u16string_view pattern, uint32_t options, uint32_t jitOptions) {
    int err = 0;
    PCRE2_SIZE offset = 0;
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    // Lets "b$" match per line in "ab\r\ncd": the CR already ends the line, where an LF-only rule
    // would see a CR after the "b".
    pcre2_set_newline(cctx, PCRE2_NEWLINE_ANYCRLF);
    auto* code =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR16>(pattern.data()), pattern.size(), options, &err, &offset, cctx);
    pcre2_compile_context_free(cctx);
    // The three-argument constructor sets `compiling`, by which regexProblem knows that the offset
    // is meaningful.
    if (!code) throw RegexError("正则表达式错误: " + pcreMessage(err), pcreMessage(err), size_t(offset));
    pcre2_jit_compile(code, jitOptions);  // falls back to the interpreter when JIT is unavailable
    return code;
}

Regex::Regex(std::u16string_view pattern, bool caseSensitive) : caseSensitive_(caseSensitive) {
    auto* code = compileRegex16(pattern, searchRegexOptions(caseSensitive));
    code_ = code;
    // Sized for the pattern's groups and reused by each find. As find writes into it although
    // const, one Regex must not be used by two threads at once.
    matchData_ = pcre2_match_data_create_from_pattern(code, nullptr);
}

Regex::~Regex() {
    pcre2_match_data_free(static_cast<pcre2_match_data*>(matchData_));
    pcre2_code_free(static_cast<pcre2_code*>(code_));
}

bool Regex::find(std::u16string_view text, size_t start, size_t& matchStart, size_t& matchLength) const {
    // A start equal to the size is still valid, as an empty match can sit at the end.
    if (start > text.size()) return false;
    auto* md = static_cast<pcre2_match_data*>(matchData_);
    // "a*" on "bbb" finds nothing when case matters, but an empty match at 0 when it is ignored;
    // emptyMatchesCount reports this same difference.
    uint32_t opts = caseSensitive_ ? PCRE2_NOTEMPTY : 0;
    // An empty text has no storage guarantee; PCRE2 wants a valid pointer.
    static const char16_t kEmpty[1] = {0};
    auto subject = reinterpret_cast<PCRE2_SPTR16>(text.empty() ? kEmpty : text.data());
    int rc = pcre2_match(static_cast<pcre2_code*>(code_), subject, text.size(), start, opts, md, nullptr);
    if (rc == PCRE2_ERROR_NOMATCH) return false;
    if (rc < 0) throw RegexError("正则表达式匹配出错: " + pcreMessage(rc));
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    matchStart = ov[0];
    // \K in a lookahead can put the start after the end; the subtraction would then wrap around.
    matchLength = ov[1] >= ov[0] ? ov[1] - ov[0] : 0;
    return true;
}

bool matchRegex(std::u16string_view text, std::u16string_view pattern, bool caseSensitive) {
    // A run tests one pattern against many texts: each thread keeps the last
    // compiled one instead of compiling (and JIT-compiling) it per text.
    struct Last {
        std::u16string pattern;
        bool caseSensitive = true;
        std::unique_ptr<Regex> re;
    };
    thread_local Last last;
    if (!last.re || last.caseSensitive != caseSensitive || last.pattern != pattern) {
        // Dropped before compiling, and the key is stored only afterwards: if the constructor
        // throws, `re` stays null and the next call compiles again instead of using a stale
        // pattern.
        last.re.reset();
        last.re = std::make_unique<Regex>(pattern, caseSensitive);
        last.pattern.assign(pattern);
        last.caseSensitive = caseSensitive;
    }
    size_t s, l;
    return last.re->find(text, 0, s, l);
}

bool checkRegex(std::u16string_view pattern) {
    try {
        Regex re(pattern, true);
        size_t s, l;
        // The result is ignored, since finding nothing is fine; the trial run is there to bring
        // out errors that show only when matching.
        re.find(u"aaaaaaaaaa", 0, s, l);
        return true;
    } catch (const RegexError&) {
        return false;
    }
}

// Makes the same trial as checkRegex, so the two must change together to keep agreeing.
std::u16string regexProblem(std::u16string_view pattern) {
    try {
        Regex re(pattern, true);
        size_t s, l;
        re.find(u"aaaaaaaaaa", 0, s, l);
        return {};
    } catch (const RegexError& e) {
        if (!e.compiling) return toU16(e.what());
        // Characters, not code units, before the point where PCRE2 stopped.
        size_t chars = 0;
        // Skipping low surrogates counts a pair once: with an offset of 3 after one pair and a
        // "(", chars is 2.
        for (size_t i = 0; i < e.offset && i < pattern.size(); ++i)
            if (!(pattern[i] >= 0xDC00 && pattern[i] <= 0xDFFF)) ++chars;
        return toU16(e.reason) + (chars == 0 ? std::u16string(u"（在开头）")
                                             : u"（在第 " + decimalU16(int64_t(chars)) + u" 个字符之后）");
    }
}

}  // namespace trawlet
