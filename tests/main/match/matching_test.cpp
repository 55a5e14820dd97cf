#include <gtest/gtest.h>

#include "main/match/matching.h"

using namespace trawlet;

TEST(SplitTerms, QuotingAndEmptyPieces) {
    struct Case {
        std::u16string text;
        std::vector<std::u16string> terms;
    };
    const Case cases[] = {
        {u"a,b", {u"a", u"b"}},
        {u"a, b", {u"a", u" b"}},
        {u"a,", {u"a", u""}},
        {u",,a", {u"", u"", u"a"}},
        {u"\"a,b\"", {u"a,b"}},
        {u"\"a\"\"b\",c", {u"a\"b", u"c"}},
        {u"\"a,b", {u"a,b"}},               // no closing quote: to the end
        {u"\"a\"x,c", {u"a", u"x", u"c"}},  // text after the closing quote is its own term
    };
    for (const auto& c : cases) EXPECT_EQ(splitTerms(c.text), c.terms);
}

TEST(MatchTerms, Table) {
    struct Case {
        const char16_t* text;
        const char16_t* search;
        bool caseSensitive;
        bool expected;
    };
    const Case cases[] = {
        {u"xx B yy", u"A,B", true, true},
        {u"xxByy", u"A, B", true, false},  // the second term has a leading blank
        {u"xx B", u"A, B", true, true},
        {u"nothing", u"A,", true, false},  // the empty term matches nothing
        {u"", u"x", false, false},
        {u"say a,b here", u"\"a,b\"", true, true},
        {u"say a here", u"\"a,b\"", true, false},
        {u"WORD", u"Word", false, true},
        {u"word", u"Word", false, true},
        {u"WORD", u"Word", true, false},
        {u"word", u"Word", true, false},
        {u"ПРИВЕТ мир", u"привет", false, true},
        {u"全角文字测试", u"文字", true, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchTerms(c.text, c.search, c.caseSensitive), c.expected) << std::string(c.search, c.search + 1);
}

// Long lists of terms take another way through the text: the same answers.
TEST(MatchTerms, ManyTerms) {
    const std::u16string filler = u"a1,b2,c3,d4,e5,f6,g7,h8,i9,";  // none of these occur below
    struct Case {
        const char16_t* text;
        std::u16string search;
        bool caseSensitive;
        bool expected;
    };
    const Case cases[] = {
        {u"xx B yy", filler + u"A,B", true, true},
        {u"xxByy", filler + u"A, B", true, false},
        {u"nothing", filler + u"A,", true, false},  // the empty term matches nothing
        {u"nothing", filler + u",,,", false, false},
        {u"ends with q", filler + u"q", true, true},      // one unit, the last one
        {u"abcabd", filler + u"abcabe,abd", true, true},  // a shared start, the second fits
        {u"abcab", filler + u"abcabe", true, false},      // runs past the end
        {u"WORD", filler + u"Word", false, true},
        {u"WORD", filler + u"Word", true, false},
        {u"ПРИВЕТ мир", filler + u"привет", false, true},
        {u"straße", filler + u"STRASSE", false, false},  // one unit to one unit only
        {u"全角文字测试", filler + u"文字", true, true},
        {u"x\U0001F600y", filler + u"\U0001F600", true, true},  // a surrogate pair
        {u"x\U0001F600y", filler + u"\U0001F601", true, false},
        {u"A1", u"\"a1\",b2,c3,d4,e5,f6,g7,h8,i9,j0", false, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchTerms(c.text, c.search, c.caseSensitive), c.expected) << std::string(c.text, c.text + 2);
}

TEST(MatchRegex, OptionsFollowCaseSetting) {
    const std::u16string text = u"first line\r\nWord second\r\n";
    EXPECT_TRUE(matchRegex(text, u"^Word", false));  // multi-line when case is ignored
    EXPECT_FALSE(matchRegex(text, u"^Word", true));
    EXPECT_TRUE(matchRegex(u"Word at start", u"^Word", true));
    EXPECT_TRUE(matchRegex(text, u"second$", false));  // $ before CR LF
    EXPECT_FALSE(matchRegex(u"abc", u"x*", true));     // only empty matches: not counted
    EXPECT_TRUE(matchRegex(u"abc", u"x*", false));
    EXPECT_TRUE(matchRegex(u"", u"x*", false));
    EXPECT_TRUE(matchRegex(u"WORD", u"word", false));
    EXPECT_FALSE(matchRegex(u"WORD", u"word", true));
    EXPECT_TRUE(matchRegex(u"价格 123 元", u"\\d+\\s*元", true));
    EXPECT_FALSE(matchRegex(u"a b", u"a.b\\w", true));
    EXPECT_TRUE(matchRegex(u"a b", u"a b", true));  // white space in the pattern is significant
}

// Classes and word boundaries know the letters and digits of every script.
TEST(MatchRegex, ClassesAreUnicode) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool expected;
    };
    const Case cases[] = {
        {u"Er \u00E4ndert es", u"\\b\u00E4ndert\\b", true},
        {u"wurde ge\u00E4ndert", u"\\b\u00E4ndert\\b", false},  // inside a word: no boundary
        {u"Gr\u00F6\u00DFe", u"Gr\\w\u00DFe", true},
        {u"\u5408\u540C", u"^[[:alpha:]]+$", true},                    // 合同
        {u"\u041F\u0440\u0438\u0432\u0435\u0442", u"^\\w{6}$", true},  // Привет
        {u"\u0661\u0662", u"^\\d\\d$", true},                          // Arabic-Indic digits
        {u"\u5408\u540C", u"\\W", false},
        {u"a\u00A0b", u"a\\sb", true},  // no-break space
    };
    for (const auto& c : cases)
        for (bool cs : {true, false})
            EXPECT_EQ(matchRegex(c.text, c.pattern, cs), c.expected)
                << testing::PrintToString(std::u16string(c.pattern)) << " cs=" << cs;
}

TEST(MatchRegex, InvalidUtf16SubjectStillSearched) {
    std::u16string text = u"abc";
    text += char16_t(0xD800);  // lone surrogate from a damaged file
    text += u"needle";
    EXPECT_TRUE(matchRegex(text, u"needle", true));
}

TEST(CheckRegex, CompilesOrNot) {
    EXPECT_FALSE(checkRegex(u"("));
    EXPECT_TRUE(checkRegex(u"b+"));
    EXPECT_FALSE(checkRegex(u"[a-"));
    EXPECT_TRUE(checkRegex(u"(?i)abc|d{2,3}"));
}

TEST(MatchRegex, EngineLimitIsAnError) {
    // Catastrophic backtracking reaches the engine's match limit: an error, not "no match".
    std::u16string text(60, u'a');
    text += u'!';
    EXPECT_THROW(matchRegex(text, u"^(a|aa)+$", true), RegexError);
}
