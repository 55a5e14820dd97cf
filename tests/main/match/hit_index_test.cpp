/*
 * Preview text is split into lines and joined again with CR LF, then indexed by terms or by a
 * regular expression. The index holds a list of hits in text order and rows of labels with counts,
 * and the navigation functions move through that list by caret offset or by label. Offsets count
 * UTF-16 units of the joined text, so indexing the text before the join would shift each hit that
 * follows a lone CR or LF.
 */
#include "main/match/hit_index.h"
#include "main/text/text_util.h"

#include <gtest/gtest.h>

using namespace trawlet;

namespace {

struct LinesCase {
    std::u16string text;
    std::vector<std::u16string> lines;
};

// A break ends a line rather than separating two, so "a\n\n" gives "a" and one empty line, with no
// third line after the last break.
TEST(PreviewLines, SplitAtEveryKindOfLineBreak) {
    const LinesCase cases[] = {
        {u"", {}},
        {u"a", {u"a"}},
        {u"a\r\n", {u"a"}},
        {u"\r\n", {u""}},
        {u"a\rb\nc\r\nd", {u"a", u"b", u"c", u"d"}},
        {u"a\n\n", {u"a", u""}},
        {u"a\n\rb", {u"a", u"", u"b"}},  // LF then CR: two breaks
    };
    for (const auto& c : cases) EXPECT_EQ(splitPreviewLines(c.text), c.lines) << testing::PrintToString(c.text.size());
}

TEST(PreviewLines, JoinPutsCrLfAfterEveryLine) {
    std::vector<std::u16string> lines = {u"a", u"", u"bc"};
    // The last line gets a CR LF too, so joining does not restore a text that had no final break.
    EXPECT_EQ(joinPreviewLines(lines), u"a\r\n\r\nbc\r\n");
    // The optional arguments are the first line and the number of lines; without the number, the
    // join runs to the last line, and a start past the end gives an empty text.
    EXPECT_EQ(joinPreviewLines(lines, 1, 1), u"\r\n");
    EXPECT_EQ(joinPreviewLines(lines, 2), u"bc\r\n");
    EXPECT_EQ(joinPreviewLines(lines, 5), u"");
}

TEST(TermIndex, TermsWithACommonBeginningHitAtTheSameOffset) {
    // Terms are searched independently, so a longer hit does not hide a shorter one: both start at
    // 1, and the rows keep the order of the terms.
    HitIndex idx = indexTerms(u"ab,abc", u"xabcx", true);
    ASSERT_EQ(idx.total(), 2);
    EXPECT_EQ(idx.hitList[0].pos, 1);
    EXPECT_EQ(idx.hitList[1].pos, 1);
    ASSERT_EQ(idx.rows.size(), 2u);
    EXPECT_EQ(idx.rows[0].label, u"ab");
    EXPECT_EQ(idx.rows[0].count, 1);
    EXPECT_EQ(idx.rows[1].label, u"abc");
    EXPECT_EQ(idx.rows[1].count, 1);
    EXPECT_EQ(countHeader(idx.total()), u"数量(2)");
}

TEST(TermIndex, EmptyTermKeepsItsRowWithNoHits) {
    // "a" is at 0 and 3 and "b" at 1. The empty term between the commas keeps its row, so row
    // numbers still correspond to the terms as typed.
    HitIndex idx = indexTerms(u"a,,b", u"ab a", true);
    ASSERT_EQ(idx.rows.size(), 3u);
    EXPECT_EQ(idx.rows[1].label, u"");
    EXPECT_EQ(idx.rows[1].count, 0);
    EXPECT_EQ(idx.rows[0].count, 2);
    EXPECT_EQ(idx.rows[2].count, 1);
    EXPECT_EQ(idx.total(), 3);
}

TEST(TermIndex, OccurrencesOfOneTermDoNotOverlapAndListIsSorted) {
    // After "aa" at 0 the search goes on at 2, not 1, giving 0 and 2. The hit of "b" at 4 comes
    // last although its term is first.
    HitIndex idx = indexTerms(u"b,aa", u"aaaab", true);
    ASSERT_EQ(idx.total(), 3);
    EXPECT_EQ(idx.hitList[0].pos, 0);
    EXPECT_EQ(idx.hitList[1].pos, 2);
    EXPECT_EQ(idx.hitList[2].pos, 4);
    EXPECT_EQ(idx.hitList[2].text, u"b");
}

TEST(TermIndex, CaseRules) {
    HitIndex off = indexTerms(u"abc,Straße", u"ABC abc Abc STRASSE straße", false);
    ASSERT_EQ(off.rows.size(), 2u);
    EXPECT_EQ(off.rows[0].label, u"ABC");  // labels upper-cased
    EXPECT_EQ(off.rows[0].count, 3);
    EXPECT_EQ(off.rows[1].count, 1);  // one-character casing: ß stays, so only straße
    // Ignoring case, a hit carries the upper-cased text and not the spelling found in the
    // document.
    for (const auto& h : off.hitList) EXPECT_TRUE(h.text == u"ABC" || h.text == off.rows[1].label);

    HitIndex on = indexTerms(u"abc", u"ABC abc Abc", true);
    ASSERT_EQ(on.total(), 1);
    EXPECT_EQ(on.hitList[0].pos, 4);
    EXPECT_EQ(on.rows[0].label, u"abc");
}

TEST(TermIndex, OffsetsAreUtf16UnitsOfTheShownText) {
    // The join turns the lone LF into CR LF: two Chinese characters take 0 and 1, the emoji 2 and
    // 3, "abc" 4 to 6, the break 7 and 8, and "ABC" moves from 8 to 9.
    std::u16string text = joinPreviewLines(splitPreviewLines(u"中文\U0001F600abc\nABC"));
    HitIndex idx = indexTerms(u"abc,\U0001F600", text, false);
    ASSERT_EQ(idx.total(), 3);
    for (const auto& h : idx.hitList) {
        std::u16string shown = text.substr(h.pos, h.len);
        EXPECT_EQ(upcaseText(shown), h.text);
    }
    EXPECT_EQ(idx.hitList[0].pos, 2);  // the emoji: two units
    EXPECT_EQ(idx.hitList[0].len, 2);
    EXPECT_EQ(idx.hitList[1].pos, 4);
    EXPECT_EQ(idx.hitList[2].pos, 9);  // after CR LF
}

TEST(TermIndex, EmptyTextGivesRowsWithZero) {
    HitIndex idx = indexTerms(u"a,b", u"", false);
    EXPECT_EQ(idx.total(), 0);
    ASSERT_EQ(idx.rows.size(), 2u);
    EXPECT_EQ(idx.rows[0].count + idx.rows[1].count, 0);
}

TEST(RegexIndex, DistinctMatchesCompareIgnoringCaseLabelFromFirstMatch) {
    // The pattern accepts both spellings by itself, so the flag changes nothing here: grouping
    // into rows ignores case even when matching does not.
    for (bool cs : {false, true}) {
        HitIndex idx = indexRegex(u"[Aa]bc", u"Abc x abc", cs);
        ASSERT_EQ(idx.rows.size(), 1u) << cs;
        EXPECT_EQ(idx.rows[0].label, u"Abc");
        EXPECT_EQ(idx.rows[0].count, 2);
        ASSERT_EQ(idx.total(), 2);
        EXPECT_EQ(idx.hitList[1].text, u"abc");  // matched text unchanged
        EXPECT_EQ(idx.hitList[1].pos, 6);
    }
    HitIndex off = indexRegex(u"abc", u"Abc abc", false);
    ASSERT_EQ(off.rows.size(), 1u);
    EXPECT_EQ(off.rows[0].label, u"Abc");
    EXPECT_EQ(off.rows[0].count, 2);
    HitIndex on = indexRegex(u"abc", u"Abc abc", true);
    EXPECT_EQ(on.total(), 1);
}

TEST(RegexIndex, EmptyMatchesAreEnumerated) {
    struct Case {
        std::u16string pattern, text;
        std::vector<std::pair<int, int>> hits;  // pos, len
    };
    // After an empty match the search moves on by one whole character, where CR LF and a surrogate
    // pair each count as one. For "a*" on "baa" that gives an empty match at 0, "aa" at 1 and an
    // empty match at the end, 3.
    const Case cases[] = {
        {u"x*", u"ab", {{0, 0}, {1, 0}, {2, 0}}},
        {u"x*", u"a\r\nb", {{0, 0}, {1, 0}, {3, 0}, {4, 0}}},  // none between CR and LF
        {u"x*|\n", u"a\r\nb", {{0, 0}, {1, 0}, {3, 0}, {4, 0}}},
        {u"a*", u"baa", {{0, 0}, {1, 2}, {3, 0}}},
        {u"^", u"a\r\nb\r\n", {{0, 0}, {3, 0}}},  // multi-line; CR LF is one break
        {u"$", u"a\r\nb\r\n", {{1, 0}, {4, 0}, {6, 0}}},
        {u".", u"\U0001F600a", {{0, 2}, {2, 1}}},
        {u"(?=\U0001F600)|b", u"\U0001F600b", {{0, 0}, {2, 1}}},
    };
    for (const auto& c : cases) {
        // Both settings must give the same hits, so anchors work per line and empty matches count
        // here even when case matters, unlike in matchRegex.
        for (bool cs : {false, true}) {
            HitIndex idx = indexRegex(c.pattern, c.text, cs);
            std::vector<std::pair<int, int>> got;
            for (const auto& h : idx.hitList) got.push_back({h.pos, h.len});
            EXPECT_EQ(got, c.hits) << testing::PrintToString(std::string(c.pattern.begin(), c.pattern.end()));
        }
    }
    // The three empty matches, at 0, 1 and 2, share one row whose label is empty.
    HitIndex idx = indexRegex(u"x*", u"ab", true);
    ASSERT_EQ(idx.rows.size(), 1u);
    EXPECT_EQ(idx.rows[0].label, u"");
    EXPECT_EQ(idx.rows[0].count, 3);
}

TEST(RegexIndex, ChineseAndLineAnchors) {
    std::u16string text = joinPreviewLines(splitPreviewLines(u"第一行 合同\r\n合同编号\n其他"));
    HitIndex idx = indexRegex(u"^合同", text, true);
    // The first line also contains the word, at 4, but not at its start; the second line begins at
    // 8, after six units and CR LF.
    ASSERT_EQ(idx.total(), 1);
    EXPECT_EQ(text.substr(idx.hitList[0].pos, idx.hitList[0].len), u"合同");
    EXPECT_EQ(idx.hitList[0].pos, 8);
}

// The preview takes the same Unicode classes as the search: every hit the search saw.
TEST(RegexIndex, UnicodeClassesAndBoundaries) {
    const std::u16string text = u"Er \u00E4ndert, wurde ge\u00E4ndert; Gr\u00F6\u00DFe \u5408\u540C";
    struct Case {
        const char16_t* pattern;
        std::vector<std::pair<int, int>> hits;  // pos, len
    };
    // The first pattern must skip "geändert", where the letter before ä leaves no boundary. The
    // last one takes the final two letters of each word, such as 7 and 8 of the word that starts
    // at 3.
    const Case cases[] = {
        {u"\\b\u00E4ndert\\b", {{3, 6}}},
        {u"Gr\\w\u00DFe", {{27, 5}}},
        {u"[[:alpha:]]{2}\\b", {{0, 2}, {7, 2}, {14, 2}, {23, 2}, {30, 2}, {33, 2}}},
    };
    for (const auto& c : cases) {
        HitIndex idx = indexRegex(c.pattern, text, true);
        std::vector<std::pair<int, int>> got;
        for (const auto& h : idx.hitList) got.push_back({h.pos, h.len});
        EXPECT_EQ(got, c.hits) << testing::PrintToString(std::u16string(c.pattern));
    }
}

TEST(RegexIndex, BadPatternThrows) {
    EXPECT_THROW(indexRegex(u"(ab", u"ab", false), RegexError);
    EXPECT_THROW(indexRegex(u"a\\", u"ab", true), RegexError);
}

TEST(HitNavigation, OrdinalCaretSearchAndCountGridTarget) {
    HitIndex idx = indexTerms(u"ab,c", u"ab c ab c ab", true);  // ab@0 c@3 ab@5 c@8 ab@10
    const auto& h = idx.hitList;
    ASSERT_EQ(h.size(), 5u);
    // List indexes start at 0 but ordinals at 1, counted among hits with the same text; 0 means
    // the index is outside the list.
    EXPECT_EQ(hitOrdinal(h, 0, true), 1);
    EXPECT_EQ(hitOrdinal(h, 3, true), 2);  // second "c"
    EXPECT_EQ(hitOrdinal(h, 4, true), 3);
    EXPECT_EQ(hitOrdinal(h, 9, true), 0);

    EXPECT_EQ(firstHitAtOrAfter(h, 0), 0);
    EXPECT_EQ(firstHitAtOrAfter(h, 4), 2);
    EXPECT_EQ(firstHitAtOrAfter(h, 5), 2);
    EXPECT_EQ(firstHitAtOrAfter(h, 11), -1);  // after the last hit: nothing, no wrap
    EXPECT_EQ(lastHitBefore(h, 0), -1);
    // The comparison is strict: the hit at 5 is itself left out, so the answer is index 1, the "c"
    // at 3.
    EXPECT_EQ(lastHitBefore(h, 5), 1);
    EXPECT_EQ(lastHitBefore(h, 100), 4);

    // Receives the new ordinal within the label, while the return value is the index in the whole
    // list.
    int32_t cur = -1;
    // "当前" column: from 3 of 3 back to the first hit of the label.
    EXPECT_EQ(countGridTarget(h, u"ab", 3, 3, true, true, cur), 0);
    EXPECT_EQ(cur, 1);
    // From 1 of 3 the next "ab" is the second, at list index 2 because a "c" lies between.
    EXPECT_EQ(countGridTarget(h, u"ab", 3, 1, true, true, cur), 2);
    EXPECT_EQ(cur, 2);
    // "文本"/"数量": always the first one.
    EXPECT_EQ(countGridTarget(h, u"c", 2, 1, false, true, cur), 1);
    EXPECT_EQ(cur, 1);
    // A label with a count of 0 has no target, so -1 comes back.
    EXPECT_EQ(countGridTarget(h, u"c", 0, 0, true, true, cur), -1);

    // The stored hit texts are "AB", so a lookup of "ab" finds them only when it ignores case too.
    HitIndex upper = indexTerms(u"ab", u"AB ab", false);
    EXPECT_EQ(hitOrdinal(upper.hitList, 1, false), 2);
    EXPECT_EQ(nthHitWithText(upper.hitList, u"ab", 2, false), 1);
    EXPECT_EQ(nthHitWithText(upper.hitList, u"ab", 1, true), -1);
}

}  // namespace
