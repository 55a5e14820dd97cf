// The DOCX reader: its own zip reader on hand-built archives, the text-element
// scan and reference decoding as tables, and the real packages of the corpus.
#include "extract/docx/get_docx_text.h"
#include "extract/readers.h"
#include "test_support.h"
#include "zip_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>

using namespace testsupport;

namespace {

// The body goes in unescaped. The closing sectPr and the line break after the XML declaration lie
// outside text elements, so neither adds to the expected texts.
std::string documentXml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "<w:sectPr/></w:body></w:document>";
}

// The paragraph properties put "</w:pPr>" in front of the runs, an end tag that begins with the
// same letters as "</w:p>" but must not count as a paragraph end. para("") gives a paragraph
// without any text element.
std::string para(const std::string& runs) { return "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr>" + runs + "</w:p>"; }
// The text is not escaped: callers write references such as "&lt;" themselves, and can pass a lone
// "&" or broken UTF-8 on purpose.
std::string run(const std::string& text) { return "<w:r><w:rPr><w:b/></w:rPr><w:t>" + text + "</w:t></w:r>"; }

// ok and fail are independent. A package that opens but holds no text gives ok true together with
// a message in fail, as HeaderOnlyDocumentHasNoText expects.
struct Result {
    bool ok;
    std::string text, fail;
};

// Writes the bytes to a scratch file first, because the reader takes a path. The texts come back
// as UTF-8, with the failure's reason, detail and path joined by "|".
Result readDocx(const std::string& name, const std::string& bytes) {
    std::string path = scratchDir() + name;
    writeFile(path, bytes);
    trawlet::Failure fail;
    std::u16string text;
    bool ok = trawlet::DocxToText(u16(path), text, fail);
    return {ok, u8(text), u8(fail.text())};
}

// ---- the text-element scan ----

struct ScanCase {
    // Printed when the case fails, since the XML alone says little about what was being tried.
    const char* what;
    // A bare fragment will do: the scan looks for tags and needs no root element.
    std::string xml;
    std::string expected;
};

class ExtractRuns : public ::testing::TestWithParam<ScanCase> {};

// Only the scan is under test here, so references are expected back undecoded; DecodeEntities
// covers the second step.
TEST_P(ExtractRuns, CollectsTextElements) {
    const auto& c = GetParam();
    EXPECT_EQ(u8(trawlet::extractRuns(c.xml)), c.expected) << c.what;
}

// RunScanner feeds these same cases through in pieces, so a case added here is checked both ways.
std::vector<ScanCase> scanCases() {
    // A paragraph end only marks a break as due; it is written when the next text start is found.
    // So "first", two empty paragraphs and "second" give one break, and trailing empty paragraphs
    // give none. An unclosed "<w:t>" after "kept" still leaves "kept\r\n", because its start tag
    // was seen, while a part cut right after "<w:t" leaves "kept". Text inside a fallback is
    // skipped, but its paragraph ends still count: A, a fallback paragraph, then B gives "A\r\nB".
    return {ScanCase{"three runs, the last with preserved leading blank",
                     para(run("Hello") + run("big") + "<w:r><w:t xml:space=\"preserve\"> world</w:t></w:r>"),
                     "Hellobig world"},
            ScanCase{"empty paragraph between two paragraphs gives one line break",
                     para(run("first")) + "<w:p/>" + para("") + para(run("second")), "first\r\nsecond"},
            ScanCase{"table cells are paragraphs",
                     "<w:tbl><w:tr><w:tc>" + para(run("cell A")) + "</w:tc><w:tc>" + para(run("cell B")) +
                         "</w:tc></w:tr></w:tbl>",
                     "cell A\r\ncell B"},
            ScanCase{"tab element between runs adds nothing and is no text element",
                     para(run("left") + "<w:r><w:tab/></w:r>" + run("right")), "leftright"},
            ScanCase{"w:tbl, w:tc, w:tr, w:tab and w:t/ are not text starts",
                     "<w:tbl><w:tblPr/><w:tr><w:tc><w:p><w:r><w:tab/><w:t/><w:t xml:space=\"preserve\"/>"
                     "<w:t>x</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
                     "x"},
            ScanCase{"no line break after the last element", para(run("only")) + "<w:p/><w:p/>", "only"},
            ScanCase{"unclosed element ends the scan with what was collected",
                     para(run("kept")) + "<w:p><w:r><w:t>lost because never closed", "kept\r\n"},
            ScanCase{"start tag without '>' at the end of the part", para(run("kept")) + "<w:t xml:space", "kept\r\n"},
            ScanCase{"part ending right after <w:t", para(run("kept")) + "<w:t", "kept"},
            ScanCase{"deleted text and field codes are other elements",
                     para(run("A") +
                          "<w:del><w:r><w:delText>gone</w:delText></w:r></w:del>"
                          "<w:r><w:instrText>PAGE</w:instrText></w:r>" +
                          run("B")),
                     "AB"},
            ScanCase{"no text element at all", para("") + para(""), ""},
            ScanCase{"text box given as DrawingML and again as VML is read once",
                     para(run("before") +
                          "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx><w:txbxContent>" +
                          para(run("box")) +
                          "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>"
                          "<w:txbxContent>" +
                          para(run("box")) +
                          "</w:txbxContent></v:textbox></w:pict></mc:Fallback>"
                          "</mc:AlternateContent></w:r>" +
                          run("after")) +
                         para(run("next")),
                     "beforebox\r\nafter\r\nnext"},
            ScanCase{"a fallback inside a fallback ends with the outer one",
                     para(run("A")) + "<mc:AlternateContent><mc:Choice/><mc:Fallback>" + para(run("x")) +
                         "<mc:AlternateContent><mc:Choice/><mc:Fallback>" + para(run("y")) +
                         "</mc:Fallback></mc:AlternateContent>" + para(run("z")) +
                         "</mc:Fallback></mc:AlternateContent>" + para(run("B")),
                     "A\r\nB"},
            ScanCase{"an empty fallback hides nothing",
                     para(run("A")) + "<mc:AlternateContent><mc:Choice>" + para(run("c")) +
                         "</mc:Choice><mc:Fallback/>"
                         "</mc:AlternateContent>" +
                         para(run("B")),
                     "A\r\nc\r\nB"},
            ScanCase{"a fallback that never ends hides the rest",
                     para(run("kept")) + "<mc:AlternateContent><mc:Fallback>" + para(run("inside")), "kept"},
            ScanCase{"characters of two and four bytes", para(run("孙子曰") + run("𝄞ü")), "孙子曰𝄞ü"},
            // A character cut by markup stays cut: joined, the two halves would read "中".
            ScanCase{"a byte sequence split across two elements decodes as two broken ones",
                     para(run("a\xE4\xB8") + run("\xAD"
                                                 "b")),
                     "a\uFFFD\uFFFD\uFFFDb"},
            ScanCase{"a stray byte before a tag is no blank or slash",
                     para("<w:t\xA0>x</w:t>" + run("y") + "<w:t \xAF/>" + run("z")), "yz"},
            ScanCase{"references stay as written",
                     para(run("a &lt;b&gt; &amp;") + run("&quot;c&quot; 2&times;3&divide;4 it&apos;s x&nbsp;y&")),
                     "a &lt;b&gt; &amp;&quot;c&quot; 2&times;3&divide;4 it&apos;s x&nbsp;y&"},
            ScanCase{"a paragraph end inside a fallback still ends the paragraph",
                     "<w:p>" + run("A") + "<mc:AlternateContent><mc:Fallback>" + para(run("x")) +
                         "</mc:Fallback></mc:AlternateContent>" + run("B") + "</w:p>",
                     "A\r\nB"},
            ScanCase{"a paragraph end before a text start that holds nothing",
                     para(run("A")) + "<w:t xml:space=\"preserve\"/>" + run("B"), "A\r\nB"}};
}

// The tests are numbered by position in the list, from 0, so a case inserted in the middle shifts
// the numbers of those after it. Rely on the printed description to identify one.
INSTANTIATE_TEST_SUITE_P(Cases, ExtractRuns, ::testing::ValuesIn(scanCases()));

// A part handed over in pieces of any size gives what the whole part gives,
// references replaced: nothing depends on where a piece ends.
TEST(RunScanner, PiecesOfEverySizeGiveTheWholePartsText) {
    std::vector<std::string> parts;
    // The expected texts are not used here. Each part is compared with its own result when read in
    // one go.
    for (const auto& c : scanCases()) parts.push_back(c.xml);
    // This text ends in "&a", which decodeEntities rejects, so the scanner has to get past all the
    // references before it and still end in the range error.
    parts.push_back(para(run("&lt;&gt;&amp;&apos;&quot;&nbsp;&times;&divide;中&lt;文")) + para(run("&a")));
    parts.push_back(para(run("ends with &")));  // a range error, however it is cut
    for (const auto& xml : parts) {
        std::string whole;
        try {
            // The reference result: the two separate steps run over the whole part. RunScanner
            // does both in one pass and has to agree with them.
            whole = u8(trawlet::decodeEntities(trawlet::extractRuns(xml)));
        } catch (const std::out_of_range&) {
            // The error becomes a string, so that a throw on one side and a text on the other
            // shows up as an ordinary mismatch.
            whole = "range error";
        }
        // Size 1 puts a cut between all neighbouring bytes, and so inside tags, references and
        // multi-byte characters. 4096 is longer than any of these parts and hands each over in one
        // piece.
        for (size_t piece : {1, 2, 3, 5, 7, 13, 14, 15, 64, 4096}) {
            trawlet::RunScanner scanner;
            std::string got;
            try {
                // substr shortens the last piece to what is left: 12 bytes in pieces of 5 arrive
                // as 5, 5 and 2.
                for (size_t at = 0; at < xml.size(); at += piece) scanner.feed(std::string_view(xml).substr(at, piece));
                // Must come after the last piece and before text() is read. Until then a tag,
                // character or reference begun at the end of a piece may still be continued.
                scanner.finish();
                // Assigned only once nothing has thrown, so a range error never leaves a partial
                // text to compare.
                got = u8(scanner.text());
            } catch (const std::out_of_range&) {
                got = "range error";
            }
            EXPECT_EQ(got, whole) << xml << ", pieces of " << piece;
        }
    }
}

// ---- reference decoding ----

struct EntityCase {
    // Both in UTF-8; the test converts the input to UTF-16 for the call and the result back.
    std::string in, out;
};

class DecodeEntities : public ::testing::TestWithParam<EntityCase> {};

// The letters right after the ampersand decide, and the rest of the name is not checked: "&l"
// alone already gives "<". When they fit no known reference, only the ampersand is dropped and the
// letters stay, as "&ab" giving "ab" shows.
TEST_P(DecodeEntities, ReplacesByFirstLetters) {
    EXPECT_EQ(u8(trawlet::decodeEntities(u16(GetParam().in))), GetParam().out) << GetParam().in;
}

INSTANTIATE_TEST_SUITE_P(Cases, DecodeEntities,
                         ::testing::Values(EntityCase{"a &lt;b&gt; &amp; &quot;c&quot;", "a <b> & \"c\""},
                                           EntityCase{"it&apos;s", "it's"}, EntityCase{"x&nbsp;y", "x y"},
                                           EntityCase{"2&times;3&divide;4", "2×3÷4"},
                                           EntityCase{"&#20013;", "#20013;"},  // numeric: only the ampersand goes
                                           EntityCase{"&ab", "ab"},            // "a" with anything else: dropped "&"
                                           EntityCase{"中&lt;文", "中<文"},
                                           EntityCase{"&l", "<"},  // skipping past the end just ends
                                           EntityCase{"plain", "plain"}));

// The decoder has to look at the letter after "&", and after "&a" at one more to tell "&amp;" from
// "&apos;". Where that letter would lie past the end it throws, while "&l" needs no second letter
// and passes.
TEST(DecodeEntitiesEnd, AmpersandAtTheEndIsARangeError) {
    EXPECT_THROW(trawlet::decodeEntities(u"abc&"), std::out_of_range);
    EXPECT_THROW(trawlet::decodeEntities(u"abc&a"), std::out_of_range);
}

// ---- whole packages built here ----

TEST(DocxPackage, EscapedCharactersAndNbspComeBack) {
    // The package has no relationships part, so the reader falls back to the usual name
    // "word/document.xml". The references are decoded once, on the way from the part to the text.
    auto r = readDocx("escaped.docx",
                      testzip::build({{"word/document.xml",
                                       documentXml(para(run("&lt;a&gt; &amp; &quot;q&quot;&nbsp;end"))), true}}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.fail, "");
    EXPECT_EQ(r.text, "<a> & \"q\" end");
}

// An end-of-directory signature inside the archive comment, with a comment length that
// would fit in the file: only the real record's comment ends exactly at the end.
const std::string kFakeEndRecord =
    std::string("PK\x05\x06") + std::string(16, '\x01') + std::string("\x02\x00", 2) + "zz";

// In comment.docx the fake end record lies behind the real one, so a search from the end of the
// file meets it first. Its length field says 2, which covers "zz", but "more comment" still
// follows, so its comment does not reach the end of the file and the search has to go on.
TEST(DocxPackage, ArchiveLayoutsThatMustOpen) {
    const std::string xml = documentXml(para(run("第一段")) + para(run("second")));
    struct Layout {
        const char* name;
        testzip::Options options;
        // Applies to the main part only; the content types entry is deflated in all the layouts.
        bool deflate;
        // The sizes and checksum then follow the entry's data, so a reader has to take them from
        // the central directory instead of the local header.
        bool dataDescriptor;
    } layouts[] = {
        {"plain-deflated.docx", {}, true, false},
        {"stored.docx", {}, false, false},
        {"comment.docx", {.comment = std::string(300, 'c') + kFakeEndRecord + "more comment"}, true, false},
        {"descriptor.docx", {}, true, true},
        {"descriptor-comment.docx", {.comment = "zip comment"}, true, true},
        {"prefixed.docx", {.prefix = std::string(64, 'S')}, true, false},
    };
    for (const auto& l : layouts) {
        // The main part is the second entry, so it has to be found by name and not taken as the
        // first in the archive.
        auto r = readDocx(l.name, testzip::build({{"[Content_Types].xml", "<Types/>", true, l.dataDescriptor},
                                                  {"word/document.xml", xml, l.deflate, l.dataDescriptor}},
                                                 l.options));
        EXPECT_TRUE(r.ok) << l.name << ": " << r.fail;
        EXPECT_EQ(r.text, "第一段\r\nsecond") << l.name;
    }
}

// The failure text has the form reason|detail|path, and the reason is the same for all these
// cases. notzip.docx starts with a valid local header signature, so it is the absent end record
// that gives it away.
TEST(DocxPackage, FailuresNameTheReasonAndThePath) {
    const std::string xml = documentXml(para(run("text")));
    struct Case {
        const char* name;
        std::string bytes;
        // Left empty where the exact wording is not fixed; the test then only requires that some
        // detail is there.
        std::string detail;
    } cases[] = {
        {"nodoc.docx", testzip::build({{"word/header1.xml", xml, true}}),
         "File \"word/document.xml\" not found in the zip archive"},
        {"notzip.docx", "PK\x03\x04 but nothing of a zip archive follows here, not even an end record",
         "Not a zip archive"},
        {"damaged.docx",
         testzip::build({{.name = "word/document.xml",
                          .content = xml + std::string(2000, ' '),
                          .deflate = true,
                          .corruptData = true}}),
         ""},
        {"amp-at-end.docx", testzip::build({{"word/document.xml", documentXml(para(run("a&"))), true}}),
         "Range check error"},
    };
    for (const auto& c : cases) {
        auto r = readDocx(c.name, c.bytes);
        std::string path = scratchDir() + c.name;
        EXPECT_FALSE(r.ok) << c.name;
        // No partial text is handed out: the "a" in front of the lone ampersand in amp-at-end.docx
        // is dropped too.
        EXPECT_EQ(r.text, "") << c.name;
        // rfind with position 0 looks at the start only, so this is a prefix check. It is an
        // assertion because the checks below cut the string up by length.
        ASSERT_EQ(r.fail.rfind("处理docx文件失败。|", 0), 0u) << c.name << ": " << r.fail;
        // The last path.size() + 1 characters have to be the bar and the path.
        EXPECT_EQ(r.fail.substr(r.fail.size() - path.size() - 1), "|" + path) << c.name;
        // Without a fixed detail the message has to be longer than the reason, two bars and the
        // path together, so at least one byte stands between the bars.
        if (!c.detail.empty()) EXPECT_EQ(r.fail, "处理docx文件失败。|" + c.detail + "|" + path);
        else EXPECT_GT(r.fail.size(), std::string("处理docx文件失败。||").size() + path.size()) << "detail missing";
    }
}

// header1.xml is in the archive, but no relationship names it, so its text is not read. Finding no
// text is reported in fail although the package itself was read without error.
TEST(DocxPackage, HeaderOnlyDocumentHasNoText) {
    auto r =
        readDocx("header-only.docx",
                 testzip::build({{"word/document.xml", documentXml(para("") + "<w:p><w:r><w:tab/></w:r></w:p>"), true},
                                 {"word/header1.xml", documentXml(para(run("header text"))), true}}));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.fail, "未获取到文本。|也许是docx文件无文本内容|" + scratchDir() + "header-only.docx");
}

// ---- the parts beside the main part ----

const std::string kRelType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The type is given by its last word and gets the common prefix here. Targets go in as written, so
// a test can use relative, absolute or oddly cased paths.
std::string relationships(const std::vector<std::array<std::string, 3>>& rels) {
    std::string x =
        "<?xml version=\"1.0\"?>\r\n<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, type, target] : rels)
        x += "<Relationship Id=\"" + id + "\" Type=\"" + kRelType + type + "\" Target=\"" + target + "\"/>";
    return x + "</Relationships>";
}

// root is given without the "w:" prefix and serves for both the start and the end tag.
std::string partXml(const char* root, const std::string& inner) {
    return std::string("<?xml version=\"1.0\"?><w:") + root +
           " xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" + inner + "</w:" + root + ">";
}

// An empty type leaves the w:type attribute out, which makes an ordinary note. Notes typed as
// separators are skipped by the reader, so their "----" and "~~~~" appear in none of the expected
// texts.
std::string note(const char* kind, const char* id, const std::string& type, const std::string& text) {
    std::string typeAttr = type.empty() ? "" : " w:type=\"" + type + "\"";
    return std::string("<w:") + kind + " w:id=\"" + id + "\"" + typeAttr + ">" + para(run(text)) + "</w:" + kind + ">";
}

// A package whose main part has every kind of extra part, named through the
// relationships in an order unlike the one the text takes (headers and footers
// keep the relationships' order among themselves).
std::vector<testzip::Entry> fullPackage() {
    // The section names the second header first, while the relationships list the first header
    // first. The expected text follows the relationships, so this order must have no effect.
    const std::string sect =
        "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rH2\"/>"
        "<w:footerReference w:type=\"default\" r:id=\"rF1\"/>"
        "<w:headerReference w:type=\"first\" r:id=\"rH1\"/></w:sectPr>";
    // The main part has to stay at index 1, where HeaderAndNotesAloneAreText replaces its content.
    // The targets test name resolution: "HEADER2.xml" has to match header2.xml,
    // "../Word/./endnotes.xml" to come down to Word/endnotes.xml, and a leading slash to mean the
    // package root. styles.xml is named but of a type that isn't read, and footer9.xml is named
    // nowhere, so both stay out of the text.
    return {
        {"_rels/.rels", relationships({{"rId1", "officeDocument", "/Word/Main.xml"}}), true},
        {"Word/Main.xml", documentXml(para(run("body one")) + para(run("body &amp; two")) + sect), true},
        {"Word/_rels/Main.xml.rels",
         relationships({{"rC", "comments", "comments.xml"},
                        {"rE", "endnotes", "../Word/./endnotes.xml"},
                        {"rH1", "header", "header1.xml"},
                        {"rS", "styles", "styles.xml"},
                        {"rF1", "footer", "footer1.xml"},
                        {"rH2", "header", "HEADER2.xml"},
                        {"rN", "footnotes", "/Word/footnotes.xml"}}),
         true},
        {"Word/styles.xml", partXml("styles", para(run("style text is not document text"))), true},
        {"Word/header1.xml", partXml("hdr", para(run("first page header"))), true},
        {"Word/header2.xml", partXml("hdr", para(run("页眉 default")) + para(run("second line"))), true},
        {"Word/footer1.xml", partXml("ftr", para(run("footer"))), true},
        {"Word/footer9.xml", partXml("ftr", para(run("unreferenced footer"))), true},
        {"Word/comments.xml",
         partXml("comments", "<w:comment w:id=\"0\" w:author=\"A\">" + para(run("a comment")) + "</w:comment>"), true},
        {"Word/footnotes.xml",
         partXml("footnotes", note("footnote", "0", "separator", "----") +
                                  note("footnote", "1", "continuationSeparator", "~~~~") +
                                  note("footnote", "2", "", "脚注 one")),
         true},
        {"Word/endnotes.xml",
         partXml("endnotes", note("endnote", "0", "separator", "----") + note("endnote", "1", "", "endnote &lt;1&gt;")),
         true},
    };
}

// The order is body, footnotes, headers and footers, comments, endnotes. Headers and footers form
// one group, so the footer comes between the two headers, as rF1 does between rH1 and rH2.
TEST(DocxParts, ExtraPartsFollowTheBodyInTheirOrder) {
    auto r = readDocx("parts.docx", testzip::build(fullPackage()));
    EXPECT_TRUE(r.ok) << r.fail;
    EXPECT_EQ(r.text,
              "body one\r\nbody & two\r\n脚注 one\r\nfirst page header\r\nfooter\r\n页眉 default\r\nsecond line\r\n"
              "a comment\r\nendnote <1>");
}

// An extra part that can't be read is left out whole and the document still counts as read. The
// header ending in "lost &" doesn't even give "lost". Without the main part's relationships no
// extra part can be found, so only the body remains.
TEST(DocxParts, DamagedExtraPartCostsOnlyItsOwnText) {
    struct Case {
        const char* what;
        std::string part;
        // May carry another name than the part it replaces. That is how the comments case leaves a
        // relationship pointing at nothing.
        testzip::Entry replacement;
        std::string expected;
    } cases[] = {
        {"footnotes whose data is corrupt",
         "Word/footnotes.xml",
         {.name = "Word/footnotes.xml",
          .content = partXml("footnotes", note("footnote", "2", "", "lost") + std::string(3000, ' ')),
          .deflate = true,
          .corruptData = true},
         "body one\r\nbody & two\r\nfirst page header\r\nfooter\r\n页眉 default\r\nsecond line\r\na comment\r\nendnote "
         "<1>"},
        {"header ending in a lone ampersand",
         "Word/header2.xml",
         {"Word/header2.xml", partXml("hdr", para(run("lost &"))), true},
         "body one\r\nbody & two\r\n脚注 one\r\nfirst page header\r\nfooter\r\na comment\r\nendnote <1>"},
        {"comments named but missing",
         "Word/comments.xml",
         {"Word/other.xml", "", true},
         "body one\r\nbody & two\r\n脚注 one\r\nfirst page header\r\nfooter\r\n页眉 default\r\nsecond line\r\nendnote "
         "<1>"},
        {"relationships of the main part unreadable",
         "Word/_rels/Main.xml.rels",
         {.name = "Word/_rels/Main.xml.rels", .content = std::string(3000, 'r'), .deflate = true, .corruptData = true},
         "body one\r\nbody & two"},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that one case's damage doesn't reach the next.
        auto entries = fullPackage();
        for (auto& e : entries)
            if (e.name == c.part) e = c.replacement;
        auto r = readDocx("damaged-part.docx", testzip::build(entries));
        EXPECT_TRUE(r.ok) << c.what << ": " << r.fail;
        EXPECT_EQ(r.text, c.expected) << c.what;
    }
}

// The counterpart of HeaderOnlyDocumentHasNoText: here the relationships name the extra parts, so
// an empty body is no failure.
TEST(DocxParts, HeaderAndNotesAloneAreText) {
    auto entries = fullPackage();
    // The section refers to rH1 only, yet the footer and the other header are expected as well,
    // since the relationships decide what is read.
    entries[1].content = documentXml(para("") + "<w:sectPr><w:headerReference r:id=\"rH1\"/></w:sectPr>");
    auto r = readDocx("empty-body.docx", testzip::build(entries));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.fail, "");
    // A prefix check: the text has to begin with the footnote, with no line break left over from
    // the empty body. The comment and endnote that follow are not compared.
    EXPECT_EQ(r.text.rfind("脚注 one\r\nfirst page header\r\nfooter\r\n页眉 default", 0), 0u) << r.text;
}

// Calls GetDocxText directly, because readDocx would create the file first. The detail between
// reason and path is left open.
TEST(DocxPackage, MissingFileFailsWithItsPath) {
    trawlet::Failure fail;
    std::u16string text;
    std::string path = scratchDir() + "absent.docx";
    trawlet::GetDocxText(u16(path), fail, text);
    EXPECT_EQ(text, u"");
    EXPECT_EQ(u8(fail.text()).rfind("处理docx文件失败。|", 0), 0u);
    EXPECT_NE(u8(fail.text()).find("|" + path), std::string::npos);
}

// The name holds characters that no legacy code page can express, so the open would fail if the
// path were narrowed to one on the way.
TEST(DocxPackage, PathOutsideAnyLegacyCodePageOpens) {
    const std::string path = copyUnderUnencodableName("docx/forensics_a-text.docx", ".docx");
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetDocxText(u16(path), fail, text);
    EXPECT_EQ(fail.text(), u"");
    EXPECT_NE(u8(text).find("This is the second page."), std::string::npos);
}

// ---- the corpus ----

std::string withoutBlanks(const std::string& s) {
    // Drops bytes up to 32, which covers blanks, tabs and line breaks. The cast matters: where
    // char is signed, UTF-8 bytes from 0x80 up are negative, and a character such as "中" would be
    // dropped too. A no-break space stays, since both its bytes are above 32.
    std::string out;
    for (char c : s)
        if (static_cast<unsigned char>(c) > 32) out += c;
    return out;
}

// The phrases are docx2txt's, which turns tabs into blanks where this reader puts
// nothing, so blanks are left out on both sides.
TEST(DocxCorpus, ReadableFilesGiveTheirPhrases) {
    int checked = 0;
    for (const auto& row : manifest()) {
        // Rows with a password are left to EncryptedPackagesAndImageOnlyFileFail. Rows without
        // phrases give nothing to compare.
        if (row.kind != "docx" || !row.password.empty() || row.phrases.empty()) continue;
        // All its text is math (m:t elements), which is not body text for this reader.
        if (row.path == "docx/texgyre_test-word-termes_math.docx") continue;
        trawlet::Failure fail;
        std::u16string text;
        std::string path = corpusDir() + row.path;
        trawlet::GetDocxText(u16(path), fail, text);
        EXPECT_EQ(u8(fail.text()), "") << row.path;
        std::string flat = withoutBlanks(u8(text));
        for (const auto& phrase : row.phrases)
            EXPECT_NE(flat.find(withoutBlanks(phrase)), std::string::npos) << row.path << " lacks \"" << phrase << "\"";
        ++checked;
    }
    // Keeps the test from passing on nothing, should the manifest be empty or its rows be filtered
    // out.
    EXPECT_GE(checked, 10);
}

// Words a person sees in the page header, the footer and a footnote, after the body in that order.
TEST(DocxCorpus, HeaderFooterAndFootnoteFollowTheBody) {
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetDocxText(u16(corpusDir() + "docx/gen_zh_sunzi.docx"), fail, text);
    EXPECT_EQ(u8(fail.text()), "");
    const std::string t = u8(text);
    // The last occurrence in the text is taken here and the first one of the extra parts below, so
    // the comparison holds for the whole stretch between them.
    const size_t bodyEnd = t.rfind("兵势第五");
    const size_t footnote = t.find("脚注：本文节选自《孙子兵法》");
    const size_t header = t.find("页眉：中文检索测试");
    const size_t footer = t.find("footer: 孙子兵法测试文档");
    // These must stop the test: npos is the largest size_t, so a missing phrase on the right of a
    // "less than" would pass unnoticed.
    ASSERT_NE(bodyEnd, std::string::npos);
    ASSERT_NE(footnote, std::string::npos);
    ASSERT_NE(header, std::string::npos);
    ASSERT_NE(footer, std::string::npos);
    EXPECT_LT(bodyEnd, footnote);
    EXPECT_LT(footnote, header);
    EXPECT_LT(header, footer);
}

// A password-protected Office document is stored as a compound file around the encrypted package,
// not as a zip, so the reader reports it as no zip archive.
TEST(DocxCorpus, EncryptedPackagesAndImageOnlyFileFail) {
    int checked = 0;
    for (const auto& row : manifest()) {
        if (row.kind != "docx" || row.password.empty()) continue;
        trawlet::Failure fail;
        std::u16string text;
        std::string path = corpusDir() + row.path;
        trawlet::GetDocxText(u16(path), fail, text);
        EXPECT_EQ(text, u"") << row.path;
        EXPECT_EQ(u8(fail.text()), "处理docx文件失败。|Not a zip archive|" + path);
        ++checked;
    }
    // An exact count, so adding an encrypted docx row to the manifest means changing it here.
    EXPECT_EQ(checked, 2);
    trawlet::Failure fail;
    std::u16string text;
    // This file opens as a package but holds no text elements, so it gets the "no text" message
    // instead of the read failure.
    std::string path = corpusDir() + "docx/mimetype_docx.1.docx";
    trawlet::GetDocxText(u16(path), fail, text);
    EXPECT_EQ(u8(fail.text()), "未获取到文本。|也许是docx文件无文本内容|" + path);
}

}  // namespace
