/*
 * Pins down the lenient XML engine: the tree it builds, how it picks a character set, what its two
 * handlers can do, and how find and value behave. Most trees are compared as one line of text made
 * by dump. Malformed input is expected to give some tree or none, but never to hang or throw.
 * Tests that depend on the ANSI code page set LC_ALL before parsing and clear it afterwards.
 */
#include <gtest/gtest.h>

#include "u_XML.h"

using quillon::TSMXMLEngine;
using quillon::TSMXMLItem;

namespace {

std::string u8(const std::u16string& s) { return quillon::utf16ToUtf8(s); }

// Tree as text: name[value](children...)
std::string dump(const TSMXMLItem* n) {
    // Attributes are stored as child items, so they print like elements: version[1.0]. A node
    // without a value and one with an empty value look the same. The function recurses once per
    // level, so it suits only shallow trees.
    std::string s = n->TagName;
    if (!n->Value.empty()) s += "[" + u8(n->Value) + "]";
    if (!n->Items.empty()) {
        s += "(";
        for (size_t i = 0; i < n->Items.size(); ++i) s += (i ? "," : "") + dump(n->Items[i].get());
        s += ")";
    }
    return s;
}

}  // namespace

struct TreeCase {
    const char* label;
    std::string xml;
    std::string tree;
};

inline void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.label; }

class XmlTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(XmlTree, BuildsTheTree) {
    TSMXMLEngine x;
    x.Parse(GetParam().xml);
    ASSERT_NE(x.RootItem(), nullptr);
    EXPECT_EQ(dump(x.RootItem()), GetParam().tree);
}

// The first tag becomes the root, so with a declaration the document element is a child of ?xml.
// The declaration's attributes come before it as items, but the x of an ordinary d is not kept. An
// end tag closes the current node whatever its name: </zz> closes b, which makes c a sibling of b.
// In "v/>w" the value ends at the "/>", and "w" is lost.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlTree,
    ::testing::Values(
        TreeCase{"declaration_is_root_with_attributes", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x</a>",
                 "?xml(version[1.0],encoding[UTF-8],a[x])"},
        TreeCase{"nesting_and_self_closing", "<?xml version=\"1.0\"?><a><b/><c>t</c><d x=\"1/2\"/></a>",
                 "?xml(version[1.0],a(b,c[t],d))"},
        TreeCase{"end_tag_closes_current_whatever_its_name", "<?xml ?><a><b></zz><c/></a>", "?xml(a(b,c))"},
        TreeCase{"no_declaration_first_tag_is_root", "<r><a>1</a><b>2</b></r>", "r(a[1],b[2])"},
        TreeCase{"text_before_first_tag_skipped", "\xEF\xBB\xBF junk <r><a>v</a></r>", "r(a[v])"},
        TreeCase{"comment_node", "<?xml ?><a><!-- note --><b/></a>", "?xml(a(Comment[ note ],b))"},
        TreeCase{"value_stops_at_slash_gt", "<?xml ?><a>v/>w</a>", "?xml(a[v])"},
        TreeCase{"entities_stay_in_raw_value", "<?xml ?><a>x &amp; y</a>", "?xml(a[x &amp; y])"},
        TreeCase{"trailing_escape_byte_dropped", "<?xml ?><a>v</a>\x1B", "?xml(a[v])"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(Xml, DecodesUtf8OnlyWhenDeclared) {
    const std::string body = "<a>\xC3\xA9</a>";
    TSMXMLEngine withDecl;
    withDecl.Parse("<?xml version=\"1.0\" encoding=\"utf-8\"?>" + body);
    // The attributes of the declaration are the first items of the root, so the element a is the
    // last one.
    EXPECT_EQ(withDecl.RootItem()->Items.back()->Value, u"\u00E9");

    // without the declaration the bytes are taken in the ANSI code page (here cp1252)
    setenv("LC_ALL", "C", 1);
    TSMXMLEngine without;
    without.Parse("<?xml version=\"1.0\"?>" + body);
    EXPECT_EQ(without.RootItem()->Items.back()->Value, u"\u00C3\u00A9");
    unsetenv("LC_ALL");
}

TEST(Xml, Utf16InputGoesThroughTheAnsiCodePage) {
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>caf\u00E9 \u4E2D</a>";
    // Both byte orders hold the same text and must give the same result: e acute is E9 00 in the
    // first and 00 E9 in the second.
    std::string le = "\xFF\xFE", be = "\xFE\xFF";
    for (char16_t c : text) {
        le.push_back(char(c & 0xFF));
        le.push_back(char(c >> 8));
        be.push_back(char(c >> 8));
        be.push_back(char(c & 0xFF));
    }
    // Has to come before Parse, since the expected "?" holds only for a code page that lacks the
    // Chinese character.
    setenv("LC_ALL", "C", 1);
    for (const std::string& in : {le, be}) {
        TSMXMLEngine x;
        x.Parse(in);
        ASSERT_NE(x.RootItem(), nullptr);
        // cp1252 holds the e acute but not the Chinese character
        EXPECT_EQ(x.RootItem()->Items.back()->Value, u"caf\u00E9 ?");
    }
    unsetenv("LC_ALL");
}

TEST(Xml, OnTagSkipsRejectedElementsWithTheirContent) {
    TSMXMLEngine x;
    std::vector<std::string> seen;
    x.OnTag = [&](TSMXMLEngine&, TSMXMLItem* parent, const std::string& tag, const std::u16string&,
                  const std::u16string&, bool& accept, bool& attrs) {
        // Records each call with its parent. The skip and b inside the first rejected skip never
        // appear, and the inner </skip> must not end the skipping early, or b would be reported.
        seen.push_back(parent->TagName + ">" + tag);
        EXPECT_FALSE(attrs);
        accept = tag != "skip";
    };
    x.Parse("<?xml ?><a><skip><skip>in</skip><b>in</b></skip><c/><skip/><d>after</d></a>");
    EXPECT_EQ(dump(x.RootItem()), "?xml(a(c,d[after]))");
    EXPECT_EQ(seen, (std::vector<std::string>{"?xml>a", "a>skip", "a>c", "a>skip", "a>d"}));
}

TEST(Xml, OnAfterTagCanReleaseAndCancel) {
    TSMXMLEngine x;
    std::vector<std::string> closed;
    x.OnAfterTag = [&](TSMXMLEngine& e, TSMXMLItem*& node, bool& cancel) {
        closed.push_back(node->TagName);
        // Release takes the pointer by reference, so the next line tests node before using it. The
        // name is recorded first, while the node still exists.
        if (node->TagName == "b") e.Release(node);
        if (node && node->TagName == "stop") cancel = true;
    };
    x.Parse("<?xml ?><a><b>1</b><c/><stop/><d/></a>");
    // Cancelling at stop ends the parse at once: d is never read and a is never reported as
    // closed.
    EXPECT_EQ(closed, (std::vector<std::string>{"b", "c", "stop"}));
    EXPECT_EQ(dump(x.RootItem()), "?xml(a(c,stop))");
}

TEST(Xml, FindIsDepthFirstIgnoringCase) {
    TSMXMLEngine x;
    x.Parse("<?xml ?><root><x><Name>first</Name></x><name>second</name></root>");
    TSMXMLItem* n = x.find(nullptr, "NAME");
    ASSERT_NE(n, nullptr);
    // The nested Name wins over its parent's sibling because the search goes down into x before
    // moving on.
    EXPECT_EQ(n->Value, u"first");
    // The declaration has no attributes here, so Items[0] is root and its Items[1] is the second
    // name. The start node itself counts as a match.
    EXPECT_EQ(x.find(x.RootItem()->Items[0]->Items[1].get(), "name")->Value, u"second");
    EXPECT_EQ(x.find(nullptr, "missing"), nullptr);
}

struct ValueCase {
    std::u16string raw, expected;
};

class XmlValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(XmlValue, AppliesQuotesAndEntityTable) {
    // value needs only a node with a raw Value, so no engine or parse is involved.
    TSMXMLItem n;
    n.Value = GetParam().raw;
    EXPECT_EQ(TSMXMLEngine::value(&n), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlValue,
                         ::testing::Values(ValueCase{u"a &amp; b", u"a & b"},
                                           ValueCase{u"&amp;lt;", u"<"},  // doubly escaped ends as "<"
                                           ValueCase{u"&ampamp", u"&"},   // no semicolon needed
                                           ValueCase{u"x&lt;y&gt;z&quot;&apos;", u"x<y>z\"'"},
                                           ValueCase{u"&deg;&#176;&para;&plusmn;&copy;&trade;", u"???+cT"},
                                           ValueCase{u"a&nbsp;b&brvbar;", u"ab|"},
                                           ValueCase{u"&#x9;&#009;&#xa;&#010;&#xd;&#013;", u"\t\t\n\n\r\r"},
                                           ValueCase{u"&#34;&#034;&#39;&#039;", u"\"\"''"},
                                           ValueCase{u"&car;&ret;", u"\n\r"}, ValueCase{u"\"quoted\" \r\n", u"quoted"},
                                           ValueCase{u"&unknown; &#1234;", u"&unknown; &#1234;"}));

TEST(Xml, DeepNestingDoesNotExhaustTheStack) {
    std::string s = "<?xml ?>";
    for (int i = 0; i < 200000; ++i) s += "<a>";
    TSMXMLEngine x;
    x.Parse(s);
    // A name that does not occur forces the search through all 200000 levels, which a recursive
    // walk might not survive. The engine is destroyed at the end of the test, so freeing the deep
    // chain is covered too.
    EXPECT_EQ(x.find(nullptr, "missing"), nullptr);
    EXPECT_NE(x.find(nullptr, "A"), nullptr);
}

TEST(Xml, HostileInputsEnd) {
    // No tree is compared; a case passes when Parse returns. Each input stops in the middle of a
    // construct or closes something that was never opened.
    for (std::string s : {"<", "<<<<", "</>", "<a/", "<a \"/>", "<!--", "<![CDATA[", "<a><!-- x", "//>>><", "<?xml",
                          "\xFF\xFE", "\xFF\xFE<\x00", "<a>/</b>/>/"}) {
        TSMXMLEngine x;
        x.Parse(s);
        SUCCEED();
    }
}
