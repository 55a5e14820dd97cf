// The cache seen through GetFileText, with a stand-in library that counts its
// reads: a kept text is given back only for the very version it came from.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "cache_fixture.h"
#include "extract/textcache/byte_pairs.h"
#include "extract/textcache/checksum.h"
#include "extract/textcache/encrypted.h"
#include "extract/textcache/text_cache.h"
#include "platform/platform.h"
#include "word_fixtures.h"

using namespace cachetest;

#ifdef TRAWLET_LINK_QUILLON
extern "C" void doc2str(quillon_string* result, quillon_path path);
#endif

namespace {

std::atomic<int> g_reads{0};

// Stand-in for doc2str: the text is what follows the compound-file signature; a
// body "empty" gives nothing (the program reports the file as unreadable).
void countingDoc2str(quillon_string* result, quillon_path path) {
    ++g_reads;
    std::string bytes;
    platform::readWholeFile(std::u16string(path), bytes);
    std::string body = bytes.size() > 8 ? bytes.substr(8) : std::string();
    quillon_free_string(*result);
    *result = nullptr;
    if (body == "empty") return;
    std::u16string text = platform::fromUtf8(body) + u"\r\n";
    *result = quillon_alloc_string(text.data(), uint32_t(text.size()));
}

std::string wordFile(const std::string& body) { return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + body; }

class TextCache : public ::testing::Test {
protected:
    void SetUp() override {
        trawlet::docEntries[0] = &countingDoc2str;
        useCacheAt(cacheDir());
        g_reads = 0;
    }
    void TearDown() override { trawlet::docEntries[0] = nullptr; }
    fs::path cacheDir() const { return tmp.path / "cache"; }
    std::u16string doc(const std::string& name, const std::string& body) const {
        return tmp.write(name, wordFile(body));
    }
    fs::path at(const std::string& name) const { return tmp.path / name; }
    // Reads through the program; returns the outcome and how often the library was asked.
    std::pair<Outcome, int> read(const std::u16string& path) {
        const int before = g_reads;
        Outcome o = readThroughProgram(path);
        return {o, g_reads - before};
    }
    testutil::TempDir tmp;
};

void setModified(const fs::path& p, const struct timespec& when) {
    struct timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

struct VersionCase {
    const char* name;
    std::function<void(const fs::path& file)> change;
    bool readAgain;
    const char* textAfter;  // nullptr: nothing (the file is gone)
    const char* readName;   // the name read afterwards when not the file's own
};

TEST_F(TextCache, GivesTheKeptTextOnlyForTheSameVersionOfTheDocument) {
    const VersionCase cases[] = {
        {"unchanged", [](const fs::path&) {}, false, "original body", nullptr},
        {"rewritten at the same size, time put back",
         [](const fs::path& f) {
             struct stat st;
             ASSERT_EQ(stat(f.c_str(), &st), 0);
             std::ofstream(f, std::ios::binary) << wordFile("changed! body");
             setModified(f, st.st_mtim);
         },
         true, "changed! body", nullptr},
        {"touched",
         [](const fs::path& f) {
             setModified(f, {0, UTIME_NOW});
         },
         true, "original body", nullptr},
        {"replaced by a rename",
         [](const fs::path& f) {
             fs::path n = f.string() + ".new";
             std::ofstream(n, std::ios::binary) << wordFile("replaced body");
             fs::rename(n, f);
         },
         true, "replaced body", nullptr},
        {"moved to another name", [](const fs::path& f) { fs::rename(f, f.string() + ".moved.doc"); }, true,
         "original body", ".moved.doc"},
        {"deleted", [](const fs::path& f) { fs::remove(f); }, false, nullptr, nullptr},
    };
    std::vector<std::u16string> paths;
    for (size_t i = 0; i < std::size(cases); ++i)
        paths.push_back(doc("v" + std::to_string(i) + ".doc", "original body"));
    waitUntilSettled();
    for (const auto& p : paths) EXPECT_EQ(read(p).second, 1);
    for (const auto& p : paths) {
        auto [o, reads] = read(p);
        EXPECT_EQ(reads, 0) << "a second search reads the document again";
        EXPECT_EQ(o.text, u"original body\r\n");
    }
    for (size_t i = 0; i < std::size(cases); ++i) cases[i].change(at("v" + std::to_string(i) + ".doc"));
    waitUntilSettled();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const VersionCase& c = cases[i];
        SCOPED_TRACE(c.name);
        std::string name = "v" + std::to_string(i) + ".doc";
        std::u16string path = platform::fromNative((tmp.path / (c.readName ? name + c.readName : name)).string());
        auto [o, reads] = read(path);
        EXPECT_EQ(reads, c.readAgain ? 1 : 0);
        EXPECT_EQ(o.text, c.textAfter ? platform::fromUtf8(c.textAfter) + u"\r\n" : u"");
        EXPECT_TRUE(o.fail.empty());
        // The new version is kept in its turn.
        auto [again, readsAgain] = read(path);
        EXPECT_EQ(readsAgain, 0);
        EXPECT_EQ(again, o);
    }
}

TEST_F(TextCache, ADocumentChangedInTheLastSecondsIsReadEachTime) {
    std::u16string p = doc("fresh.doc", "fresh body");
    EXPECT_EQ(read(p).second, 1);
    EXPECT_EQ(read(p).second, 1);
    EXPECT_TRUE(entryFiles(cacheDir()).empty());
}

struct Damage {
    const char* name;
    std::function<void(const fs::path& entry, const fs::path& otherEntry)> apply;
};

TEST_F(TextCache, ADamagedOrForeignEntryIsIgnoredAndWrittenAgain) {
    auto flip = [](const fs::path& e, long fromEnd) {
        std::fstream f(e, std::ios::in | std::ios::out | std::ios::binary);
        f.seekg(fromEnd, fromEnd < 0 ? std::ios::end : std::ios::beg);
        char c = 0;
        f.get(c);
        f.seekp(fromEnd, fromEnd < 0 ? std::ios::end : std::ios::beg);
        f.put(char(c ^ 0x20));
    };
    const Damage damages[] = {
        {"a byte of the text", [&](const fs::path& e, const fs::path&) { flip(e, -3); }},
        {"a byte of the header", [&](const fs::path& e, const fs::path&) { flip(e, 20); }},
        {"a byte of the text's byte pairs", [&](const fs::path& e, const fs::path&) { flip(e, 101); }},
        {"another version of the format", [&](const fs::path& e, const fs::path&) { flip(e, 6); }},
        {"the packed length in the header", [&](const fs::path& e, const fs::path&) { flip(e, 80); }},
        {"the checksum", [&](const fs::path& e, const fs::path&) { flip(e, 89); }},
        {"cut in half (a write that never finished)",
         [](const fs::path& e, const fs::path&) { fs::resize_file(e, fs::file_size(e) / 2); }},
        {"empty", [](const fs::path& e, const fs::path&) { fs::resize_file(e, 0); }},
        {"another document's entry in its place",
         [](const fs::path& e, const fs::path& other) {
             fs::copy_file(other, e, fs::copy_options::overwrite_existing);
         }},
    };
    std::vector<std::u16string> paths;
    const std::u16string other = doc("other.doc", "the other document's text, long enough to compress");
    for (size_t i = 0; i < std::size(damages); ++i)
        paths.push_back(doc("d" + std::to_string(i) + ".doc",
                            "body of document " + std::to_string(i) + ", long enough to compress"));
    waitUntilSettled();
    for (size_t i = 0; i < std::size(damages); ++i) {
        SCOPED_TRACE(damages[i].name);
        // A cache of its own, so its one entry is easy to find.
        const fs::path folder = tmp.path / ("cache" + std::to_string(i));
        useCacheAt(folder);
        ASSERT_EQ(read(other).second, 1);
        const fs::path otherEntry = entryFiles(folder).at(0);
        const fs::path otherCopy = tmp.path / ("other-entry" + std::to_string(i));
        fs::copy_file(otherEntry, otherCopy);
        fs::remove(otherEntry);
        auto [first, r1] = read(paths[i]);
        ASSERT_EQ(r1, 1);
        auto entries = entryFiles(folder);
        ASSERT_EQ(entries.size(), 1u);
        damages[i].apply(entries[0], otherCopy);
        auto [o, reads] = read(paths[i]);
        EXPECT_EQ(reads, 1);
        EXPECT_EQ(o, first);
        auto [again, readsAgain] = read(paths[i]);
        EXPECT_EQ(readsAgain, 0) << "the entry was not written again";
        EXPECT_EQ(again, first);
    }
}

// The entries' checksum: the standard check value, and the processor's sums equal
// to the table's at every length, alignment and split into pieces.
TEST(TextCacheChecksum, HardwareAndTableAgreeWithTheStandardSums) {
    using trawlet::textcache::crc32c;
    using trawlet::textcache::crc32cPortable;
    EXPECT_EQ(crc32cPortable(0, "123456789", 9), 0xE3069283u);
    EXPECT_EQ(crc32c(0, "123456789", 9), 0xE3069283u);
    EXPECT_EQ(crc32c(0, "", 0), 0u);
    std::string bytes(4099, '\0');
    uint32_t x = 12345;
    for (char& c : bytes) c = char((x = x * 1103515245u + 12345u) >> 24);
    for (size_t start : {0, 1, 3, 7}) {
        for (size_t n : {0, 1, 7, 8, 9, 63, 64, 65, 1000, 4092}) {
            const char* p = bytes.data() + start;
            const uint32_t whole = crc32cPortable(0, p, n);
            ASSERT_EQ(crc32c(0, p, n), whole) << start << "+" << n;
            const size_t cut = n / 3;
            ASSERT_EQ(crc32c(crc32c(0, p, cut), p + cut, n - cut), whole) << start << "+" << n;
        }
    }
    std::printf("checksum in hardware: %s\n", trawlet::textcache::crc32cInHardware() ? "yes" : "no");
}

// The byte pairs of a text: every piece of the text is held, in either letter
// case, and a piece with a pair the text lacks is not (surely so in the largest
// map, where each pair has its own bit).
TEST(TextCacheBytePairs, HoldEveryPieceOfTheTextAndNotWhatItLacks) {
    using trawlet::textcache::BytePairs;
    std::string wide;  // more different pairs than the smaller maps are made for
    for (unsigned a = 0x20; a < 0x7F; ++a)
        for (unsigned b = 0x80; b < 0xC0; ++b) wide += {char(a), char(b)};
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> absent;  // needles with a pair the text lacks
    };
    const Case cases[] = {
        {"short ASCII", "Contract No. 42", {"Contrast", "No 42"}},
        {"Chinese, Russian and mixed case", "合同编号 Договор ABC-def", {"合编", "Дог вор"}},
        {"two bytes", "ab", {"ba"}},
        {"more pairs than a small map", wide, {"\x81\x81", "ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string map = BytePairs::of(c.text);
        ASSERT_TRUE(BytePairs::validSize(map.size())) << map.size();
        const BytePairs pairs(reinterpret_cast<const unsigned char*>(map.data()), map.size());
        for (size_t at = 0; at < c.text.size(); ++at) {
            for (size_t n = 1; n <= 8 && at + n <= c.text.size(); ++n) {
                std::string piece = c.text.substr(at, n), swapped = piece;
                for (char& ch : swapped)
                    if (std::isalpha(static_cast<unsigned char>(ch))) ch = char(ch ^ 0x20);
                ASSERT_TRUE(pairs.mayHold(piece)) << at << "+" << n;
                ASSERT_TRUE(pairs.mayHold(swapped)) << at << "+" << n;
            }
        }
        if (map.size() == 8192) {
            for (const auto& a : c.absent) EXPECT_FALSE(pairs.mayHold(a)) << a;
        }
        int seen = 0;  // a smaller map may let one through, not all of them
        for (const auto& a : c.absent) seen += !pairs.mayHold(a);
        EXPECT_GT(seen, 0);
    }
    EXPECT_TRUE(BytePairs::of("a").empty());
    EXPECT_EQ(BytePairs::of(wide).size(), 8192u);
}

// A search's test sees the byte pairs before the text is summed or unpacked: a
// text it rules out comes back without its text, one it does not comes whole,
// and damaged pairs are a miss like any damage.
TEST_F(TextCache, ATextRuledOutOnItsBytePairsIsNotUnpacked) {
    struct Needle : trawlet::textcache::PairsTest {
        std::string needle;
        bool cannotMatchPairs(const trawlet::textcache::BytePairs& p) const override { return !p.mayHold(needle); }
    };
    const std::u16string path = doc("pairs.doc", "the kept text of a document about 合同编号");
    waitUntilSettled();
    ASSERT_EQ(read(path).second, 1);
    platform::FileStamp stamp;
    ASSERT_TRUE(platform::fileStamp(path, stamp));
    Needle absent, present;
    absent.needle = "qzxv";
    present.needle = "合同";
    trawlet::textcache::KeptText kept;
    ASSERT_TRUE(trawlet::textcache::lookup(path, stamp, kept, &absent));
    EXPECT_TRUE(kept.ruledOut);
    EXPECT_EQ(kept.size, 0u);
    ASSERT_TRUE(trawlet::textcache::lookup(path, stamp, kept, &present));
    EXPECT_FALSE(kept.ruledOut);
    EXPECT_EQ(kept.text(), u"the kept text of a document about 合同编号\r\n");

    const auto entries = entryFiles(cacheDir());
    ASSERT_EQ(entries.size(), 1u);
    {
        std::fstream f(entries[0], std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(100);  // the first byte of the pairs, right after the header
        f.put('\xFF');
    }
    EXPECT_FALSE(trawlet::textcache::lookup(path, stamp, kept, &absent));
    auto [again, reads] = read(path);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(again.text, u"the kept text of a document about 合同编号\r\n");
}

// A Word file the library can only refuse for its lock fails as it would there,
// without the library (no copy of it is loaded for such files) and without
// being kept; a file the library may read still goes to it.
TEST_F(TextCache, ALockedWordFileFailsAsTheLibraryWouldWithoutIt) {
    wordfix::Word97 plain;
    plain.pieces = {{"readable words", true}};
    wordfix::Word97 locked = plain;
    locked.flagsB |= 0x01;  // fEncrypted
    const std::string package =
        testcfb::build({{u"EncryptionInfo", std::string(200, 'i')}, {u"EncryptedPackage", std::string(5000, 'p')}})
            .bytes;
    wordfix::Word97 besidePackage = plain;  // a WordDocument the library reads, beside an encrypted package
    besidePackage.extraStreams = {{u"EncryptionInfo", std::string(200, 'i')}};
    struct Case {
        const char* name;
        std::string bytes;
        bool locked;
    };
    const Case cases[] = {
        {"locked.doc", locked.file(), true},
        {"package.docx", package, true},
        {"package-named.doc", package, true},
        {"plain.doc", plain.file(), false},
        {"beside-package.doc", besidePackage.file(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::u16string path = tmp.write(c.name, c.bytes);
        EXPECT_EQ(trawlet::textcache::lockedWordDocument(path), c.locked);
        EXPECT_EQ(trawlet::needsDocLibrary(path), !c.locked);
        if (!c.locked) continue;
#ifdef TRAWLET_LINK_QUILLON
        // The library itself, given the file under a ".doc" name, reads nothing.
        const std::u16string asDoc = tmp.write(std::string(c.name) + ".doc", c.bytes);
        quillon_string got = nullptr;
        doc2str(&got, asDoc.c_str());
        EXPECT_EQ(quillon_string_units(got), 0u);
        quillon_free_string(got);
#endif
    }
    waitUntilSettled();
    for (const auto& c : cases) {
        if (!c.locked) continue;
        SCOPED_TRACE(c.name);
        const std::u16string path = platform::fromNative((tmp.path / c.name).string());
        for (int pass = 0; pass < 2; ++pass) {
            auto [o, reads] = read(path);
            EXPECT_EQ(reads, 0);
            // The reason of any unread Word file; the detail says it is locked, not "damaged, locked or empty".
            EXPECT_EQ(o.fail, trawlet::Failure(trawlet::kFailDocLocked, path));
        }
    }
    EXPECT_TRUE(entryFiles(cacheDir()).empty());
}

// Lookups go through the cache folder held open; a folder removed and made
// again (by the user, by a clean-up) is taken up at the next run.
TEST_F(TextCache, AFolderRemovedAndMadeAgainIsUsedFromTheNextRun) {
    const std::u16string path = doc("kept.doc", "a text to keep across the folder's removal");
    waitUntilSettled();
    ASSERT_EQ(read(path).second, 1);
    ASSERT_EQ(read(path).second, 0);
    fs::remove_all(cacheDir());
    trawlet::textcache::beginRun();
    EXPECT_EQ(read(path).second, 1);  // written into the new folder
    auto [again, reads] = read(path);
    EXPECT_EQ(reads, 0) << "the new folder's entry was not found";
    EXPECT_EQ(again.text, u"a text to keep across the folder's removal\r\n");
}

TEST_F(TextCache, AFailureIsKeptButNotOneOfAMissingLibrary) {
    std::u16string bad = doc("unreadable.doc", "empty");
    waitUntilSettled();
    auto [o, reads] = read(bad);
    ASSERT_EQ(reads, 1);
    EXPECT_EQ(o.fail, trawlet::Failure(trawlet::kFailDoc, bad));
    auto [again, readsAgain] = read(bad);
    EXPECT_EQ(readsAgain, 0);
    EXPECT_EQ(again, o);

    // Without the library every legacy Word file fails; that says nothing about the file.
    std::u16string good = doc("good.doc", "good body");
    waitUntilSettled();
    trawlet::docEntries[0] = nullptr;
    EXPECT_EQ(readThroughProgram(good).fail, trawlet::Failure(trawlet::kFailDoc, good));
    trawlet::docEntries[0] = &countingDoc2str;
    auto [later, laterReads] = read(good);
    EXPECT_EQ(laterReads, 1);
    EXPECT_EQ(later.text, u"good body\r\n");
}

TEST_F(TextCache, PlainTextFilesAreNotKept) {
    std::u16string t = tmp.write("notes.txt", "plain words");
    waitUntilSettled();
    EXPECT_EQ(readThroughProgram(t).text, u"plain words\r\n");
    EXPECT_TRUE(entryFiles(cacheDir()).empty());
}

TEST_F(TextCache, TheSwitchOffNeitherReadsNorWrites) {
    std::u16string p = doc("a.doc", "some body");
    waitUntilSettled();
    EXPECT_EQ(read(p).second, 1);  // kept while on
    useCacheAt(cacheDir(), trawlet::textcache::kDefaultLimitBytes, false);
    EXPECT_EQ(read(p).second, 1);
    std::u16string q = doc("b.doc", "other body");
    waitUntilSettled();
    EXPECT_EQ(read(q).second, 1);
    EXPECT_EQ(read(q).second, 1);
    EXPECT_EQ(entryFiles(cacheDir()).size(), 1u);
}

// Letters that do not compress, so each entry has about the same known size.
std::string noise(int seed, size_t n) {
    std::string s;
    uint32_t x = 2463534242u + uint32_t(seed) * 7919u;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        s += char('a' + x % 26);
    }
    return s;
}

TEST_F(TextCache, PastTheLimitTheLeastRecentlyUsedEntriesGo) {
    std::vector<std::u16string> d;
    for (int i = 0; i < 6; ++i) d.push_back(doc("lru" + std::to_string(i) + ".doc", noise(i, 3000)));
    waitUntilSettled();
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };  // distinct times of use
    read(d[0]);
    const uint64_t entry = trawlet::textcache::currentSize();
    ASSERT_GT(entry, 3000u);
    useCacheAt(cacheDir(), entry * 9 / 2);  // room for four entries and a half
    for (int i = 1; i <= 3; ++i) {
        pause();
        read(d[size_t(i)]);
    }
    pause();
    EXPECT_EQ(read(d[0]).second, 0);  // used again: now the most recent
    for (int i = 4; i <= 5; ++i) {
        pause();
        EXPECT_EQ(read(d[size_t(i)]).second, 1);
    }
    EXPECT_LE(trawlet::textcache::currentSize(), entry * 9 / 2);
    EXPECT_EQ(entryFiles(cacheDir()).size(), 4u);
    for (int i : {0, 3, 4, 5}) EXPECT_EQ(read(d[size_t(i)]).second, 0) << "lru" << i << " was dropped";
    EXPECT_EQ(read(d[1]).second, 1);
    EXPECT_EQ(read(d[2]).second, 1);
}

TEST_F(TextCache, AFullDiskTurnsTheCacheOffForTheRunWithOneNote) {
    std::u16string a = doc("a.doc", noise(1, 2000)), b = doc("b.doc", noise(2, 2000));
    waitUntilSettled();
    trawlet::textcache::beginRun();
    // Writes past 512 bytes fail as on a full disk (EFBIG instead of ENOSPC).
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = {512, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto [oa, ra] = read(a);
    auto [ob, rb] = read(b);
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(ra + rb, 2);
    EXPECT_EQ(oa.text, platform::fromUtf8(noise(1, 2000)) + u"\r\n");
    EXPECT_TRUE(oa.fail.empty());
    EXPECT_TRUE(ob.fail.empty());
    EXPECT_EQ(trawlet::textcache::takeNote(), trawlet::textcache::kNoteDiskFull);
    EXPECT_EQ(trawlet::textcache::takeNote(), u"");
    // Still off for the rest of this run, though the disk has room again.
    EXPECT_EQ(read(a).second, 1);
    EXPECT_EQ(read(a).second, 1);
    for (const auto& e : entryFiles(cacheDir())) ADD_FAILURE() << "left behind: " << e;
    // The next run tries again.
    trawlet::textcache::beginRun();
    EXPECT_EQ(read(a).second, 1);
    EXPECT_EQ(read(a).second, 0);
    EXPECT_EQ(trawlet::textcache::takeNote(), u"");
}

TEST_F(TextCache, ClearEmptiesTheCache) {
    std::u16string a = doc("a.doc", "x body"), b = doc("b.doc", "y body");
    waitUntilSettled();
    read(a);
    read(b);
    EXPECT_EQ(entryFiles(cacheDir()).size(), 2u);
    EXPECT_GT(trawlet::textcache::currentSize(), 0u);
    EXPECT_TRUE(trawlet::textcache::clear());
    EXPECT_EQ(trawlet::textcache::currentSize(), 0u);
    EXPECT_EQ(read(a).second, 1);
}

TEST_F(TextCache, TheUsualPlaceIsUnderXdgCacheHomeAndPrivate) {
    const fs::path home = tmp.path / "xdg";
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
    EXPECT_EQ(platform::textCacheFolder(), platform::fromNative((home / "trawlet" / "text").string() + "/"));
    trawlet::textcache::configure({});
    std::u16string a = doc("a.doc", "x body");
    waitUntilSettled();
    read(a);
    EXPECT_EQ(read(a).second, 0);
    struct stat st;
    ASSERT_EQ(stat((home / "trawlet" / "text").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(entryFiles(home / "trawlet" / "text").size(), 1u);
    setenv("XDG_CACHE_HOME", "relative/ignored", 1);
    const char* realHome = getenv("HOME");
    if (realHome) {
        EXPECT_EQ(platform::textCacheFolder(), platform::fromNative(std::string(realHome) + "/.cache/trawlet/text/"));
    }
    setenv("XDG_CACHE_HOME", home.c_str(), 1);
}

}  // namespace
