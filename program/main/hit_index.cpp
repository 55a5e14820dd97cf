/*
 * Collects the hits of plain terms or of a regular expression in the preview's text and answers
 * which hit to go to next. splitPreviewLines and joinPreviewLines bring the text to CR LF line
 * ends, and hit offsets count into the string handed to indexTerms or indexRegex. Both return a
 * HitIndex with hits in ascending position and a count per label. The navigation functions keep no
 * state: they work on the hit list, caret or current number passed in, and the two caret searches
 * depend on that ascending order.
 */
#include "hit_index.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "text_util.h"

namespace trawlet {

// "a\r\n\rb" gives "a", "" and "b": the LF of a pair is skipped with its CR, while the lone CR
// after it ends an empty line.
std::vector<std::u16string> splitPreviewLines(std::u16string_view text) {
    std::vector<std::u16string> lines;
    size_t start = 0, i = 0;
    const size_t n = text.size();
    while (i < n) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.emplace_back(text.substr(start, i - start));
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n) lines.emplace_back(text.substr(start));
    return lines;
}

std::u16string joinPreviewLines(const std::vector<std::u16string>& lines, size_t first, size_t count) {
    std::u16string out;
    if (first >= lines.size()) return out;
    size_t last = count >= lines.size() - first ? lines.size() : first + count;
    size_t total = 0;
    for (size_t i = first; i < last; ++i) total += lines[i].size() + 2;
    out.reserve(total);
    for (size_t i = first; i < last; ++i) {
        out += lines[i];
        out += u"\r\n";
    }
    return out;
}

HitIndex indexTerms(std::u16string_view terms, std::u16string_view text, bool caseSensitive) {
    HitIndex idx;
    std::vector<std::u16string> list = splitTerms(terms);
    std::u16string upper;
    std::u16string_view subject = text;
    if (!caseSensitive) {
        upper = upcaseText(text);  // same length: offsets stay valid for the original
        subject = upper;
        for (auto& t : list) t = upcaseText(t);
    }
    for (const auto& t : list) {
        int32_t count = 0;
        // find reports an empty term at every position and p would never move on, so such a term
        // is not searched and only gets its row with count 0.
        if (!t.empty()) {
            size_t p = subject.find(t, 0);
            while (p != std::u16string_view::npos) {
                idx.hitList.push_back({int32_t(p), int32_t(t.size()), t});
                ++count;
                p = subject.find(t, p + t.size());
            }
        }
        idx.rows.push_back({t, count});
    }
    // Hits were gathered term by term. The stable sort keeps list order at equal positions: terms
    // ab and abc in "abcab" give ab at 0, abc at 0, ab at 3.
    std::stable_sort(idx.hitList.begin(), idx.hitList.end(),
                     [](const TsearchPos& a, const TsearchPos& b) { return a.pos < b.pos; });
    return idx;
}

namespace {

std::string pcreMessage(int code) {
    PCRE2_UCHAR16 buf[256];
    // A negative result, for an unknown code or a message too long for the buffer, leaves the
    // returned text empty.
    int n = pcre2_get_error_message(code, buf, 256);
    std::u16string msg;
    for (int i = 0; i < n && i < 256; ++i) msg += char16_t(buf[i]);
    return toU8(msg);
}

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

}  // namespace

HitIndex indexRegex(std::u16string_view pattern, std::u16string_view text, bool caseSensitive) {
    // PCRE2_MATCH_INVALID_UTF lets a text with unpaired surrogates be searched instead of ending
    // the match with an error.
    uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_MULTILINE;
    if (!caseSensitive) options |= PCRE2_CASELESS;
    int err = 0;
    PCRE2_SIZE errOffset = 0;
    pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(cctx, PCRE2_NEWLINE_ANYCRLF);  // the preview's lines end in CR LF
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR16>(pattern.data()), pattern.size(), options, &err, &errOffset, cctx));
    // Freed before the check below, so a rejected pattern does not leak it when RegexError is
    // thrown.
    pcre2_compile_context_free(cctx);
    if (!code) throw RegexError("正则表达式错误: " + pcreMessage(err));
    // The result can be ignored: without JIT code pcre2_match falls back to the interpreter.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create_from_pattern(code.get(), nullptr));

    // An empty view may hold a null pointer; this gives PCRE2 a real address while n stays 0.
    static const char16_t kEmpty[1] = {0};
    auto subject = reinterpret_cast<PCRE2_SPTR16>(text.empty() ? kEmpty : text.data());
    const size_t n = text.size();

    HitIndex idx;
    std::unordered_map<std::u16string, size_t> rowOf;  // upper-cased label -> row
    // from is taken by value, so the loop can pass me both as the start and as the place for the
    // new end. Without a match, ms and me keep their old values.
    auto match = [&](size_t from, uint32_t flags, size_t& ms, size_t& me) {
        int rc = pcre2_match(code.get(), subject, n, from, flags, md.get(), nullptr);
        if (rc == PCRE2_ERROR_NOMATCH) return false;
        if (rc < 0) throw RegexError("正则表达式匹配出错: " + pcreMessage(rc));
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        ms = ov[0];
        me = ov[1] >= ov[0] ? ov[1] : ov[0];  // \K may put the end before the start
        return true;
    };
    size_t ms = 0, me = 0;
    bool found = match(0, 0, ms, me);
    while (found) {
        std::u16string matched(text.substr(ms, me - ms));
        // A new key is given the index of the row about to be pushed, a known key leads back to
        // its row. The label keeps the spelling met first.
        auto [it, added] = rowOf.try_emplace(upcaseText(matched), idx.rows.size());
        if (added) idx.rows.push_back({matched, 1});
        else ++idx.rows[it->second].count;
        idx.hitList.push_back({int32_t(ms), int32_t(me - ms), std::move(matched)});
        if (me > ms) {
            found = match(me, 0, ms, me);
            continue;
        }
        // After an empty match at p: a non-empty match at p, else the next match
        // one character on, a CR LF pair counting as one character. The search
        // stays unanchored so the JIT code serves it (an anchored retry would run
        // the interpreter, which re-scans the subject for valid UTF every call).
        const size_t p = me;
        if (p >= n) break;
        // For a* in "baa" the first hit is empty at 0. This search may not be empty at 0, so it
        // moves on and finds "aa" at 1 to 3; the next one is empty at 3, where p equals n and the
        // loop ends.
        found = match(p, PCRE2_NOTEMPTY_ATSTART, ms, me);
        const bool crlf = text[p] == u'\r' && p + 1 < n && text[p + 1] == u'\n';
        // With a CR LF pair at p = 1, a hit starting at 2 would lie inside the line break, so it
        // is dropped and the search goes on from 3.
        if (found && crlf && ms == p + 1) found = match(p + 2, 0, ms, me);
    }
    return idx;
}

std::u16string countHeader(int32_t total) {
    return u"数量(" + decimalU16(total) + u")";
}

// Compared one character at a time: navigation walks many hits per step.
static bool sameText(std::u16string_view a, std::u16string_view b, bool caseSensitive) {
    if (a.size() != b.size()) return false;
    if (caseSensitive) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && upcaseChar(a[i]) != upcaseChar(b[i])) return false;
    return true;
}

int32_t hitOrdinal(const std::vector<TsearchPos>& hits, int32_t current, bool caseSensitive) {
    if (current < 0 || current >= int32_t(hits.size())) return 0;
    int32_t k = 0;
    for (int32_t i = 0; i <= current; ++i)
        if (sameText(hits[i].text, hits[current].text, caseSensitive)) ++k;
    return k;
}

int32_t firstHitAtOrAfter(const std::vector<TsearchPos>& hits, int32_t caret) {
    for (size_t i = 0; i < hits.size(); ++i)
        if (hits[i].pos >= caret) return int32_t(i);
    return -1;
}

int32_t lastHitBefore(const std::vector<TsearchPos>& hits, int32_t caret) {
    for (size_t i = hits.size(); i-- > 0;)
        if (hits[i].pos < caret) return int32_t(i);
    return -1;
}

// seen grows only on an equal text, so n counts within one label. It is at least 1 when compared,
// hence n below 1 gives -1.
int32_t nthHitWithText(const std::vector<TsearchPos>& hits, std::u16string_view label, int32_t n,
                       bool caseSensitive) {
    int32_t seen = 0;
    for (size_t i = 0; i < hits.size(); ++i)
        if (sameText(hits[i].text, label, caseSensitive) && ++seen == n) return int32_t(i);
    return -1;
}

int32_t countGridTarget(const std::vector<TsearchPos>& hits, std::u16string_view label, int32_t count,
                        int32_t current, bool onCurrentColumn, bool caseSensitive, int32_t& newCurrent) {
    if (count <= 0) return -1;
    int32_t target = 1;
    if (onCurrentColumn) {
        // With count 3, a current of 1 leads to hit 2 and a current of 3 wraps round to 1. A click
        // in another column goes to hit 1.
        target = current + 1;
        if (target > count) target = 1;
    }
    int32_t i = nthHitWithText(hits, label, target, caseSensitive);
    if (i >= 0) newCurrent = target;
    return i;
}

}  // namespace trawlet
