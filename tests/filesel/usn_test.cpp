// Change-journal records and path building on hand-built enumeration buffers.
#include <gtest/gtest.h>

#include <algorithm>

#include "filesel/FastSearchFile.h"
#include "platform/platform.h"

using namespace trawlet;

namespace {

// Builds byte images with put(), record() and buffer(), runs them through parseUsnBuffer and
// checks which entries come back, also when lengths are wrong or the buffer is cut. The path tests
// skip the bytes and hand UsnEntry lists to resolvePaths, which turns bare names into full paths
// by following parent numbers. put() writes the low byte first, so 60 in two bytes becomes 3C 00;
// the string must already be long enough.
void put(std::string& b, size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// One USN_RECORD_V2, padded to 8 bytes as the file system writes it.
std::string record(uint64_t frn, uint64_t parent, uint32_t attributes, const std::u16string& name) {
    // A five-letter name needs 60 + 10 = 70 bytes, which rounds up to 72. The length field takes
    // the padded size, so the next record begins right where this one ends.
    size_t len = (60 + name.size() * 2 + 7) & ~size_t(7);
    std::string r(len, '\0');
    put(r, 0, len, 4);
    put(r, 4, 2, 2);  // major version
    put(r, 8, frn, 8);
    put(r, 16, parent, 8);
    put(r, 52, attributes, 4);
    put(r, 56, name.size() * 2, 2);
    put(r, 58, 60, 2);
    for (size_t i = 0; i < name.size(); ++i) put(r, 60 + 2 * i, name[i], 2);
    return r;
}
std::string folder(uint64_t frn, uint64_t parent, const std::u16string& name) {
    // The directory attribute is what makes the parser report isFolder and keep the entry whatever
    // the filter says.
    return record(frn, parent, 0x10, name);
}
std::string file(uint64_t frn, uint64_t parent, const std::u16string& name) { return record(frn, parent, 0x20, name); }

// The first eight bytes hold the reference to continue from; the records follow without gaps.
std::string buffer(uint64_t next, std::initializer_list<std::string> records) {
    std::string b(8, '\0');
    put(b, 0, next, 8);
    for (const auto& r : records) b += r;
    return b;
}

std::vector<UsnEntry> parse(const std::string& b, const TFunFilter& filter, uint64_t* next = nullptr) {
    std::vector<UsnEntry> e;
    uint64_t n = parseUsnBuffer(reinterpret_cast<const uint8_t*>(b.data()), b.size(), filter, e);
    if (next) *next = n;
    return e;
}

std::u16string P(std::initializer_list<std::u16string> parts) {
    std::u16string s = u"/vol/";
    bool first = true;
    for (const auto& p : parts) {
        if (!first) s += platform::kPathSep;
        s += p;
        first = false;
    }
    return s;
}

// Resolved paths of the files and of the folders, each as a sorted list.
struct Resolved {
    std::vector<std::u16string> files, folders;
};
// Works on its own copy, since resolvePaths sorts the list by frn and overwrites the names with
// full paths.
Resolved resolve(std::vector<UsnEntry> entries) {
    TLogicalDisk::resolvePaths(entries, u"/vol/");
    Resolved r;
    // Strictly less also rules out two entries with one number, so the test lists must use unique
    // ones.
    for (size_t i = 1; i < entries.size(); ++i)
        EXPECT_LT(entries[i - 1].frn, entries[i].frn) << "entries stay in frn order";
    for (const auto& e : entries) (e.isFolder ? r.folders : r.files).push_back(e.name);
    std::sort(r.files.begin(), r.files.end());
    std::sort(r.folders.begin(), r.folders.end());
    return r;
}

constexpr uint64_t kRoot = 0x0005000000000005ull;
constexpr uint64_t kTop = 0x8000000000000000ull;  // reference numbers with the top bit set

}  // namespace

TEST(UsnRecords, ParsesFieldsKeepsFoldersAndFiltersFiles) {
    auto docOnly = [](std::u16string_view n) { return n.size() > 4 && n.substr(n.size() - 4) == u".doc"; };
    // Only skip.bin drops out. The last folder fails the filter too and still stays, because the
    // paths of files below a folder need its name.
    std::string b =
        buffer(0x1234567890ABCDEFull, {folder(kTop | 40, kRoot, u"文件夹"), file(kTop | 41, kTop | 40, u"报告.doc"),
                                       file(42, kTop | 40, u"skip.bin"), folder(43, kRoot, u"no-match-needed")});
    uint64_t next = 0;
    auto e = parse(b, docOnly, &next);
    EXPECT_EQ(next, 0x1234567890ABCDEFull);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].name, u"文件夹");
    EXPECT_TRUE(e[0].isFolder);
    EXPECT_EQ(e[0].frn, kTop | 40);
    EXPECT_EQ(e[0].parentFrn, kRoot);
    EXPECT_EQ(e[1].name, u"报告.doc");
    EXPECT_FALSE(e[1].isFolder);
    EXPECT_EQ(e[1].parentFrn, kTop | 40);
    EXPECT_EQ(e[2].name, u"no-match-needed");
    // Without a filter every file is kept.
    EXPECT_EQ(parse(b, nullptr).size(), 4u);
}

TEST(UsnRecords, BrokenRecordsNeverReadPastTheBuffer) {
    std::string a = file(10, kRoot, u"a.doc"), b = file(11, kRoot, u"b.doc");
    std::string zeroLength = a;
    // Zero would leave a reader that steps by this length on the same record for ever.
    put(zeroLength, 0, 0, 4);
    std::string tooLong = a;
    put(tooLong, 0, 4096, 4);
    std::string tooShort = a;
    put(tooShort, 0, 16, 4);
    std::string nameOutside = a;
    // Offset 200 lies past this record's 72 bytes, but the record length is intact, so the reader
    // can still step to b.
    put(nameOutside, 58, 200, 2);
    std::string nameTooLong = a;
    put(nameTooLong, 56, 0xFFFE, 2);
    // A wrong record length hides where the next record starts, so whatever follows is lost; a
    // wrong name field loses just its own record. In the cut case 40 bytes of b remain, short of
    // the 60 that come before its name.
    struct Case {
        const char* what;
        std::string buf;
        std::vector<std::u16string> names;
    } cases[] = {
        {"a length of 0 ends the buffer", buffer(0, {a, zeroLength, b}), {u"a.doc"}},
        {"a length beyond the buffer ends it", buffer(0, {a, tooLong}), {u"a.doc"}},
        {"a length shorter than a record header ends it", buffer(0, {tooShort, b}), {}},
        {"a name outside its record is skipped, the next record read", buffer(0, {nameOutside, b}), {u"b.doc"}},
        {"a name longer than its record is skipped", buffer(0, {nameTooLong, b}), {u"b.doc"}},
        {"a record cut by the end of the buffer is left", buffer(0, {a, b}).substr(0, 8 + a.size() + 40), {u"a.doc"}},
        {"a buffer of the next reference alone", buffer(7, {}), {}},
        {"less than the next reference", std::string("\x01\x02\x03", 3), {}},
    };
    for (const auto& c : cases) {
        auto e = parse(c.buf, nullptr);
        std::vector<std::u16string> names;
        for (const auto& x : e) names.push_back(x.name);
        EXPECT_EQ(names, c.names) << c.what;
    }
}

TEST(UsnRecords, ACutBufferGivesTheRecordsBeforeTheCut) {
    std::string b = buffer(9, {folder(1, kRoot, u"folder"), file(2, 1, u"a file.doc"), file(3, 1, u"第三个文件.txt")});
    auto all = parse(b, nullptr);
    ASSERT_EQ(all.size(), 3u);
    // The cuts run from an empty buffer to the full one. What comes back must be a prefix of all,
    // so a half-read name would show as a difference.
    for (size_t cut = 0; cut <= b.size(); ++cut) {
        auto part = parse(b.substr(0, cut), nullptr);
        ASSERT_LE(part.size(), all.size());
        for (size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i].name, all[i].name) << "cut at " << cut;
    }
}

TEST(UsnPaths, NestedFoldersRootFilesAndSameNames) {
    // z.doc (60) climbs through y (kTop \| 3) and x (kTop \| 7) to the root, so both its folders
    // sort after it, and y sorts before its own parent. Resolving in frn order can't count on a
    // finished parent path.
    std::vector<UsnEntry> entries = {
        {u"c.docx", false, 900, 300},  // a\b\c.docx
        {u"b", true, 300, 200},
        {u"a", true, 200, kRoot},
        {u"root.txt", false, 50, kRoot},  // directly in the root: the root was never read
        {u"same.doc", false, 901, 200},   // a\same.doc
        {u"same.doc", false, 902, 300},   // a\b\same.doc
        {u"x", true, kTop | 7, kRoot},    // top bit set: sorts after everything else
        {u"deep.pdf", false, kTop | 8, kTop | 7},
        {u"y", true, kTop | 3, kTop | 7},  // x\y
        {u"z.doc", false, 60, kTop | 3},   // x\y\z.doc
    };
    auto r = resolve(entries);
    EXPECT_EQ(r.files, (std::vector<std::u16string>{P({u"a", u"b", u"c.docx"}), P({u"a", u"b", u"same.doc"}),
                                                    P({u"a", u"same.doc"}), P({u"root.txt"}), P({u"x", u"deep.pdf"}),
                                                    P({u"x", u"y", u"z.doc"})}));
    EXPECT_EQ(r.folders, (std::vector<std::u16string>{P({u"a"}), P({u"a", u"b"}), P({u"x"}), P({u"x", u"y"})}));
}

TEST(UsnPaths, TheRootFolderThatIsItsOwnParentAddsNoName) {
    // The parent of kRoot is kRoot again, so the climb must stop there without putting the dot
    // into a path.
    std::vector<UsnEntry> entries = {
        {u".", true, kRoot, kRoot},
        {u"a", true, 200, kRoot},
        {u"top.doc", false, 201, kRoot},
        {u"in-a.doc", false, 202, 200},
    };
    auto r = resolve(entries);
    EXPECT_EQ(r.files, (std::vector<std::u16string>{P({u"a", u"in-a.doc"}), P({u"top.doc"})}));
    EXPECT_EQ(r.folders, (std::vector<std::u16string>{u"/vol/", P({u"a"})}));
}

TEST(UsnPaths, ChainsThatLoopOrLeadNowhereEnd) {
    // A climb from in-p.doc goes 10, 11, 10 and has no natural end. 999 and 998 match no entry, so
    // those climbs stop with the names gathered so far.
    std::vector<UsnEntry> entries = {
        // p and q hold each other
        {u"p", true, 10, 11},
        {u"q", true, 11, 10},
        {u"in-p.doc", false, 12, 10},
        // a three-folder loop with a tail below it
        {u"l1", true, 20, 22},
        {u"l2", true, 21, 20},
        {u"l3", true, 22, 21},
        {u"tail", true, 23, 22},
        {u"in-tail.doc", false, 24, 23},
        // m lies in a folder that was never read
        {u"m", true, 30, 999},
        {u"n", true, 31, 30},
        {u"in-n.doc", false, 32, 31},
        {u"lost.doc", false, 33, 998},
    };
    auto r = resolve(entries);
    ASSERT_EQ(r.files.size(), 4u);
    ASSERT_EQ(r.folders.size(), 8u);
    auto endsWith = [](const std::u16string& s, const std::u16string& tail) {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    };
    auto has = [&](const std::vector<std::u16string>& list, const std::u16string& tail) {
        // Exactly one match is wanted, so a missing path and a doubled one both fail.
        return std::count_if(list.begin(), list.end(), [&](const std::u16string& s) { return endsWith(s, tail); }) == 1;
    };
    // Whatever a loop gives, every path starts at the root, names each folder of the loop at most once, and ends in its
    // own name.
    for (const auto& f : r.files) EXPECT_EQ(f.rfind(u"/vol/", 0), 0u);
    for (const auto& f : r.folders) {
        EXPECT_EQ(f.rfind(u"/vol/", 0), 0u);
        // The longest chain without repeats is that of tail, 18 characters; another loop name
        // before it would add 3 and break the limit.
        EXPECT_LE(f.size(), std::u16string(u"/vol/l1/l2/l3/tail").size());
    }
    std::u16string sep(1, platform::kPathSep);
    // Only the last two parts are compared, since the place where a loop is broken decides what
    // stands before them.
    EXPECT_TRUE(has(r.files, sep + u"p" + sep + u"in-p.doc"));
    EXPECT_TRUE(has(r.files, sep + u"tail" + sep + u"in-tail.doc"));
    // The part of the chain that was found, starting at the root.
    EXPECT_TRUE(has(r.files, P({u"m", u"n", u"in-n.doc"})));
    EXPECT_TRUE(has(r.files, P({u"lost.doc"})));
    EXPECT_TRUE(has(r.folders, P({u"m", u"n"})));
}
