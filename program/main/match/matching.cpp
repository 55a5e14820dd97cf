#include "main/match/matching.h"

#include <algorithm>
#include <functional>

#include "main/match/term_set.h"
#include "main/text/text_util.h"

namespace trawlet {

std::vector<std::u16string> splitTerms(std::u16string_view searchText) {
    return splitDelimited(searchText, u',', /*restIsOwnPiece=*/true);
}

// Horspool over UTF-16 with the skip table keyed on the low byte of a unit:
// units sharing a low byte take the smaller skip, so no occurrence is jumped over.
static bool containsTerm(std::u16string_view text, std::u16string_view term) {
    const size_t m = term.size(), n = text.size();
    if (m == 0 || m > n) return false;
    if (m == 1) return text.find(term[0]) != std::u16string_view::npos;
    size_t skip[256];
    for (auto& s : skip) s = m;
    for (size_t i = 0; i + 1 < m; ++i) skip[term[i] & 0xFF] = m - 1 - i;
    const char16_t last = term[m - 1];
    const char16_t* t = text.data();
    const char16_t* p = term.data();
    size_t pos = 0;
    while (pos + m <= n) {
        char16_t c = t[pos + m - 1];
        if (c == last && std::char_traits<char16_t>::compare(t + pos, p, m - 1) == 0) return true;
        pos += skip[c & 0xFF];
    }
    return false;
}

bool matchTerms(std::u16string_view text, std::u16string_view searchText, bool caseSensitive) {
    if (text.empty()) return false;
    auto terms = splitTerms(searchText);
    if (terms.size() >= 8) {
        // Many terms: one pass over the text instead of one per term.
        if (caseSensitive) return TermSet<char16_t>(std::move(terms)).foundIn(text);
        for (auto& t : terms) t = upcaseText(t);
        TermSet<char16_t> set(std::move(terms));
        return !set.empty() && set.foundIn(upcaseText(text));
    }
    if (caseSensitive) {
        for (const auto& t : terms)
            if (containsTerm(text, t)) return true;
        return false;
    }
    std::u16string upperText;  // made once, only when a non-empty term needs it
    for (const auto& t : terms) {
        if (t.empty()) continue;
        if (upperText.empty()) upperText = upcaseText(text);
        if (containsTerm(upperText, upcaseText(t))) return true;
    }
    return false;
}

}  // namespace trawlet
