/*
 * Checks the helpers that turn typed text into search terms, paths, name patterns, sizes and
 * dates, and those that write sizes, times and dates for display. They are called directly with
 * fixed values, and some results are fed on: split paths go to the folder check, and formatted
 * dates are parsed back. The tests share the LANG variable of the process. A thread reads it when
 * it first handles a date and keeps the formats, so LANG has to be set before that, and trying
 * another locale takes a new thread.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "main/text/locale_format.h"
#include "platform/platform.h"
#include "main/run/run_controller.h"
#include "main/run/search_run.h"
#include "main/text/text_util.h"

using namespace trawlet;

TEST(RunInput, SearchTextNormalised) {
    EXPECT_EQ(normaliseSearchText(u" a\uFF0Cb "), u"a,b");
    EXPECT_EQ(normaliseSearchText(u"\t\r\n x \u3000"), u"x \u3000");  // only codes <= 32 are trimmed
}

TEST(RunInput, SplitPathsAndMissingFolders) {
    EXPECT_EQ(splitPaths(u"/a;/b"), (std::vector<std::u16string>{u"/a", u"/b"}));
    // A separator at either end yields an empty piece, which is kept so that the folder check can
    // refuse it.
    EXPECT_EQ(splitPaths(u"/a;"), (std::vector<std::u16string>{u"/a", u""}));
    EXPECT_EQ(splitPaths(u";/a"), (std::vector<std::u16string>{u"", u"/a"}));
    // Quotes protect a ";" inside a name, and a doubled quote within them stands for one quote
    // character.
    EXPECT_EQ(splitPaths(u"\"/a;b\";/c"), (std::vector<std::u16string>{u"/a;b", u"/c"}));
    EXPECT_EQ(splitPaths(u"\"/a\"\"q\""), (std::vector<std::u16string>{u"/a\"q"}));
    const std::u16string tmp = platform::fromNative(std::filesystem::temp_directory_path().string());
    EXPECT_FALSE(firstMissingFolder({tmp}).has_value());
    // The pieces are the temporary folder and an empty string. The empty one counts as missing, so
    // the optional holds a value that is itself empty and the message ends after its line break.
    auto missing = firstMissingFolder(splitPaths(tmp + u";"));
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(std::u16string(kMsgNoFolder) + *missing, u"目录不存在！\r\n");
}

// A star is added at each end unless a slash there ties the name to that end; with both slashes
// the name must match whole. An empty name gives a single star, and a star typed at the end is not
// doubled.
TEST(RunInput, NamePatternAndForbiddenCharacters) {
    EXPECT_EQ(buildNamePattern(u"W"), u"*W*");
    EXPECT_EQ(buildNamePattern(u"/W"), u"W*");
    EXPECT_EQ(buildNamePattern(u"W/"), u"*W");
    EXPECT_EQ(buildNamePattern(u"/W/"), u"W");
    EXPECT_EQ(buildNamePattern(u""), u"*");
    EXPECT_EQ(buildNamePattern(u"a?b*"), u"*a?b*");
    for (auto bad : {u"a|b", u"a:b", u"a\"b", u"a<b", u"a>b", u"a\\b"}) EXPECT_TRUE(hasForbiddenNameChar(bad));
    EXPECT_FALSE(hasForbiddenNameChar(u"a?b*c"));
    EXPECT_EQ(std::u16string(kMsgBadFileName), u"文件名中不能包含“ \\:\"<>| ”字符");
}

TEST(RunInput, SizesAndElapsedTimes) {
    setenv("LANG", "zh_CN.UTF-8", 1);
    EXPECT_EQ(sizeText(0), u"0B");
    EXPECT_EQ(sizeText(1023), u"1023B");
    // From 1024 up the size is divided and shown with two decimals: 1536 / 1024 = 1.50. Smaller
    // sizes stay whole bytes.
    EXPECT_EQ(sizeText(1536), u"1.50KB");
    EXPECT_EQ(sizeText(1048576), u"1.00MB");
    EXPECT_EQ(sizeText(1073741824ull * 3), u"3.00GB");
    EXPECT_EQ(parseSizeText(u"1.50KB"), 1536);
    EXPECT_EQ(parseSizeText(u"2.00MB"), 2097152);
    EXPECT_EQ(parseSizeText(u"77B"), 77);
    EXPECT_EQ(parseSizeText(u"1.00GB"), 1073741824);
    // Unreadable text gives 0, even with a valid unit behind it, so the result cannot be told from
    // a real size of zero.
    EXPECT_EQ(parseSizeText(u"junk"), 0);
    EXPECT_EQ(parseSizeText(u"xKB"), 0);
    EXPECT_EQ(formatElapsed(1499), u"00:00:01");
    // Halves go to the even second: 2.5 becomes 2 while 3.5 becomes 4. Hours are not wrapped into
    // days, as the last check shows.
    EXPECT_EQ(formatElapsed(2500), u"00:00:02");
    EXPECT_EQ(formatElapsed(3500), u"00:00:04");
    EXPECT_EQ(formatElapsed(100u * 3600u * 1000u), u"100:00:00");
}

TEST(RunInput, DateTimesRoundTrip) {
    setenv("LANG", "zh_CN.UTF-8", 1);  // read when this thread first formats
    DateTime noon = encodeDateTime(2024, 3, 9, 13, 5, 7);
    DateTime midnight = encodeDateTime(2024, 3, 9);
    std::u16string a = formatDateTime(noon), b = formatDateTime(midnight);
    EXPECT_NE(a.find(u"2024"), std::u16string::npos);
    EXPECT_NE(a.find(u"13:05:07"), std::u16string::npos);
    EXPECT_EQ(b.find(u':'), std::u16string::npos);  // time left out at midnight
    DateTime back;
    ASSERT_TRUE(parseDateTime(a, back));
    // The values are fractions of days, so 1e-8 is a tolerance of just under a millisecond.
    EXPECT_NEAR(back, noon, 1e-8);
    ASSERT_TRUE(parseDateTime(b, back));
    EXPECT_NEAR(back, midnight, 1e-8);
    ASSERT_TRUE(parseDateTime(u"2024-03-09 13:05", back));
    EXPECT_NEAR(back, encodeDateTime(2024, 3, 9, 13, 5), 1e-8);
    EXPECT_FALSE(parseDateTime(u"not a date", back));
    EXPECT_DOUBLE_EQ(encodeDateTime(1899, 12, 30), 0.0);
}

// Dates the calendar lacks are no dates, in ISO form and in the locale's own;
// whether a time of day was given decides how an end date is taken.
TEST(RunInput, DatesTheCalendarLacksAreRefused) {
    struct Case {
        const char* locale;
        const char16_t* text;
        bool ok;
        bool hasTime;
    };
    // 1900 was no leap year but 2000 was, which tells the full century rule from a plain division
    // by four. A bad time of day refuses the whole text, even when its date is valid.
    const Case cases[] = {
        {"zh_CN.UTF-8", u"2024-02-30", false, false},        {"zh_CN.UTF-8", u"2023-02-29", false, false},
        {"zh_CN.UTF-8", u"2024-04-31", false, false},        {"zh_CN.UTF-8", u"1900-02-29", false, false},
        {"zh_CN.UTF-8", u"0000-01-01", false, false},        {"zh_CN.UTF-8", u"2024-12-31 -1:00", false, false},
        {"zh_CN.UTF-8", u"2024-02-29", true, false},         {"zh_CN.UTF-8", u"2000-02-29", true, false},
        {"zh_CN.UTF-8", u"2024-12-31", true, false},         {"zh_CN.UTF-8", u"2024-12-31 23:59", true, true},
        {"zh_CN.UTF-8", u"2024-12-31T23:59:59", true, true}, {"zh_CN.UTF-8", u"2024/2/30", false, false},
        {"zh_CN.UTF-8", u"2024/12/31", true, false},         {"zh_CN.UTF-8", u"2024/12/31 23:59:59", true, true},
        {"de_DE.UTF-8", u"30.02.2024", false, false},        {"de_DE.UTF-8", u"31.12.2024", true, false},
        {"de_DE.UTF-8", u"31.12.2024 23:59:59", true, true}, {"en_US.UTF-8", u"2/30/2024", false, false},
        {"en_US.UTF-8", u"12/31/2024", true, false},
    };
    for (const auto& c : cases) {
        // The locale's formats are made once per thread, at its first date.
        std::thread([&] {
            // Set inside the new thread, before its first date. The variable belongs to the whole
            // process, so each thread is joined before the next case changes it.
            setenv("LANG", c.locale, 1);
            DateTime v = -1;
            // Starts as the opposite of the expected value, so a parse that succeeds without
            // setting it fails the test.
            bool hasTime = !c.hasTime;
            const bool ok = parseDateTime(c.text, v, hasTime);
            EXPECT_EQ(ok, c.ok) << c.locale << " " << toU8(c.text) << " -> " << toU8(formatDateTime(v));
            if (ok && c.ok) {
                EXPECT_EQ(hasTime, c.hasTime) << c.locale << " " << toU8(c.text);
            }
        }).join();
    }
    // Puts back the locale the other tests here use, since the last case left a different one in
    // the environment.
    setenv("LANG", "zh_CN.UTF-8", 1);
}
