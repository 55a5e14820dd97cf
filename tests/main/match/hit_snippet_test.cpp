// The line of a found file's first hit, as its row shows it.
#include <gtest/gtest.h>

#include "main/match/hit_snippet.h"
#include "platform/platform.h"

using namespace trawlet;

TEST(HitSnippet, TheFirstHitsLineShortenedAroundIt) {
    // The hit is the first two characters after the blank. The expected snippet keeps 26 units
    // before it and 52 after it, 80 in all without the two ellipses.
    const std::u16string longLine = std::u16string(100, u'x') + u" 兵者，国之大事 " + std::u16string(100, u'y');
    struct Case {
        const char* what;
        std::u16string text, search;
        bool regex, caseSensitive;
        std::u16string snippet;
    };
    // The earliest hit in the text decides, not the first term: "beta" wins although "alpha" is
    // listed before it. A bad pattern gives an empty snippet here, where indexRegex would throw.
    const Case cases[] = {
        {"the hit's own line", u"first line\r\nsecond has the needle\r\nthird", u"needle", false, true,
         u"second has the needle"},
        {"the earliest of several terms", u"one beta\nalpha two\n", u"alpha,beta", false, true, u"one beta"},
        {"ignoring case", u"nothing\nA NEEDLE HERE\n", u"needle", false, false, u"A NEEDLE HERE"},
        {"case kept: no hit", u"A NEEDLE HERE\n", u"needle", false, true, u""},
        {"white space runs as one", u"a \t\t b  needle\tc", u"needle", false, true, u"a b needle c"},
        {"a regular expression", u"x\nid 1234 here\n", u"\\d{4}", true, true, u"id 1234 here"},
        {"a bad pattern", u"x(", u"(", true, true, u""},
        {"a long line cut around the hit", longLine, u"兵者", false, true,
         u"…" + std::u16string(25, u'x') + u" 兵者，国之大事 " + std::u16string(46, u'y') + u"…"},
        {"lone CR ends a line", u"before\rthe needle\rafter", u"needle", false, true, u"the needle"},
    };
    for (const Case& c : cases) EXPECT_EQ(hitSnippet(c.text, c.search, c.regex, c.caseSensitive), c.snippet) << c.what;
}

TEST(HitSnippet, NeverCutsASurrogatePair) {
    // 😀 is two code units; cuts fall on both sides of runs of them.
    std::u16string line;
    // Each side is 120 units of pairs, so pairs start at even offsets of the text, and a cut at an
    // odd offset within a run would split one.
    for (int i = 0; i < 60; ++i) line += u"😀";
    const std::u16string text = line + u"needle" + line;
    const std::u16string s = hitSnippet(text, u"needle", false, true, 21);
    // An empty snippet would pass the loop below without checking anything.
    ASSERT_FALSE(s.empty());
    EXPECT_NE(s.find(u"needle"), std::u16string::npos);
    for (size_t i = 0; i < s.size(); ++i) {
        // Both halves are tested because a bad cut at the end leaves a high surrogate without its
        // partner, and one at the start leaves a low one.
        const bool high = s[i] >= 0xD800 && s[i] <= 0xDBFF, low = s[i] >= 0xDC00 && s[i] <= 0xDFFF;
        if (high) {
            EXPECT_TRUE(i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) << i;
        }
        if (low) {
            EXPECT_TRUE(i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF) << i;
        }
    }
}
