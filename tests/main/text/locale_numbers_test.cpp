// Sizes and decimals read back under the locales users run: the separator
// written under one locale, typed by the user, or left by C notation.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "results/list_file.h"
#include "main/text/locale_format.h"

using namespace trawlet;

namespace {

// Switches the whole process (as the program does at start) and back.
class UnderLocale {
public:
    // setlocale returns null for a locale that is not installed and leaves the current one in
    // force, so ok() must be checked before relying on the switch.
    explicit UnderLocale(const char* name) : ok_(std::setlocale(LC_ALL, name) != nullptr) {}
    // Goes back to "C", not to whatever was set before, so these objects must not be nested.
    ~UnderLocale() { std::setlocale(LC_ALL, "C"); }
    bool ok() const { return ok_; }

private:
    bool ok_;
};

// The first two write decimals with a point, the last two with a comma.
const char* const kLocales[] = {"C", "zh_CN.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8"};

}  // namespace

TEST(LocaleNumbers, SizesAndDecimalsReadTheSameUnderEveryLocale) {
    struct Case {
        std::u16string text;
        int64_t size;
    };
    // Comma and point both count as the decimal separator whatever the locale: 1,50KB is 1.5 *
    // 1024 = 1536. A space may group digits, and malformed text gives 0.
    const Case sizes[] = {
        {u"1,50KB", 1536},        {u"1.50KB", 1536},       {u"2,25MB", 2359296},
        {u"2.25MB", 2359296},     {u"1,00GB", 1073741824}, {u"512B", 512},
        {u"1 024,00KB", 1048576}, {u"x,5KB", 0},           {u"1,5,0KB", 0},
    };
    struct Dec {
        std::u16string text;
        bool ok;
        double value;
    };
    const Dec decimals[] = {
        {u"1,5", true, 1.5},  {u"1.5", true, 1.5}, {u"100", true, 100}, {u"-0,25", true, -0.25},
        {u"1.5.5", false, 0}, {u"", false, 0},     {u"abc", false, 0},
    };
    struct Flag {
        std::u16string text;
        bool ok;
        bool value;
    };
    const Flag flags[] = {{u"1.0", true, true}, {u"0.0", true, false}, {u"2.5", true, true}, {u"1x", false, false}};
    for (const char* loc : kLocales) {
        UnderLocale l(loc);
        ASSERT_TRUE(l.ok()) << loc << " is not available: LOCPATH must point at the test locales";
        for (const auto& c : sizes) EXPECT_EQ(parseSizeText(c.text), c.size) << loc;
        // Each value is exact in its unit (1536 is 1.5 KB), so rounding in the text cannot break
        // the round trip.
        for (uint64_t b : {uint64_t(100), uint64_t(1536), uint64_t(5) << 20, uint64_t(3) << 30})
            EXPECT_EQ(parseSizeText(sizeText(b)), int64_t(b)) << loc << " " << b;
        for (const auto& d : decimals) {
            double v = -1;
            EXPECT_EQ(parseDecimal(d.text, v), d.ok) << loc;
            if (d.ok) {
                EXPECT_DOUBLE_EQ(v, d.value) << loc;
            }
        }
        for (const auto& f : flags) {
            // Starts as the opposite of the expected value, so a parser that reports success
            // without storing a result fails the check.
            bool v = !f.value;
            EXPECT_EQ(parseListBoolean(f.text, v), f.ok) << loc;
            if (f.ok) {
                EXPECT_EQ(v, f.value) << loc;
            }
        }
    }
}
