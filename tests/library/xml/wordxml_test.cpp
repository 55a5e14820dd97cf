/*
 * Checks which text TWordDocXDocument takes from a Word package and how its load fails. Body
 * markup is wrapped by doc, zipped and loaded through a temporary file by load, which returns
 * mainText as UTF-8 lines. A table of cases fixes the rules for paragraphs, and the single tests
 * cover entry names, checksums and files that cannot be opened.
 */
#include <gtest/gtest.h>

#include "test_util.h"
#include "u_WordXml.h"
#include "zip_writer.h"

using quillon::TWordDocXDocument;

namespace {

// The body goes in unescaped. The section properties after it are in each document, so they must
// never add a line.
std::string doc(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
           "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
           body + "<w:sectPr/></w:body></w:document>";
}

// Exceptions from Load are not caught here, unlike in testutil::loadedText, so that a test can
// check their type and message.
std::vector<std::string> load(const std::vector<testzip::Entry>& entries) {
    testutil::TempFile f("t.docx", testzip::build(entries));
    TWordDocXDocument d;
    d.Load(f.upath());
    std::vector<std::string> lines;
    for (size_t i = 0; i < d.mainText.count(); ++i) lines.push_back(quillon::utf16ToUtf8(d.mainText[i]));
    return lines;
}

}  // namespace

struct BodyCase {
    const char* label;
    std::string body;
    // One entry for each paragraph that gives text; an empty list means that the document loads
    // but has no lines.
    std::vector<std::string> lines;
};

inline void PrintTo(const BodyCase& c, std::ostream* os) { *os << c.label; }

class WordXmlBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(WordXmlBody, GivesOneLinePerNonEmptyParagraph) {
    EXPECT_EQ(load({{"word/document.xml", doc(GetParam().body), true}}), GetParam().lines);
}

// Text counts only in runs that sit directly in a paragraph. In the long case "a" and "z" join
// into "az", while the runs inside the field, the insertion and the text box are left out. In the
// same way m:t is read in a plain run, giving "y", but not inside m:oMath. A w:tab in a run
// becomes a tab character, whereas the tab stop in the paragraph properties adds nothing. Entities
// are not decoded.
INSTANTIATE_TEST_SUITE_P(
    Cases, WordXmlBody,
    ::testing::Values(
        BodyCase{"two_runs_one_line",
                 "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>lo</w:t></w:r></w:p>",
                 {"Hello"}},
        BodyCase{"table_cells_are_lines",
                 "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>A1</w:t></w:r></w:p></w:tc>"
                 "<w:tc><w:p><w:r><w:t>B1</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
                 {"A1", "B1"}},
        BodyCase{"hyperlink_only_paragraph_gives_nothing",
                 "<w:p><w:hyperlink r:id=\"rId1\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>",
                 {}},
        BodyCase{"text_before_hyperlink_kept",
                 "<w:p><w:r><w:t xml:space=\"preserve\">see </w:t></w:r><w:hyperlink r:id=\"rId1\"><w:r><w:t>link</w:t>"
                 "</w:r></w:hyperlink></w:p>",
                 {"see "}},
        BodyCase{"entity_stays_as_written", "<w:p><w:r><w:t>A &amp; B</w:t></w:r></w:p>", {"A &amp; B"}},
        BodyCase{"run_tab_and_tab_stops",
                 "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr>"
                 "<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t></w:r></w:p>",
                 {"a\tb"}},
        BodyCase{"empty_paragraphs_and_breaks",
                 "<w:p/><w:p><w:r><w:br/><w:cr/></w:r></w:p><w:p><w:r><w:t>x</w:t></w:r></w:p>",
                 {"x"}},
        BodyCase{"fields_and_deletions_and_textboxes_skipped",
                 "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:instrText>PAGE</w:instrText></w:r><w:fldSimple><w:r><w:t>1</w:t>"
                 "</w:r></w:fldSimple><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins><w:r><w:t>new</w:t>"
                 "</w:r></w:ins><w:r><mc:AlternateContent><w:txbxContent><w:p><w:r><w:t>box</w:t></w:r></w:p>"
                 "</w:txbxContent></mc:AlternateContent></w:r><w:r><w:t>z</w:t></w:r></w:p>",
                 {"az"}},
        BodyCase{
            "math_runs_read", "<w:p><m:oMath><w:r><m:t>x</m:t></w:r></m:oMath><w:r><m:t>y</m:t></w:r></w:p>", {"y"}},
        BodyCase{
            "utf8_text", "<w:p><w:r><w:t>\xE4\xB8\xAD\xE6\x96\x87</w:t></w:r></w:p>", {"\xE4\xB8\xAD\xE6\x96\x87"}}),
    [](const auto& p) { return std::string(p.param.label); });

// The part has readable text but the wrong name, so this shows that the main part is looked up by
// name and that its absence throws nothing.
TEST(WordXml, MissingMainPartIsEmptyNotAFailure) {
    EXPECT_TRUE(load({{"word/other.xml", doc("<w:p><w:r><w:t>x</w:t></w:r></w:p>")}}).empty());
}

TEST(WordXml, UpperCaseEntryNameIsFound) {
    EXPECT_EQ(load({{"WORD/DOCUMENT.XML", doc("<w:p><w:r><w:t>x</w:t></w:r></w:p>"), true}}),
              std::vector<std::string>{"x"});
}

TEST(WordXml, CrcErrorInAnotherPartFailsTheLoad) {
    testzip::Entry bad{"word/footnotes.xml", doc("<w:p><w:r><w:t>note</w:t></w:r></w:p>"), true};
    // The damage is in the footnotes, not in the main part, and the load must still fail, so each
    // part's checksum matters even if its text is not wanted.
    bad.corruptCrc = true;
    try {
        load({{"word/document.xml", doc("<w:p><w:r><w:t>x</w:t></w:r></w:p>"), true}, bad});
        FAIL() << "no error";
    } catch (const zip::CrcError& e) {
        EXPECT_STREQ(e.what(), "CRC Error in \"word/footnotes.xml\".");
    }
}

TEST(WordXml, NotAZipAndMissingFileFail) {
    // The file exists but is no zip, so the error must be the one about an invalid document, with
    // the full path in it. The explicit length of 8 fixes how many bytes are taken from the
    // literal.
    testutil::TempFile f("t.docx", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0'));
    TWordDocXDocument d;
    try {
        d.Load(f.upath());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "File " + f.path() + " is not valid MS Word document");
    }
    try {
        // The same object is used again after its failed load; a missing file has its own message,
        // distinct from the one for invalid content.
        d.Load(u"/nonexistent/x.docx");
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "File /nonexistent/x.docx is not found.");
    }
}
