/*
 * Archives are built in memory by testzip::build, with flags and false sizes to damage them,
 * parsed by load and then looked up or read. Together the cases fix when damage shows: sizes,
 * entry counts and offsets that leave the file fail while loading, but a bad checksum or deflate
 * stream fails only on read. Bytes that are no archive load as an empty one without an error.
 */
#include <gtest/gtest.h>

#include "shared/zip/zip.h"
#include "zip_writer.h"

using zip::Archive;

namespace {

Archive load(const std::string& bytes) { return Archive::fromBytes(bytes, zip::Rules::library()); }

const std::string kText = "Hello, zip. Hello, zip. Hello, zip. Hello, zip. The end.";

}  // namespace

struct ZipReadCase {
    const char* label;
    testzip::Entry entry;
    const char* lookup;
};

// GoogleTest finds this by argument lookup and prints the label in a failure instead of the raw
// bytes of the case.
inline void PrintTo(const ZipReadCase& c, std::ostream* os) { *os << c.label; }

class ZipRead : public ::testing::TestWithParam<ZipReadCase> {};

TEST_P(ZipRead, GivesTheContent) {
    const auto& c = GetParam();
    // The extra entry goes first so that the entry under test has index 1, which a lookup that
    // returns 0 by default would miss.
    auto z = load(testzip::build({{"other.txt", "x"}, c.entry}));
    ASSERT_EQ(z.count(), 2u);
    EXPECT_EQ(z.indexOf(c.lookup), 1);
    EXPECT_EQ(z.read(c.lookup), c.entry.content);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, ZipRead,
    ::testing::Values(ZipReadCase{"stored", {"a.txt", kText}, "a.txt"},
                      ZipReadCase{"deflated", {"a.txt", kText, true}, "a.txt"},
                      ZipReadCase{"upper_case_name", {"WORD/DOCUMENT.XML", kText, true}, "word/document.xml"},
                      ZipReadCase{"data_descriptor", {"a.txt", kText, true, true}, "a.txt"},
                      ZipReadCase{"stored_bad_crc_is_not_checked", {"a.txt", kText, false, false, true}, "a.txt"},
                      ZipReadCase{"empty_entry", {"empty", ""}, "EMPTY"}),
    [](const auto& p) { return std::string(p.param.label); });

TEST(Zip, MissingEntryGivesEmptyBytes) {
    auto z = load(testzip::build({{"a.txt", kText, true}}));
    EXPECT_EQ(z.indexOf("b.txt"), -1);
    EXPECT_EQ(z.readIfPresent("b.txt"), "");
}

TEST(Zip, EntriesComeInDirectoryOrder) {
    // The names are deliberately unsorted: sorting would put "z" last, and read(2) would then give
    // "1" instead of "3".
    auto z = load(testzip::build({{"z", "1"}, {"a", "2"}, {"m", "3"}}));
    ASSERT_EQ(z.count(), 3u);
    EXPECT_EQ(z.entries()[0].name, "z");
    EXPECT_EQ(z.entries()[1].name, "a");
    EXPECT_EQ(z.read(2), "3");
}

TEST(Zip, ArchiveCommentHidesTheEndRecord) {
    auto z = load(testzip::build({{"a.txt", kText}}, {.comment = "a comment"}));
    EXPECT_EQ(z.count(), 0u);
    EXPECT_EQ(z.readIfPresent("a.txt"), "");
}

TEST(Zip, NotAZipLoadsEmpty) {
    // Empty input and "PK" are shorter than the 22-byte end record; the 100 bytes are long enough
    // but hold no signature.
    for (std::string bytes : {std::string(), std::string("PK"), std::string(100, 'x')}) {
        auto z = load(bytes);
        EXPECT_EQ(z.count(), 0u);
        EXPECT_EQ(z.readIfPresent("anything"), "");
    }
}

TEST(Zip, CrcMismatchNamesTheEntry) {
    auto z = load(testzip::build({{"word/document.xml", kText, true, false, true}}));
    try {
        z.read("word/document.xml");
        FAIL() << "no error";
    } catch (const zip::CrcError& e) {
        EXPECT_STREQ(e.what(), "CRC Error in \"word/document.xml\".");
    }
}

TEST(Zip, IndexOutOfRange) {
    auto z = load(testzip::build({{"a", "1"}}));
    // With one entry only index 0 is valid, so -1 and 1 are the nearest values on either side.
    for (int i : {-1, 1, 100}) {
        try {
            z.read(i);
            FAIL() << i;
        } catch (const zip::Error& e) {
            EXPECT_STREQ(e.what(), "Index out of range.");
        }
    }
}

TEST(Zip, CompressedSizeLargerThanTheFileFails) {
    testzip::Entry e{"a.txt", kText, true};
    e.lieCompressed = 0x7FFFFFF0;
    EXPECT_THROW(load(testzip::build({e})), zip::Error);
}

TEST(Zip, UncompressedSizeLargerThanTheDataGivesTheCrcError) {
    // the inflate stops short of the stated size: empty content, no match
    testzip::Entry e{"a.txt", kText, true};
    e.lieUncompressed = 0xFFFFFFF0;
    auto z = load(testzip::build({e}));
    EXPECT_THROW(z.read("a.txt"), zip::CrcError);
}

TEST(Zip, TruncatedDirectoryFails) {
    std::string bytes = testzip::build({{"a.txt", kText}, {"b.txt", kText}});
    // claim more entries than the directory holds
    bytes[bytes.size() - 22 + 10] = 40;
    // The end record is the last 22 bytes and its total entry count starts at offset 10, so the
    // low byte goes from 2 to 40.
    EXPECT_THROW(load(bytes), zip::Error);
    // a local header offset beyond the end
    bytes = testzip::build({{"a.txt", kText}});
    // Steps back over the end record and the single directory header, 46 fixed bytes plus the 5 of
    // "a.txt".
    size_t cd = bytes.size() - 22 - (46 + 5);
    // The local header offset is little-endian in bytes 42 to 45, so an offset of 0 becomes
    // 0x7F0000F0.
    bytes[cd + 42] = char(0xF0);
    bytes[cd + 45] = char(0x7F);
    EXPECT_THROW(load(bytes), zip::Error);
}

TEST(Zip, CorruptDeflateDataIsAnError) {
    testzip::Entry e{"a.txt", kText, true};
    std::string bytes = testzip::build({e});
    // the first byte of the deflate stream: an invalid block type 3
    bytes[30 + 5] = char(0x07);
    // The stream starts after the 30-byte local header and the 5-byte name. Loading does not
    // inflate, so it still succeeds here.
    auto z = load(bytes);
    EXPECT_THROW(z.read("a.txt"), zip::Error);
}
