// The library's zip reader with entries that claim or really inflate to huge
// sizes, directly and through doc2str on a ".docx".
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "shared/doc2str.h"
#include "shared/zip/zip.h"
#include "zip_fixture.h"

// Checks that the library bounds what a zip entry may inflate to, whatever size the entry claims.
// Both tests go through the same three packages: a real 4 MiB document above a 1 MiB limit, a tiny
// one claiming almost 4 GiB, and the 4 MiB document again under an 8 MiB limit. The limit is one
// process-wide setting, so each test holds a guard that puts it back.
extern "C" void QUILLON_CALL doc2str(quillon_string* result, quillon_path path);

namespace fs = std::filesystem;

namespace {

struct LimitGuard {
    uint64_t saved = zip::Archive::maxEntrySize();
    ~LimitGuard() { zip::Archive::maxEntrySize() = saved; }
};

long peakRssMb() {
    // The peak is a high-water mark that never falls, so only the growth between two calls says
    // anything about the code between them. Linux reports it in KiB, hence the division.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

// doc2str on a file holding `bytes`: the text, or "<empty>" for the failure result.
std::u16string docToStr(const std::string& bytes) {
    fs::path p = fs::temp_directory_path() / ("trawlet-libbomb-" + std::to_string(::getpid()) + ".docx");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before doc2str opens it.
    std::ofstream(p, std::ios::binary) << bytes;
    std::string native = p.string();
    std::u16string wide(native.begin(), native.end());
    quillon_string r = nullptr;
    doc2str(&r, wide.c_str());
    std::u16string text = r ? std::u16string(r, quillon_string_units(r)) : u"<empty>";
    quillon_free_string(r);
    fs::remove(p);
    return text;
}

}  // namespace

TEST(LibraryZipBomb, OversizedEntriesAreRefused) {
    LimitGuard guard;
    const std::string bigXml = hugezip::repeatedDocumentXml(4 << 20);
    zip::Archive::maxEntrySize() = 1 << 20;
    {
        auto archive = zip::Archive::fromBytes(testzip::build(hugezip::docxPackage(bigXml)), zip::Rules::library());
        try {
            archive.read("word/document.xml");
            ADD_FAILURE() << "no error";
        } catch (const zip::CrcError&) {
            // Handlers are tried in order, so the CRC error is named ahead of the general one to
            // be told apart from the size refusal.
            ADD_FAILURE() << "the CRC error, not the size error";
        } catch (const zip::Error& e) {
            EXPECT_STREQ(e.what(), "Entry \"word/document.xml\" is too large.");
        }
    }
    {
        auto archive = zip::Archive::fromBytes(testzip::build(hugezip::docxPackage("<w:t>x</w:t>", 0xFFFFFFF0u)),
                                               zip::Rules::library());
        // The data does not bear the claim out: the short-content CRC error.
        long before = peakRssMb();
        EXPECT_THROW(archive.read("word/document.xml"), zip::CrcError);
        EXPECT_LT(peakRssMb() - before, 100);
    }
    // The same package must now read back whole, which shows that the limit alone caused the
    // refusal.
    zip::Archive::maxEntrySize() = 8 << 20;
    auto archive = zip::Archive::fromBytes(testzip::build(hugezip::docxPackage(bigXml)), zip::Rules::library());
    EXPECT_EQ(archive.read("word/document.xml"), bigXml);
}

TEST(LibraryZipBomb, Doc2strGivesTheEmptyResult) {
    LimitGuard guard;
    const std::string bigXml = hugezip::repeatedDocumentXml(4 << 20);
    zip::Archive::maxEntrySize() = 1 << 20;
    EXPECT_EQ(docToStr(testzip::build(hugezip::docxPackage(bigXml))), u"<empty>");
    EXPECT_EQ(docToStr(testzip::build(hugezip::docxPackage("<w:t>x</w:t>", 0xFFFFFFF0u))), u"<empty>");
    zip::Archive::maxEntrySize() = 8 << 20;
    std::u16string text = docToStr(testzip::build(hugezip::docxPackage(bigXml)));
    // Twenty units are exactly 9 for "bomb text", 2 for the line end and 9 for the second "bomb
    // text".
    EXPECT_EQ(text.substr(0, 20), u"bomb text\r\nbomb text");
}
