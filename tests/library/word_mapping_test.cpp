/*
 * Checks how raw Word text with its control marks becomes plain text, along with the lookups and
 * string lists used beside it. One table of cases drives two tests, so text mapped in one call and
 * text fed in parts must give the same expected string. The other tests carry their own tables or
 * steps: language ids to code pages, ident and version to a layout class, and the line breaks a
 * list puts after its items.
 */
#include <gtest/gtest.h>

#include "u_WordToTxt.h"

namespace {

struct MapCase {
    const char* what;
    std::u16string in;
    std::u16string out;
};

class WordMapping : public ::testing::TestWithParam<MapCase> {};

TEST_P(WordMapping, MapsMarksAndFields) {
    TWordTextMapper m;
    EXPECT_EQ(m.map(GetParam().in), GetParam().out) << GetParam().what;
}

// Documents are mapped piece by piece: a cell mark or a field split across
// pieces maps as in one text, wherever the text is cut.
TEST_P(WordMapping, SameTextFedInParts) {
    const std::u16string& in = GetParam().in;
    // Both ends are included, so the first or the last part may be empty; an empty input still
    // gets one round.
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        TWordTextMapper m;
        // Text already in the output must survive: the mapper may only append, even when it drops
        // a field.
        std::u16string out = u"<";
        m.begin(out, in.size());
        m.feed(in.data(), cut, out);
        // An empty part between the two must not disturb what is pending, such as a cell mark
        // waiting to see whether a second follows.
        m.feed(in.data() + cut, 0, out);
        m.feed(in.data() + cut, in.size() - cut, out);
        // Settles what is still pending: a last cell mark becomes a space, and an open field comes
        // out as text.
        m.finish(out);
        EXPECT_EQ(out, u"<" + GetParam().out) << GetParam().what << ", cut at " << cut;
    }
}

// A field runs from B to E, with S between its instruction and its result.
const char16_t B = 0x13, S = 0x14, E = 0x15;
// Builds text from bare code units, so a zero can be included and no hex escape can swallow the
// letters after it.
std::u16string s(std::initializer_list<char16_t> l) { return std::u16string(l); }

// A field " X " with a result of y characters: at its end mark 5 + y
// characters have gathered.
std::u16string fieldOf(size_t y) { return s({B}) + u" X " + s({S}) + std::u16string(y, u'r') + s({E}); }

// The limit is 200 gathered characters: fieldOf(195) makes 1 + 3 + 1 + 195 = 200 and leaves just
// its result, while fieldOf(196) makes 201 and comes out as text, with B turned into 0x96, S kept
// and E dropped. In the nested case the inner begin mark discards the outer "A", and after the
// inner end the rest is ordinary text.
INSTANTIATE_TEST_SUITE_P(
    Table, WordMapping,
    ::testing::Values(
        MapCase{"page field", s({B}) + u" PAGE " + s({S}) + u"3" + s({E}), u"3"},
        MapCase{"paragraph end", u"ab\r", u"ab\r\n"},
        MapCase{"line break",
                u"a\x0B"
                u"b",
                u"a\r\nb"},
        MapCase{"row end: two cell marks",
                u"a\x07\x07"
                u"b",
                u"a\r\nb"},
        MapCase{"single cell mark",
                u"a\x07"
                u"b",
                u"a b"},
        MapCase{"cell mark last", u"a\x07", u"a "},
        MapCase{"embedded object with result", s({B}) + u" EMBED Equation.3 " + s({S}) + u"x" + s({E}) + u"!", u"!"},
        MapCase{"embed in lower case", s({B}) + u" embed Paint " + s({S}) + u"pic" + s({E}), u""},
        MapCase{"index entry: no separator, no switch", s({B}) + u" XE \"term\" " + s({E}) + u"z", u"z"},
        MapCase{"TC with a switch", s({B}) + u" TC \"Title\" \\l 1" + s({E}), u" \\l 1"},
        MapCase{"nested fields", s({B}) + u"A" + s({B}) + u"B" + s({S}) + u"C" + s({E}) + u"D" + s({S}) + u"E" + s({E}),
                u"CD" + s({S}) + u"E"},
        MapCase{"result with marks inside", s({B}) + u" REF x " + s({S}) + u"a\rb" + s({E}), u"a\r\nb"},
        MapCase{"double separator", s({B}) + u" X " + s({S, S}) + u"r" + s({E}), u"r"},
        MapCase{"field still open at the end", s({B}) + u" HYPERLINK x", u"\x0096 HYPERLINK x"},
        MapCase{"200 gathered: still a field", fieldOf(195), std::u16string(195, u'r')},
        MapCase{"201 gathered: flushed as text", fieldOf(196), u"\x0096 X " + s({S}) + std::u16string(196, u'r')},
        MapCase{"end mark outside a field", u"a" + s({E}) + u"b", u"ab"},
        MapCase{"dropped characters", s({0, 1, 2, 3, 5, 6, 8, 0x0C, 0x1F}) + u"x", u"x"},
        MapCase{"kept characters", s({0x04, 0x1E, 0x0A, 0xA0, 0x0E, 0x12, 0x16}),
                s({0x04, 0x1E, 0x0A, 0xA0, 0x0E, 0x12, 0x16})},
        MapCase{"tab", u"a\tb", u"a\tb"}, MapCase{"empty", u"", u""}));

struct CodePageCase {
    uint16_t lid, lidFE;
    bool farEast;
    int cp;
};

// The primary language alone does not decide: 0x041A and 0x0C1A share their low ten bits but give
// 1252 and 1251. A result of 0 means the language names no page; with the flag set and lidFE 0
// there is no falling back to lid.
TEST(WordCodePage, FromLanguage) {
    const CodePageCase cases[] = {
        {0x0804, 0, false, 936},
        {0x0409, 0, false, 1252},
        {0x1004, 0, false, 0},
        {0x0404, 0, false, 950},
        {0x0C04, 0, false, 950},
        {0x0411, 0, false, 932},
        {0x0412, 0, false, 949},
        {0x0812, 0, false, 1361},
        {0x0012, 0, false, 0},
        {0x041E, 0, false, 874},
        {0x0419, 0, false, 1251},
        {0x0C1A, 0, false, 1251},
        {0x041A, 0, false, 1252},
        {0x081A, 0, false, 1252},
        {0x0405, 0, false, 1250},
        {0x0408, 0, false, 1253},
        {0x041F, 0, false, 1254},
        {0x040D, 0, false, 1255},
        {0x0401, 0, false, 1256},
        {0x0425, 0, false, 1257},
        {0x0000, 0, false, 0},
        {0x045E, 0, false, 0},
        // The far-east language decides when the flag is set, and only then.
        {0x0409, 0x0804, true, 936},
        {0x0409, 0x0804, false, 1252},
        {0x0804, 0, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wordCodePage(c.lid, c.lidFE, c.farEast), c.cp) << std::hex << c.lid << " " << c.lidFE;
}

// Neither number is enough alone: 0xA5DC gives 6, 8, 0 and 7 for versions 101 to 104, and 0xA5EC
// gives 2 at version 100 but 8 from 105.
TEST(WordLayoutClass, FromIdentAndVersion) {
    struct {
        uint16_t wIdent, nFib;
        int cls;
    } cases[] = {{0x37FE, 193, 5}, {0xA5DB, 45, 2},  {0xA5EC, 100, 2}, {0xA5DC, 101, 6}, {0xA5DC, 102, 8},
                 {0xA5DC, 103, 0}, {0xA5DC, 104, 7}, {0xA5EC, 105, 8}, {0xA5EC, 193, 8}, {0xA5EC, 257, 8}};
    for (const auto& c : cases) EXPECT_EQ(wordLayoutClass(c.wIdent, c.nFib), c.cls) << c.nFib;
}

TEST(WideStrings, TextIsEveryItemWithLineBreak) {
    TWideStringsText t;
    EXPECT_EQ(t.text(), u"");
    t.add(u"");
    EXPECT_EQ(t.text(), u"\r\n");
    // An item with a line break inside stays one item; only its end gets another break.
    t.add(u"a\r\nb");
    t.insert(0, u"x");
    EXPECT_EQ(t.text(), u"x\r\n\r\na\r\nb\r\n");
    TWideStringsObject o;
    o.add(u"S1", 7);
    o.add(u"S2", 9);
    EXPECT_EQ(o.text(), u"S1\r\nS2\r\n");
    // The number given to add stays with its string, counted from zero, and does not appear in the
    // text.
    EXPECT_EQ(o.value(1), 9);
}

}  // namespace
