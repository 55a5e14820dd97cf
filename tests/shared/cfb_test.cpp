/*
 * Checks cfb::CompoundFile on images that testcfb::build makes in memory and on sample files from
 * a corpus folder. A typical test builds an image, sometimes overwrites a FAT link or a directory
 * field at an offset taken from the Image, opens it and compares what comes back with the data put
 * in. The expected outcome depends on the damage: loops in a chain fail, while a chain or file
 * that ends early still yields the bytes that exist. Streams are read both as copies and as runs
 * pointing into the image, and the two must agree. The corpus tests skip themselves when their
 * folder holds nothing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "shared/cfb/cfb.h"
#include "cfb_builder.h"

namespace {

// The i / 251 term makes sectors differ. i * 7 alone repeats after 256 bytes, so all 512-byte
// sectors would be equal and a wrong order would go unseen; with it, byte 512 is seed + 2 instead
// of seed.
std::string pattern(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char(seed + i * 7 + i / 251);
    return s;
}

// Widens char by char without decoding, so the result is right for ASCII text only.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

TEST(CompoundFile, ReadsMiniAndRegularStreamsInDirectoryOrder) {
    // The sizes lie on both sides of the 4096-byte cutoff, so one stream is read through the mini
    // FAT and the other through the FAT.
    std::string small = pattern(300, 'a'), big = pattern(9000, 'b');
    auto img = testcfb::build({{u"WordDocument", big}, {u"1Table", small}, {u"ObjectPool", "", true}, {u"Empty", ""}});
    cfb::CompoundFile f;
    ASSERT_TRUE(f.openMemory(img.bytes)) << f.error();
    auto root = f.rootEntries();
    ASSERT_EQ(root.size(), 4u);
    EXPECT_EQ(root[0].name, u"WordDocument");
    EXPECT_EQ(root[0].size, 9000u);
    EXPECT_EQ(root[1].name, u"1Table");
    EXPECT_TRUE(root[2].isStorage);
    EXPECT_FALSE(root[3].isStorage);
    EXPECT_EQ(root[3].size, 0u);
    std::string out;
    ASSERT_TRUE(f.readRootStream(u"WordDocument", out));
    EXPECT_EQ(out, big);
    ASSERT_TRUE(f.readRootStream(u"1table", out)) << "names compare without case";
    EXPECT_EQ(out, small);
    ASSERT_TRUE(f.readRootStream(u"Empty", out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(f.hasRootStream(u"WORDDOCUMENT"));
    EXPECT_FALSE(f.hasRootStream(u"ObjectPool")) << "a storage is not a stream";
    EXPECT_FALSE(f.readRootStream(u"Missing", out));
    // A storage is refused as a stream but accepted as a path to list, where it simply has no
    // entries.
    EXPECT_FALSE(f.readStream({u"ObjectPool"}, out));
    EXPECT_TRUE(f.entries({u"ObjectPool"}).empty());
}

TEST(CompoundFile, Version4With4096ByteSectors) {
    // 1000 bytes take 16 mini sectors, which stay 64 bytes long in version 4; 20000 bytes take
    // five sectors of 4096.
    std::string small = pattern(1000, 'm'), big = pattern(20000, 'n');
    auto img = testcfb::build({{u"Small", small}, {u"Big", big}}, 12);
    cfb::CompoundFile f;
    ASSERT_TRUE(f.openMemory(img.bytes)) << f.error();
    std::string out;
    ASSERT_TRUE(f.readRootStream(u"Small", out));
    EXPECT_EQ(out, small);
    ASSERT_TRUE(f.readRootStream(u"Big", out));
    EXPECT_EQ(out, big);
}

std::string joined(const std::vector<std::string_view>& runs) {
    std::string s;
    for (auto r : runs) s += r;
    return s;
}

// A large stream is handed out as runs of the caller's image, in stream order,
// holding exactly the bytes readStream copies.
TEST(CompoundFile, StreamRunsFollowTheChain) {
    std::string big = pattern(9000, 'q');
    auto img = testcfb::build({{u"WordDocument", big}, {u"Small", pattern(100, 's')}});
    // The number already includes the FAT sectors, so it can be used directly with sectorOffset
    // and fatEntryOffset.
    const uint32_t s0 = img.start[0];
    {
        // The runs point into img.bytes, so this block ends f and its runs before the image is
        // changed below.
        cfb::CompoundFile f;
        ASSERT_TRUE(f.openView(img.bytes.data(), img.bytes.size())) << f.error();
        std::vector<std::string_view> runs;
        ASSERT_TRUE(f.rootStreamRuns(u"worddocument", runs));
        // The builder lays the 18 sectors of the stream side by side, so they join into one run,
        // cut at 9000 bytes.
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].data(), img.bytes.data() + img.sectorOffset(s0)) << "no copy";
        EXPECT_EQ(joined(runs), big);
        EXPECT_FALSE(f.rootStreamRuns(u"Small", runs)) << "mini streams are not in the image as they are";
        // A refused call must also clear the runs left over from the call before.
        EXPECT_TRUE(runs.empty());
        EXPECT_FALSE(f.rootStreamRuns(u"Missing", runs));
    }
    // Second and third sectors swapped in the file and in the chain.
    std::string a = img.bytes.substr(img.sectorOffset(s0 + 1), 512);
    std::string b = img.bytes.substr(img.sectorOffset(s0 + 2), 512);
    img.bytes.replace(img.sectorOffset(s0 + 1), 512, b);
    img.bytes.replace(img.sectorOffset(s0 + 2), 512, a);
    // The chain becomes s0, s0 + 2, s0 + 1, s0 + 3 and onwards. As the contents were swapped too,
    // following the links gives the old data, while reading the sectors in file order would not.
    img.put32(img.fatEntryOffset(s0), s0 + 2);
    img.put32(img.fatEntryOffset(s0 + 2), s0 + 1);
    img.put32(img.fatEntryOffset(s0 + 1), s0 + 3);
    cfb::CompoundFile f;
    ASSERT_TRUE(f.openMemory(img.bytes)) << f.error();
    std::string copied;
    ASSERT_TRUE(f.readRootStream(u"WordDocument", copied));
    EXPECT_EQ(copied, big);
    std::vector<std::string_view> runs;
    ASSERT_TRUE(f.rootStreamRuns(u"WordDocument", runs));
    // The runs are s0 alone, s0 + 2 alone, s0 + 1 alone, and s0 + 3 to the end as one piece.
    EXPECT_EQ(runs.size(), 4u);
    EXPECT_EQ(joined(runs), big);
}

// A stream running into the cut-short last sector of a file reads as zeros
// there; the image holds no such bytes to hand out.
TEST(CompoundFile, StreamRunsOfACutShortFile) {
    // 5000 bytes fill ten sectors, so start + 9 is the last link of the chain, and the directory
    // sector becomes the eleventh.
    std::string big = pattern(5000, 'r');
    auto img = testcfb::build({{u"Big", big}});
    // The stream's chain goes on into the directory sector, the file's last.
    img.put32(img.fatEntryOffset(img.start[0] + 9), img.dirSector);
    // Entry 1 at offset 128 is the stream, and 0x78 is its size field. Without the larger size the
    // reader would stop at 5000 bytes and never reach the directory sector.
    img.put32(img.sectorOffset(img.dirSector) + 128 + 0x78, 11 * 512);
    cfb::CompoundFile whole;
    ASSERT_TRUE(whole.openMemory(img.bytes)) << whole.error();
    std::vector<std::string_view> runs;
    ASSERT_TRUE(whole.rootStreamRuns(u"Big", runs));
    std::string out;
    ASSERT_TRUE(whole.readRootStream(u"Big", out));
    EXPECT_EQ(joined(runs), out);
    EXPECT_EQ(out.size(), 11u * 512);

    // Leaves 412 bytes of the directory sector. The root and the one stream need 256, so the file
    // still opens.
    img.bytes.resize(img.bytes.size() - 100);
    cfb::CompoundFile cut;
    ASSERT_TRUE(cut.openMemory(img.bytes)) << cut.error();
    // A run can only point at bytes that exist, so this call has to fail, while the copying read
    // below can fill in zeros.
    EXPECT_FALSE(cut.rootStreamRuns(u"Big", runs));
    ASSERT_TRUE(cut.readRootStream(u"Big", out));
    EXPECT_EQ(out.size(), 11u * 512);
    EXPECT_EQ(out.substr(0, 5000), big);
    EXPECT_EQ(out.substr(out.size() - 100), std::string(100, '\0'));
}

TEST(CompoundFile, RejectsWhatIsNotACompoundFile) {
    // The third input has the right signature and no header behind it, so passing the signature
    // check alone must not be enough.
    const std::vector<std::string> bad = {"", "plain text, not a compound file",
                                          std::string(reinterpret_cast<const char*>(cfb::kSignature), 8)};
    for (const auto& b : bad) {
        cfb::CompoundFile f;
        EXPECT_FALSE(f.openMemory(b));
        EXPECT_FALSE(f.error().empty());
        EXPECT_TRUE(f.rootEntries().empty());
    }
    EXPECT_TRUE(cfb::CompoundFile::hasSignature(cfb::kSignature, 8));
    EXPECT_FALSE(cfb::CompoundFile::hasSignature(cfb::kSignature, 7));
}

TEST(CompoundFile, BadSectorShiftFails) {
    auto img = testcfb::build({{u"A", "x"}});
    // Changes the low byte of the sector shift from 9 to 10, a value that belongs to neither
    // version.
    img.bytes[0x1E] = 10;
    cfb::CompoundFile f;
    EXPECT_FALSE(f.openMemory(img.bytes));
}

TEST(CompoundFile, CycleInStreamChainFailsInsteadOfLooping) {
    auto img = testcfb::build({{u"Big", pattern(5000, 'x')}});
    uint32_t s = img.start[0];
    // Second sector of the stream points back to the first.
    uint32_t second = img.get32(img.fatEntryOffset(s));
    img.put32(img.fatEntryOffset(second), s);
    cfb::CompoundFile f;
    ASSERT_TRUE(f.openMemory(img.bytes));
    std::string out;
    // The loop is met while the stream is read, so opening works and only this call fails. It must
    // not leave the part read so far in out.
    EXPECT_FALSE(f.readRootStream(u"Big", out));
    EXPECT_TRUE(out.empty());
}

TEST(CompoundFile, CycleInDirectoryChainFailsToOpen) {
    auto img = testcfb::build({{u"A", "x"}});
    // Opening has to read the directory, so a loop in this chain shows up there and not at the
    // first read.
    img.put32(img.fatEntryOffset(img.dirSector), img.dirSector);
    cfb::CompoundFile f;
    EXPECT_FALSE(f.openMemory(img.bytes));
}

TEST(CompoundFile, CycleInDirectoryTreeIsVisitedOnce) {
    auto img = testcfb::build({{u"A", "x"}, {u"B", "y"}});
    // Entry B (index 2) gets entry A (index 1) as its right sibling: a loop in the tree.
    size_t b = img.sectorOffset(img.dirSector) + 2 * 128;
    // 0x48 is the right-sibling link. The root leads to A, A to B and B back to A, yet each must
    // be listed once.
    img.put32(b + 0x48, 1);
    cfb::CompoundFile f;
    ASSERT_TRUE(f.openMemory(img.bytes));
    EXPECT_EQ(f.rootEntries().size(), 2u);
}

TEST(CompoundFile, LastSectorCutShortReadsAsZeros) {
    std::string big = pattern(5000, 'q');
    auto img = testcfb::build({{u"Big", big}});
    // The directory sector is last; its unused tail is cut off.
    img.bytes.resize(img.bytes.size() - 100);
    cfb::CompoundFile f;
    ASSERT_TRUE(f.openMemory(img.bytes)) << f.error();
    std::string out;
    EXPECT_TRUE(f.readRootStream(u"Big", out));
    EXPECT_EQ(out, big);
}

TEST(CompoundFile, StreamSizeLargerThanItsChainIsCut) {
    std::string big = pattern(5000, 'r');
    auto img = testcfb::build({{u"Big", big}});
    size_t e = img.sectorOffset(img.dirSector) + 1 * 128;
    // The size field claims about 2 GB; the chain decides how much is returned, and no error is
    // reported.
    img.put32(e + 0x78, 0x7FFFFFFF);
    cfb::CompoundFile f;
    ASSERT_TRUE(f.openMemory(img.bytes));
    std::string out;
    EXPECT_TRUE(f.readRootStream(u"Big", out));
    // The last 120 bytes are the padding of the tenth sector, because the true length is no longer
    // known.
    EXPECT_EQ(out.size(), 5120u);  // ten whole sectors
    EXPECT_EQ(out.substr(0, 5000), big);
}

TEST(CompoundFile, ChainPointingPastTheFileEnds) {
    std::string big = pattern(5000, 's');
    auto img = testcfb::build({{u"Big", big}});
    uint32_t s = img.start[0];
    // A link beyond the end of the file ends the stream quietly after its first sector, unlike a
    // loop, which is an error.
    img.put32(img.fatEntryOffset(s), 0x00FFFFFF);
    cfb::CompoundFile f;
    ASSERT_TRUE(f.openMemory(img.bytes));
    std::string out;
    EXPECT_TRUE(f.readRootStream(u"Big", out));
    EXPECT_EQ(out, big.substr(0, 512));
}

TEST(CompoundFile, EveryTruncationOfAnImageIsSafe) {
    auto img = testcfb::build({{u"WordDocument", pattern(6000, 'w')}, {u"1Table", pattern(700, 't')}});
    // 37 shares no factor with 512, so the cuts fall at changing places within sectors and fields.
    // Results are ignored on purpose: the test fails only by crashing or hanging.
    for (size_t n = 0; n <= img.bytes.size(); n += 37) {
        cfb::CompoundFile f;
        if (!f.openMemory(img.bytes.substr(0, n))) continue;
        std::string out;
        for (const auto& e : f.rootEntries()) f.readRootStream(e.name, out);
    }
    SUCCEED();
}

TEST(CompoundFile, OpenMissingFileFails) {
    cfb::CompoundFile f;
    EXPECT_FALSE(f.open(u"/nonexistent/dir/none.doc"));
    EXPECT_FALSE(f.error().empty());
}

// With the error code, a missing folder gives an empty list instead of an exception, and the
// callers then skip. Sorting is needed because directory order is unspecified.
std::vector<std::filesystem::path> corpusFiles(const std::string& sub) {
    std::vector<std::filesystem::path> out;
    std::filesystem::path dir = std::filesystem::path(TRAWLET_CORPUS_DIR) / sub;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CompoundFileCorpus, WordFilesHaveTheirStreams) {
    auto files = corpusFiles("doc");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    for (const auto& p : files) {
        SCOPED_TRACE(p.string());
        cfb::CompoundFile f;
        ASSERT_TRUE(f.open(u16(p.string()))) << f.error();
        std::string wd;
        ASSERT_TRUE(f.readRootStream(u"WordDocument", wd));
        ASSERT_GE(wd.size(), 0x200u);
        // wIdent of every Word 97 main stream.
        EXPECT_EQ(uint8_t(wd[0]), 0xECu);
        EXPECT_EQ(uint8_t(wd[1]), 0xA5u);
        // Either name will do, since a document can keep its table stream under one or the other.
        bool hasTable = f.hasRootStream(u"1Table") || f.hasRootStream(u"0Table");
        EXPECT_TRUE(hasTable);
        for (const auto& e : f.rootEntries()) {
            if (e.isStorage) continue;
            std::string out;
            EXPECT_TRUE(f.readRootStream(e.name, out));
            EXPECT_EQ(out.size(), e.size) << std::string(e.name.begin(), e.name.end());
        }
    }
}

TEST(CompoundFileCorpus, WorkbooksHaveAWorkbookStream) {
    auto files = corpusFiles("xls");
    if (files.empty()) GTEST_SKIP() << "no corpus";
    // Files that do not open are passed over, so this count keeps the test from succeeding when
    // none of them opens.
    int opened = 0;
    for (const auto& p : files) {
        SCOPED_TRACE(p.string());
        cfb::CompoundFile f;
        if (!f.open(u16(p.string()))) continue;
        ++opened;
        EXPECT_TRUE(f.hasRootStream(u"Workbook") || f.hasRootStream(u"Book") || f.hasRootStream(u"EncryptedPackage"));
    }
    EXPECT_GT(opened, 0);
}

}  // namespace
