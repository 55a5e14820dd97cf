// Hits of a regular expression in the preview, on PCRE2 (16-bit code units).
#include "main/match/hit_index.h"

#include "main/match/pcre16.h"

#include <memory>
#include <unordered_map>

#include "main/text/text_util.h"

namespace trawlet {

namespace {

struct CodeDeleter {
    void operator()(pcre2_code* c) const { pcre2_code_free(c); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* m) const { pcre2_match_data_free(m); }
};

}  // namespace

HitIndex indexRegex(std::u16string_view pattern, std::u16string_view text, bool caseSensitive) {
    // The preview always finds "^"/"$" per line.
    uint32_t options = kUnicodeRegexOptions | PCRE2_MULTILINE;
    if (!caseSensitive) options |= PCRE2_CASELESS;
    std::unique_ptr<pcre2_code, CodeDeleter> code(compileRegex16(pattern, options));
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> md(pcre2_match_data_create_from_pattern(code.get(), nullptr));

    static const char16_t kEmpty[1] = {0};
    auto subject = reinterpret_cast<PCRE2_SPTR16>(text.empty() ? kEmpty : text.data());
    const size_t n = text.size();

    HitIndex idx;
    std::unordered_map<std::u16string, size_t> rowOf;  // upper-cased label -> row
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
        found = match(p, PCRE2_NOTEMPTY_ATSTART, ms, me);
        const bool crlf = text[p] == u'\r' && p + 1 < n && text[p + 1] == u'\n';
        if (found && crlf && ms == p + 1) found = match(p + 2, 0, ms, me);
    }
    return idx;
}

}  // namespace trawlet
