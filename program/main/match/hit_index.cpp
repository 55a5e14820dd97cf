/*
 * Builds the hit list and the per-term counts for comma-separated terms, and finds hits by caret,
 * by text or by a click in the count grid. indexRegex in hit_index_regex.cpp fills the same
 * HitIndex, so the navigation here serves both. It reads the list as passed and changes nothing
 * but newCurrent.
 */
#include "main/match/hit_index.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "main/text/text_util.h"

namespace trawlet {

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
    // Comparing with the lines left avoids first + count, which would wrap round for the default
    // count of npos.
    size_t last = count >= lines.size() - first ? lines.size() : first + count;
    size_t total = 0;
    for (size_t i = first; i < last; ++i) total += lines[i].size() + 2;
    out.reserve(total);
    for (size_t i = first; i < last; ++i) {
        out += lines[i];
        // The last line gets its CR LF too, so "a\nb" split and joined becomes "a\r\nb\r\n".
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
        if (!t.empty()) {
            size_t p = subject.find(t, 0);
            while (p != std::u16string_view::npos) {
                idx.hitList.push_back({int32_t(p), int32_t(t.size()), t});
                ++count;
                // Going on behind the whole hit keeps hits of one term from overlapping: "aa" in
                // "aaaa" is found at 0 and 2.
                p = subject.find(t, p + t.size());
            }
        }
        idx.rows.push_back({t, count});
    }
    // Without sorting, the hits would stand grouped by term, and the caret searches below would
    // stop at the wrong one.
    std::stable_sort(idx.hitList.begin(), idx.hitList.end(),
                     [](const TsearchPos& a, const TsearchPos& b) { return a.pos < b.pos; });
    return idx;
}

std::u16string countHeader(int32_t total) { return u"数量(" + decimalU16(total) + u")"; }

// Compared one character at a time: navigation walks many hits per step.
static bool sameText(std::u16string_view a, std::u16string_view b, bool caseSensitive) {
    // Characters are compared one to one, so texts of different length cannot be equal in either
    // mode.
    if (a.size() != b.size()) return false;
    if (caseSensitive) return a == b;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && upcaseChar(a[i]) != upcaseChar(b[i])) return false;
    return true;
}

// With hits a, b, A and current 2, the result is 2 when case is ignored and 1 when it counts.
int32_t hitOrdinal(const std::vector<TsearchPos>& hits, int32_t current, bool caseSensitive) {
    if (current < 0 || current >= int32_t(hits.size())) return 0;
    int32_t k = 0;
    for (int32_t i = 0; i <= current; ++i)
        if (sameText(hits[i].text, hits[current].text, caseSensitive)) ++k;
    return k;
}

// A hit that starts right at the caret is found here but not by lastHitBefore, so stepping back
// from a hit's start does not return the same hit.
int32_t firstHitAtOrAfter(const std::vector<TsearchPos>& hits, int32_t caret) {
    for (size_t i = 0; i < hits.size(); ++i)
        if (hits[i].pos >= caret) return int32_t(i);
    return -1;
}

int32_t lastHitBefore(const std::vector<TsearchPos>& hits, int32_t caret) {
    // The test takes i before the decrement, so index 0 is still visited and an empty list ends at
    // once, although size_t cannot go below 0.
    for (size_t i = hits.size(); i-- > 0;)
        if (hits[i].pos < caret) return int32_t(i);
    return -1;
}

int32_t nthHitWithText(const std::vector<TsearchPos>& hits, std::u16string_view label, int32_t n, bool caseSensitive) {
    int32_t seen = 0;
    for (size_t i = 0; i < hits.size(); ++i)
        if (sameText(hits[i].text, label, caseSensitive) && ++seen == n) return int32_t(i);
    return -1;
}

int32_t countGridTarget(const std::vector<TsearchPos>& hits, std::u16string_view label, int32_t count, int32_t current,
                        bool onCurrentColumn, bool caseSensitive, int32_t& newCurrent) {
    if (count <= 0) return -1;
    int32_t target = 1;
    if (onCurrentColumn) {
        target = current + 1;
        if (target > count) target = 1;
    }
    int32_t i = nthHitWithText(hits, label, target, caseSensitive);
    // newCurrent changes only when a hit was found, so after -1 the caller's number still stands.
    if (i >= 0) newCurrent = target;
    return i;
}

}  // namespace trawlet
