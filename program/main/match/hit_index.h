// The hit index of the preview: every hit of the search text in the shown text,
// counted per label. Offsets and lengths are UTF-16 code units.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/match/matching.h"  // RegexError

namespace trawlet {

// One hit.
struct TsearchPos {
    int32_t pos = 0;
    int32_t len = 0;
    // Terms: the term as searched (upper-cased when case is ignored);
    // regular expression: the matched text as it stands in the text.
    std::u16string text;
};

// One row of the count grid.
struct HitCountRow {
    std::u16string label;
    int32_t count = 0;
};

struct HitIndex {
    std::vector<TsearchPos> hitList;  // ascending pos
    std::vector<HitCountRow> rows;    // terms in typed order / distinct matches in order of first appearance
    int32_t total() const { return int32_t(hitList.size()); }
};

// Lines split at CR LF, lone CR and lone LF; a final line break adds no empty line.
std::vector<std::u16string> splitPreviewLines(std::u16string_view text);
// Lines [first, first+count) each followed by CR LF: the text every hit offset refers to.
std::u16string joinPreviewLines(const std::vector<std::u16string>& lines, size_t first = 0,
                                size_t count = std::u16string::npos);

// Comma-separated plain terms: non-overlapping occurrences per term, empty terms count 0.
HitIndex indexTerms(std::u16string_view terms, std::u16string_view text, bool caseSensitive);
// One pattern, multi-line, caseless unless caseSensitive, empty matches included.
// Throws RegexError for a bad pattern.
HitIndex indexRegex(std::u16string_view pattern, std::u16string_view text, bool caseSensitive);

// "数量(" + total + ")"
std::u16string countHeader(int32_t total);

// Ordinal (from 1) of hit `current` among hits 0..current with the same text
// (upper-cased comparison unless caseSensitive); 0 when current is out of range.
int32_t hitOrdinal(const std::vector<TsearchPos>& hits, int32_t current, bool caseSensitive);
// Index of the first hit with pos >= caret, -1 when none.
int32_t firstHitAtOrAfter(const std::vector<TsearchPos>& hits, int32_t caret);
// Index of the last hit with pos < caret, -1 when none.
int32_t lastHitBefore(const std::vector<TsearchPos>& hits, int32_t caret);
// Index of the n-th (from 1) hit whose text equals label (both upper-cased unless
// caseSensitive); -1 when there are fewer.
int32_t nthHitWithText(const std::vector<TsearchPos>& hits, std::u16string_view label, int32_t n, bool caseSensitive);
// Double-click in the count grid: the hit to land on and the new "当前" value.
// onCurrentColumn: the clicked column is the "当前" one. Returns -1 when nothing to do.
int32_t countGridTarget(const std::vector<TsearchPos>& hits, std::u16string_view label, int32_t count, int32_t current,
                        bool onCurrentColumn, bool caseSensitive, int32_t& newCurrent);

}  // namespace trawlet
