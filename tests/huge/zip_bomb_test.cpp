// Zip entries that claim or really inflate to huge sizes: the DOCX reader and
// the workbook zip give a failure text within bounded memory.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <filesystem>
#include <fstream>

#include "extract/FindText.h"
#include "extract/docx/get_docx_text.h"
#include "platform/platform.h"
#include "temp_dir.h"
#include "shared/zip/zip.h"
#include "zip_fixture.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {

using testutil::TempDir;

template <typename T>
struct Restore {
    T& ref;
    T saved;
    explicit Restore(T& r) : ref(r), saved(r) {}
    ~Restore() { ref = saved; }
};

long peakRssMb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

bool startsWith(const std::u16string& s, std::u16string_view p) { return s.rfind(p, 0) == 0; }

std::string minimalXlsx(const std::string& sheetXml, uint32_t claimedSize = 0) {
    return testzip::build({
        {"[Content_Types].xml", "<Types/>", true},
        {"_rels/.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>",
         true},
        {"xl/workbook.xml", "<workbook><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>",
         true},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships><Relationship Id=\"rId1\" Type=\"http://x/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/></Relationships>",
         true},
        {.name = "xl/worksheets/sheet1.xml", .content = sheetXml, .deflate = true, .lieUncompressed = claimedSize},
    });
}

std::string sheetOfCells(size_t bytes) {
    std::string x = "<worksheet><sheetData>";
    for (int r = 1; x.size() < bytes; ++r)
        x += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
             "\" t=\"inlineStr\"><is><t>cell</t></is></c></row>";
    return x + "</sheetData></worksheet>";
}

}  // namespace

// An entry whose headers claim 4 GB but whose data is a few bytes, and one whose
// data really inflates beyond the limit: both are failures, found before the
// big allocation; the same package below the limit still reads.
TEST(ZipBomb, DocxReaderRefusesOversizedDocumentPart) {
    Restore<uint64_t> limit(zip::Archive::maxEntrySize());
    TempDir dir;
    const std::string bigXml = hugezip::repeatedDocumentXml(4 << 20);  // 4 MB, deflates to a few KB
    struct Case {
        const char* name;
        std::string bytes;
        uint64_t limit;
        const char16_t* failStart;  // nullptr: reads
    } cases[] = {
        {"claims 4 GB", testzip::build(hugezip::docxPackage("<w:t>x</w:t>", 0xFFFFFFF0u)), uint64_t(256) << 20,
         u"处理docx文件失败。|Zip entry \"word/document.xml\" is too large"},
        {"inflates past the limit", testzip::build(hugezip::docxPackage(bigXml)), 1 << 20,
         u"处理docx文件失败。|Zip entry \"word/document.xml\" is too large"},
        {"claims less than it inflates to", testzip::build(hugezip::docxPackage(bigXml, 1000)), 1 << 20,
         u"处理docx文件失败。|Zip entry \"word/document.xml\" is damaged"},
        {"same part under the limit", testzip::build(hugezip::docxPackage(bigXml)), 8 << 20, nullptr},
    };
    for (auto& c : cases) {
        zip::Archive::maxEntrySize() = c.limit;
        std::u16string path = dir.write(std::string(c.name) + ".docx", c.bytes);
        trawlet::Failure fail;
        std::u16string text;
        long before = peakRssMb();
        GetFileText(path, 0, fail, text);
        EXPECT_LT(peakRssMb() - before, 200) << c.name;
        if (c.failStart) {
            EXPECT_TRUE(startsWith(fail.text(), c.failStart)) << c.name << ": " << platform::toUtf8(fail.text());
            EXPECT_EQ(fail.text().substr(fail.text().size() - path.size()), path) << c.name;
            EXPECT_TRUE(text.empty()) << c.name;
        } else {
            EXPECT_EQ(fail.text(), u"") << c.name;
            EXPECT_EQ(text.substr(0, 20), u"bomb text\r\nbomb text") << c.name;
        }
    }
}

namespace {
// This process's resident memory and its peak since the last reset, in MB.
long statusMb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field))) / 1024;
    return -1;
}
bool resetPeakRss() { return bool(std::ofstream("/proc/self/clear_refs") << "5"); }
}  // namespace

// A document part of 64 MB of markup around little text: the reader holds a piece
// of it at a time and the text, not the part. The package is made in a child
// process, so that none of its making stays in this one's memory.
TEST(ZipBomb, DocxReaderHoldsAPieceOfThePartNotThePart) {
    TempDir dir;
    const std::string file = (dir.path / "formatted.docx").string();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string paragraph =
            "<w:p><w:pPr><w:spacing w:before=\"120\" w:after=\"120\"/><w:ind w:left=\"720\"/></w:pPr><w:r><w:rPr>"
            "<w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:eastAsia=\"SimSun\"/><w:b/><w:i/><w:color "
            "w:val=\"1F497D\"/><w:sz w:val=\"24\"/></w:rPr><w:t>row</w:t></w:r></w:p>";
        std::string xml = "<?xml version=\"1.0\"?><w:document><w:body>";
        xml.reserve(size_t(65) << 20);
        while (xml.size() < (size_t(64) << 20)) xml += paragraph;
        xml += "<w:p><w:r><w:t>last words</w:t></w:r></w:p></w:body></w:document>";
        std::ofstream(file, std::ios::binary) << testzip::build(hugezip::docxPackage(std::move(xml)));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(resetPeakRss());
    const long before = statusMb("VmRSS:");
    trawlet::Failure fail;
    std::u16string text;
    GetFileText(platform::fromUtf8(file), 0, fail, text);
    const long peak = statusMb("VmHWM:");
    EXPECT_EQ(fail.text(), u"");
    EXPECT_EQ(text.substr(text.size() - 15), u"row\r\nlast words");
    // The text is about 2 MB (4 MB while it grows); the part 64 MB. The
    // sanitizers' allocators keep more per block, still far below the part.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    const long bound = 32;
#else
    const long bound = 16;
#endif
#else
    const long bound = 16;
#endif
    EXPECT_LT(peak - before, bound) << "before " << before << " MB, peak " << peak << " MB";
}

TEST(ZipBomb, WorkbookZipRefusesOversizedParts) {
    Restore<uint64_t> limit(zip::Archive::maxEntrySize());
    const std::string bigSheet = sheetOfCells(4 << 20);
    zip::Archive::maxEntrySize() = 1 << 20;
    // Really inflates past the limit (the recorded size true or understated).
    for (uint32_t claim : {0u, 1000u}) {
        auto archive = zip::Archive::fromBytes(minimalXlsx(bigSheet, claim), zip::Rules::workbooks());
        EXPECT_THROW(archive.read("xl/worksheets/sheet1.xml"), zip::Error) << claim;
    }
    // Claims 4 GB.
    auto claims4g = zip::Archive::fromBytes(minimalXlsx("<worksheet/>", 0xFFFFFFF0u), zip::Rules::workbooks());
    EXPECT_THROW(claims4g.read("xl/worksheets/sheet1.xml"), zip::Error);
    zip::Archive::maxEntrySize() = 8 << 20;
    auto fits = zip::Archive::fromBytes(minimalXlsx(bigSheet), zip::Rules::workbooks());
    EXPECT_EQ(fits.read("xl/worksheets/sheet1.xml"), bigSheet);
}

// A size claim under the limit is not allocated before the data shows it.
TEST(ZipBomb, WorkbookZipDoesNotAllocateTheClaimedSize) {
    Restore<uint64_t> limit(zip::Archive::maxEntrySize());
    zip::Archive::maxEntrySize() = uint64_t(1) << 30;
    auto archive = zip::Archive::fromBytes(minimalXlsx("<worksheet/>", 900u << 20), zip::Rules::workbooks());
    long before = peakRssMb();
    EXPECT_EQ(archive.read("xl/worksheets/sheet1.xml"), "<worksheet/>");
    EXPECT_LT(peakRssMb() - before, 100);
}

TEST(ZipBomb, WorkbookReaderGivesFailureText) {
    Restore<uint64_t> limit(zip::Archive::maxEntrySize());
    zip::Archive::maxEntrySize() = 1 << 20;
    TempDir dir;
    std::u16string path = dir.write("bomb.xlsx", minimalXlsx(sheetOfCells(4 << 20)));
    trawlet::Failure fail;
    std::u16string text;
    GetFileText(path, 0, fail, text);
    EXPECT_TRUE(startsWith(fail.text(), u"处理xls文件失败。|zip entry too large")) << platform::toUtf8(fail.text());
    EXPECT_TRUE(text.empty());
    zip::Archive::maxEntrySize() = 8 << 20;
    GetFileText(path, 0, fail, text);
    EXPECT_EQ(fail.text(), u"");
    EXPECT_EQ(text.substr(0, 12), u"[S]\r\ncell|ce");
}
