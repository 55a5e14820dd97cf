/*
 * Finds where a search first hits a text and cuts a one-line excerpt around that place. The
 * position comes first, from the regular expression or from the earliest of the terms; then the
 * bounds of the line it starts in, then a window of at most `width` units inside that line, and
 * last a copy that folds white space. The marks for cut ends come on top of the width, so the
 * result can reach width + 2 units.
 */
#include "main/match/hit_snippet.h"

#include <algorithm>

#include "main/match/matching.h"
#include "main/text/text_util.h"

namespace trawlet {

namespace {

bool firstHit(std::u16string_view text, std::u16string_view searchText, bool regex, bool caseSensitive, size_t& pos,
              size_t& len) {
    if (regex) {
        try {
            Regex re(searchText, caseSensitive);
            return re.find(text, 0, pos, len);
        } catch (const RegexError&) {
            // An engine error while matching ends here too and counts as no hit.
            return false;
        }
    }
    std::u16string upper;
    std::u16string_view subject = text;
    if (!caseSensitive) {
        upper = upcaseText(text);  // same length: its offsets are the text's
        subject = upper;
    }
    bool found = false;
    for (std::u16string term : splitTerms(searchText)) {
        if (term.empty()) continue;
        if (!caseSensitive) term = upcaseText(term);
        // Only the part before the best hit so far can hold an earlier one.
        const size_t limit = found ? std::min(subject.size(), pos + term.size() - 1) : subject.size();
        const size_t at = subject.substr(0, limit).find(term);
        // For "cat,the" in "the cat", "cat" sets pos to 4; "the" is then sought in the first 4 + 3
        // - 1 = 6 units and moves pos to 0. Terms that start at the same place leave the one
        // listed first.
        if (at != std::u16string_view::npos && (!found || at < pos)) {
            pos = at;
            len = term.size();
            found = true;
        }
    }
    return found;
}

bool isBreak(char16_t c) { return c == u'\r' || c == u'\n'; }
bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\f' || c == u'\v' || c == 0x3000 || c == 0xA0; }

}  // namespace

std::u16string hitSnippet(std::u16string_view text, std::u16string_view searchText, bool regex, bool caseSensitive,
                          size_t width) {
    size_t pos = 0, len = 0;
    if (width < 8 || !firstHit(text, searchText, regex, caseSensitive, pos, len)) return {};
    size_t lineStart = pos, lineEnd = pos;
    while (lineStart > 0 && !isBreak(text[lineStart - 1])) --lineStart;
    while (lineEnd < text.size() && !isBreak(text[lineEnd])) ++lineEnd;
    // A third of the width before the hit, the rest after it; a short line whole.
    size_t begin = lineStart, end = lineEnd;
    if (end - begin > width) {
        // With width 80 in a line of 200 units, a hit at 100 gives 74 to 154. A hit at 190 gives
        // 164 to 200, only 36 units, so the next step pulls begin back to 120.
        begin = pos > lineStart + width / 3 ? pos - width / 3 : lineStart;
        end = std::min(lineEnd, begin + width);
        if (end - begin < width) begin = end > lineStart + width ? end - width : lineStart;
    }
    // Never half a surrogate pair at a cut.
    if (begin > lineStart && begin < text.size() && text[begin] >= 0xDC00 && text[begin] <= 0xDFFF) ++begin;
    if (end < lineEnd && end > begin && text[end - 1] >= 0xD800 && text[end - 1] <= 0xDBFF) --end;
    std::u16string out;
    out.reserve(end - begin + 2);
    if (begin > lineStart) out += u'…';
    bool space = false;
    for (size_t i = begin; i < end; ++i) {
        const char16_t c = text[i];
        if (isSpace(c) || c < 0x20) {
            space = true;
            continue;
        }
        // The space is written only once a visible character follows, so white space at either end
        // of the window is dropped.
        if (space && !out.empty() && out.back() != u'…') out += u' ';
        space = false;
        out += c;
    }
    if (end < lineEnd) out += u'…';
    return out;
}

}  // namespace trawlet
