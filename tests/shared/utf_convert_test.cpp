// The UTF-8 <-> UTF-16 helper shared by the platform layer, the library and cfb.
#include "shared/utf_convert.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using utf::Lone;

std::u16string units(std::initializer_list<char16_t> u) { return std::u16string(u); }

// Turns the bytes into readable digits, so that a failed comparison shows them. The loop variable
// is unsigned because a negative char would be widened and print as FFFFFFxx. The buffer holds two
// digits, a blank and the null.
std::string hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        std::snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

std::string hex(const std::u16string& s) {
    std::string out;
    char buf[6];
    for (char16_t c : s) {
        std::snprintf(buf, sizeof buf, "%04X ", unsigned(c));
        out += buf;
    }
    return out;
}

// Gives the expected bytes for both modes; they differ only where the input has a surrogate
// without its partner.
struct EncodeCase {
    const char* what;
    std::u16string in;
    std::string replaced;  // Lone::Replace
    std::string kept;      // Lone::Keep
};

TEST(UtfConvert, ToUtf8) {
    // A kept surrogate is encoded like any other three-byte unit: D800 becomes ED A0 80, where the
    // other mode writes EF BF BD for U+FFFD. A real pair is joined first, so D83D DE00 is U+1F600
    // and takes four bytes in both modes.
    const EncodeCase cases[] = {
        {"empty", u"", "", ""},
        {"ascii", u"abc", "abc", "abc"},
        {"two bytes", u"\u00E9", "\xC3\xA9", "\xC3\xA9"},
        {"three bytes", u"\u4F60\uFFFF", "\xE4\xBD\xA0\xEF\xBF\xBF", "\xE4\xBD\xA0\xEF\xBF\xBF"},
        {"pair", units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"highest pair", units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"high surrogate at the end", units({u'a', 0xD800}), "a\xEF\xBF\xBD", "a\xED\xA0\x80"},
        {"high surrogate before a letter", units({0xD800, u'x'}), "\xEF\xBF\xBDx", "\xED\xA0\x80x"},
        {"low surrogate alone", units({0xDC00, u'x'}), "\xEF\xBF\xBDx", "\xED\xB0\x80x"},
        {"pair in the wrong order", units({0xDC00, 0xD800}), "\xEF\xBF\xBD\xEF\xBF\xBD", "\xED\xB0\x80\xED\xA0\x80"},
        {"two high surrogates, then a low", units({0xD800, 0xD83D, 0xDE00}), "\xEF\xBF\xBD\xF0\x9F\x98\x80",
         "\xED\xA0\x80\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) {
        // Called without a mode, so this also fixes replacement as the default.
        EXPECT_EQ(hex(utf::toUtf8(c.in)), hex(c.replaced)) << c.what;
        EXPECT_EQ(hex(utf::toUtf8(c.in, Lone::Keep)), hex(c.kept)) << c.what;
    }
}

// Both columns are needed because malformed bytes are replaced in either mode; Keep lets through
// encoded surrogates and nothing else.
struct DecodeCase {
    const char* what;
    std::string in;
    std::u16string replaced;
    std::u16string kept;  // differs only for encoded surrogates
};

TEST(UtfConvert, FromUtf8) {
    const std::u16string R = u"\uFFFD";
    // Each byte outside a valid sequence gives its own U+FFFD: the cut-off E4 BD gives two and F5
    // 80 80 80 gives four. A decoder that writes one mark for a whole broken sequence fails here.
    // Valid text after the break must survive, as the z in E4 BD z does.
    const DecodeCase cases[] = {
        {"empty", "", u"", u""},
        {"ascii past eight bytes", "abcdefghijklmnopq", u"abcdefghijklmnopq", u"abcdefghijklmnopq"},
        {"non-ascii inside an ascii run", "abcdefgh\xE4\xBD\xA0ijklmnopq", u"abcdefgh\u4F60ijklmnopq",
         u"abcdefgh\u4F60ijklmnopq"},
        {"two and three bytes", "\xC3\xA9\xEF\xBF\xBF", u"\u00E9\uFFFF", u"\u00E9\uFFFF"},
        {"four bytes", "\xF0\x9F\x98\x80", units({0xD83D, 0xDE00}), units({0xD83D, 0xDE00})},
        {"highest code point", "\xF4\x8F\xBF\xBF", units({0xDBFF, 0xDFFF}), units({0xDBFF, 0xDFFF})},
        {"overlong two bytes", "\xC0\x80", R + R, R + R},
        {"overlong C1", "\xC1\xBFx", R + R + u"x", R + R + u"x"},
        {"overlong three bytes", "\xE0\x9F\xBF", R + R + R, R + R + R},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", R + R + R + R, R + R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", R + R + R + R, R + R + R + R},
        {"F5 lead", "\xF5\x80\x80\x80", R + R + R + R, R + R + R + R},
        {"FE FF", "\xFE\xFF", R + R, R + R},
        {"stray continuation",
         "a\x80"
         "b\xBF",
         u"a" + R + u"b" + R, u"a" + R + u"b" + R},
        {"cut off at the end", "x\xE4\xBD", u"x" + R + R, u"x" + R + R},
        {"four bytes cut off", "\xF0\x9F\x98", R + R + R, R + R + R},
        {"cut off by a letter", "\xE4\xBDz\xC3", R + R + u"z" + R, R + R + u"z" + R},
        {"last code point before the surrogates", "\xED\x9F\xBF", u"\uD7FF", u"\uD7FF"},
        {"first after the surrogates", "\xEE\x80\x80", u"\uE000", u"\uE000"},
        {"encoded high surrogate", "\xED\xA0\x80", R + R + R, units({0xD800})},
        {"encoded low surrogate", "\xED\xBF\xBFx", R + R + R + u"x", units({0xDFFF, u'x'})},
        {"surrogate pair encoded one by one", "\xED\xA0\xBD\xED\xB8\x80", R + R + R + R + R + R,
         units({0xD83D, 0xDE00})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(utf::fromUtf8(c.in)), hex(c.replaced)) << c.what;
        // Two surrogates encoded separately come back as two neighbouring units, which then form
        // an ordinary pair.
        EXPECT_EQ(hex(utf::fromUtf8(c.in, Lone::Keep)), hex(c.kept)) << c.what;
    }
}

// Every BMP unit on its own, and every high surrogate with a low one: kept
// lone surrogates come back unchanged, replaced ones as U+FFFD.
TEST(UtfConvert, RoundTrip) {
    // The counter is wider than char16_t, which would wrap from 0xFFFF to 0 and never end the
    // loop.
    for (uint32_t c = 0; c <= 0xFFFF; ++c) {
        const std::u16string one(1, char16_t(c));
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        // Both directions need Keep, because either one alone would turn a lone surrogate into
        // U+FFFD.
        ASSERT_EQ(utf::fromUtf8(utf::toUtf8(one, Lone::Keep), Lone::Keep), one) << c;
        ASSERT_EQ(utf::fromUtf8(utf::toUtf8(one)), surrogate ? u"\uFFFD" : one) << c;
    }
    // Steps of 0x3F visit 17 high surrogates from D800 to DBF0. Each meets the lowest, the highest
    // and one middle low surrogate, which makes 51 pairs.
    for (char16_t hi = 0xD800; hi <= 0xDBFF; hi += 0x3F) {
        for (char16_t lo : {char16_t(0xDC00), char16_t(0xDE5A), char16_t(0xDFFF)}) {
            const std::u16string pair = {hi, lo};
            const std::string bytes = utf::toUtf8(pair);
            ASSERT_EQ(bytes.size(), 4u);
            ASSERT_EQ(utf::fromUtf8(bytes), pair);
        }
    }
}

}  // namespace
