// The cache file: layout, round trip, the loader's encodings and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>

#include "filesel/cache.h"
#include "platform/platform.h"
#include "test_tree.h"

using namespace trawlet;
using cachetest::Tree;

namespace {

// compressBound gives the worst-case size, so compress2 has room for the whole stream. It then
// writes the true length back into `cap`, and the resize drops the unused zero bytes, which would
// otherwise follow the stream as trailing data.
std::string deflateBytes(const std::string& text) {
    uLongf cap = compressBound(uLong(text.size()));
    std::string out(cap, '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &cap, reinterpret_cast<const Bytef*>(text.data()),
                        uLong(text.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    out.resize(cap);
    return out;
}

// Shifting picks the lowest byte first, so the field is little-endian whatever the host's own
// order: 17 becomes 11 00 00 00 in hex, and 0x80000000 becomes 00 00 00 80, which a signed reader
// takes as negative.
std::string lengthField(uint32_t n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[size_t(i)] = char((n >> (8 * i)) & 0xFF);
    return s;
}

// A cache file as another writer would make it: length, then the zlib stream.
std::string cacheFileOf(const std::string& text) { return lengthField(uint32_t(text.size())) + deflateBytes(text); }

// Stands in for the window. Messages pile up in order while a hint overwrites the one before, so a
// test can tell "no message was shown" apart from "the last hint was this".
struct RecordingView : CacheView {
    std::vector<std::u16string> messages;
    std::u16string hint;
    void setHint(const std::u16string& h) override { hint = h; }
    void showMessage(const std::u16string& m) override { messages.push_back(m); }
};

}  // namespace

TEST(CacheFile, LayoutIsLengthThenZlibOfUtf8WithMarkAndCrLf) {
    std::string bytes;
    ASSERT_TRUE(encodeCacheFile({u"/a/x.doc", u"/b/文件.pdf"}, bytes));
    // The length field must count encoded bytes, not characters: 3 for the mark, 8 + 2 for the
    // first line, and 3 + 6 + 4 + 2 for the second, whose two Chinese characters take three bytes
    // apiece. That makes 28.
    std::string expected = "\xEF\xBB\xBF/a/x.doc\r\n/b/\xE6\x96\x87\xE4\xBB\xB6.pdf\r\n";
    // Four length bytes and the two-byte zlib header are the least a file can hold. Stopping here
    // keeps the `size() - 4` below from wrapping round on a shorter result.
    ASSERT_GE(bytes.size(), 6u);
    EXPECT_EQ(bytes.substr(0, 4), lengthField(uint32_t(expected.size())));
    std::string text(expected.size(), '\0');
    uLongf len = uLongf(text.size());
    // The buffer is exactly as long as the expected text, so a longer text fails with a buffer
    // error and a shorter one shows up in `len`.
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(text.data()), &len, reinterpret_cast<const Bytef*>(bytes.data() + 4),
                         uLong(bytes.size() - 4)),
              Z_OK);
    EXPECT_EQ(len, expected.size());
    EXPECT_EQ(text, expected);
}

TEST(CacheFile, RoundTripKeepsEveryNameAndOrder) {
    Tree t;
    std::vector<std::u16string> names = {
        u"/data/报告/二〇二四年总结.docx",               // Chinese
        u"/data/Документы/отчёт за год.doc",             // Cyrillic, blanks
        u"/data/emoji/\U0001F4C4 notes \U0001F600.txt",  // outside the BMP
        u"/data/Ελληνικά/ä ö ü ß.xls",
        u"/data/plain.pdf",
    };
    std::u16string path = t.u("CacheFiles.lst");
    ASSERT_TRUE(saveCache(names, path));
    // Starts with an entry that is not in `names`, so the comparison also shows that loading
    // replaces the list instead of appending to it.
    std::vector<std::u16string> back = {u"old entry"};
    std::u16string error;
    ASSERT_TRUE(loadCache(path, back, error)) << platform::toUtf8(error);
    EXPECT_EQ(back, names);

    // An empty list is a valid cache of no entries, and replaces the old file.
    ASSERT_TRUE(saveCache({}, path));
    // `back` still holds the five names of the first load here, so finding it empty afterwards
    // proves that the empty file cleared it.
    ASSERT_TRUE(loadCache(path, back, error));
    EXPECT_TRUE(back.empty());
}

TEST(CacheFile, LoaderReadsMarksAndEveryLineBreak) {
    // Only the text varies between these cases; cacheFileOf gives them a correct length and
    // stream. The UTF-16 rows pass an explicit size of 10, two mark bytes and four two-byte units,
    // because a plain literal would end at its first zero byte.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {"no mark: the system's names (UTF-8)", "/a/\xE4\xB8\xAD.doc\r\n/b.txt\r\n", {u"/a/中.doc", u"/b.txt"}},
        {"UTF-8 mark", "\xEF\xBB\xBF/x.doc\r\n", {u"/x.doc"}},
        {"UTF-16LE mark", std::string("\xFF\xFE/\0a\0\r\0\n\0", 10), {u"/a"}},
        {"UTF-16BE mark", std::string("\xFE\xFF\0/\0b\0\r\0\n", 10), {u"/b"}},
        {"CR, LF and CR LF alike, no break at the end", "a\rb\nc\r\nd", {u"a", u"b", u"c", u"d"}},
        {"an empty line inside stays", "a\r\n\r\nb\r\n", {u"a", u"", u"b"}},
        {"nothing", "", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::u16string> list;
        std::u16string error;
        ASSERT_TRUE(decodeCacheFile(cacheFileOf(c.text), list, error)) << c.what << ": " << platform::toUtf8(error);
        EXPECT_EQ(list, c.lines) << c.what;
    }
}

TEST(CacheFile, DamagedFilesFailCleanlyAndKeepTheList) {
    // Two lines of 6 + 2 bytes make a text of 16. The cases below build on that number: 15 and 17
    // miss it by one, and the bytes that are no zlib stream come with the correct 16, so the
    // length cannot be what gives them away.
    std::string good = cacheFileOf("/a.doc\r\n/b.doc\r\n");
    // The stream without its length field, so that a false length can be put in front of intact
    // data.
    std::string stream = good.substr(4);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"shorter than the length", "\x05\x00\x00"},
        {"length only, no stream", lengthField(0)},
        {"negative length", lengthField(0x80000000u) + stream},
        {"length far beyond the data", lengthField(0x7FFFFFFFu) + stream},
        {"length one more than the data", lengthField(17) + stream},
        {"length one less than the data", lengthField(15) + stream},
        {"not a zlib stream", lengthField(16) + "this is no zlib stream at all"},
        {"stream cut in the middle", good.substr(0, good.size() - 6)},
        {"stream with a flipped byte",
         [&] {
             // Index 8 is the fifth byte of the stream, behind the four length bytes and the
             // two-byte zlib header. XOR with a non-zero value is sure to change it, while the
             // length field stays right, so the refusal has to come from the stream.
             std::string b = good;
             b[8] ^= 0x55;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        // A loader that cleared or half filled the list before noticing the damage would lose
        // "kept", and the last check in the loop would show it.
        std::vector<std::u16string> list = {u"kept"};
        std::u16string error;
        EXPECT_FALSE(decodeCacheFile(c.bytes, list, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(list, std::vector<std::u16string>{u"kept"}) << c.what;
    }
    // Every cut of a good file is refused.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // Cuts 0 to 3 end inside the length field, cut 4 leaves no stream at all, and later ones
        // end inside the stream, the last of them lacking one checksum byte.
        std::vector<std::u16string> list;
        std::u16string error;
        EXPECT_FALSE(decodeCacheFile(std::string_view(good).substr(0, cut), list, error)) << "cut at " << cut;
    }
    // The unchanged file reads.
    std::vector<std::u16string> list;
    std::u16string error;
    // The counterpart to the refusals above: without it, a loader that refused everything would
    // pass.
    ASSERT_TRUE(decodeCacheFile(good, list, error));
    EXPECT_EQ(list, (std::vector<std::u16string>{u"/a.doc", u"/b.doc"}));
}

TEST(CacheRestore, EmptyCacheIsNotReady) {
    Tree t;
    // A well-formed file with length zero and a valid stream of nothing. Decoding it succeeds, so
    // "not ready" comes from having no entries and there is no failure to report.
    t.bytes("CacheFiles.lst", cacheFileOf(""));
    FileCache cache(t.u("CacheFiles.lst"));
    RecordingView view;
    cache.restoreCache(view, {u"/"});
    EXPECT_EQ(view.hint, u"文件列表缓存未准备好");
    // The hint goes to the view and is also kept in the cache object; the two must agree.
    EXPECT_EQ(cache.hint, view.hint);
    EXPECT_FALSE(cache.cacheReady);
    EXPECT_TRUE(view.messages.empty());
}

TEST(CacheRestore, NoFileIsNotReadyWithoutMessage) {
    Tree t;
    FileCache cache(t.u("CacheFiles.lst"));
    RecordingView view;
    // Nothing was written to the path beforehand. A missing file is an ordinary state and leads to
    // the same hint as an empty list, whereas a damaged one also brings up a message.
    cache.restoreCache(view, {u"/"});
    EXPECT_EQ(view.hint, u"文件列表缓存未准备好");
    EXPECT_FALSE(cache.cacheReady);
    EXPECT_TRUE(view.messages.empty());
}

TEST(CacheRestore, OneHintLinePerVolumeInOrderOfFirstAppearance) {
    Tree t;
    // Sorted as a build leaves it; /data is a volume of its own, /datasets is not.
    ASSERT_TRUE(saveCache({u"/data/a.doc", u"/data/b/c.pdf", u"/datasets/x.txt", u"/home/u/d.docx", u"/data/z.xls"},
                          t.u("CacheFiles.lst")));
    FileCache cache(t.u("CacheFiles.lst"));
    RecordingView view;
    cache.restoreCache(view, {u"/", u"/data/"});
    // /data comes first because its file opens the list. z.xls, met only after /home, is added to
    // that earlier line (a.doc, c.pdf, z.xls: 3) and does not start a second one; /datasets and
    // /home make up the 2 of the root. The label drops the volume's trailing separator, but the
    // root stays "/".
    EXPECT_EQ(view.hint, u"文件列表缓存已恢复\r\n/data盘:3\r\n/盘:2");
    EXPECT_TRUE(cache.cacheReady);
    EXPECT_EQ(cache.cacheList.size(), 5u);
}

TEST(CacheRestore, DriveLettersCountByFirstCharacterWhenNoVolumeMatches) {
    EXPECT_EQ(driveOfPath(u"C:\\a\\b.doc", {}), u"C");
    // Both volumes are prefixes of the path; the longer one wins although "/" is listed first. In
    // the next line "/mnt/usb/" is no prefix of "/mnt/usbkey/", so the root is left.
    EXPECT_EQ(driveOfPath(u"/mnt/usb/x.doc", {u"/", u"/mnt/usb/"}), u"/mnt/usb");
    EXPECT_EQ(driveOfPath(u"/mnt/usbkey/x.doc", {u"/", u"/mnt/usb/"}), u"/");
}

TEST(CacheRestore, DamagedFileShowsTheReasonAndIsNotReady) {
    Tree t;
    // The field promises 100 bytes, but what follows cannot be inflated, so loading fails on a
    // file that does exist.
    t.bytes("CacheFiles.lst", lengthField(100) + "garbage, not deflated");
    FileCache cache(t.u("CacheFiles.lst"));
    RecordingView view;
    cache.restoreCache(view, {u"/"});
    ASSERT_EQ(view.messages.size(), 1u);
    // `rfind` with position 0 can only match at the start, which makes this a "starts with" test.
    // The size check after it demands that a reason follows the heading.
    EXPECT_EQ(view.messages[0].rfind(u"调入文件缓存失败。\n", 0), 0u);
    EXPECT_GT(view.messages[0].size(), std::u16string(u"调入文件缓存失败。\n").size());
    EXPECT_EQ(view.hint, u"文件列表缓存未准备好");
    EXPECT_FALSE(cache.cacheReady);
}

// Names may hold CR, LF, quotes and bytes that are not UTF-8; a line break must
// not split an entry into pieces that then count as volumes of their own.
TEST(CacheFile, NamesWithLineBreaksQuotesAndForeignBytesSurviveBuildSaveAndRestore) {
    Tree t;
    // Real line breaks stand beside names that merely look escaped: one holds a backslash followed
    // by the letter r, which must not come back as a CR. The byte E9 alone is not valid UTF-8, and
    // the last name, if split at its CR, would leave a piece shaped like a count line of the hint.
    const std::vector<std::string> names = {
        "line\nbreak.txt",   "car\rriage.doc", "both\r\nends.pdf",   "\nleading.txt", "trailing\n.txt",
        "\"quoted\\n\".txt", "\"q\".txt",      "back\\slash\\r.txt", "caf\xe9.txt",   "r\r\xe7\x9b\x98:1.txt",
    };
    for (const auto& n : names) t.bytes(n, "x");
    FileCache built(t.u("unused.lst"));
    built.volumes = {t.u()};
    // Volumes and types have to be set before the build, which takes its files from them. Types
    // are written here as bare extensions with their dot, not as the "*.txt" masks of the file
    // filter.
    built.cacheTypeList = {u".txt", u".doc", u".pdf"};
    RecordingView buildView;
    ASSERT_TRUE(built.precise_Cache(buildView, built.cacheList));
    ASSERT_EQ(built.cacheList.size(), names.size());

    std::u16string path = t.u("CacheFiles.lst");
    ASSERT_TRUE(saveCache(built.cacheList, path));
    // A second cache object reads the list, so the names can reach it only through the saved file.
    FileCache restored(path);
    RecordingView view;
    restored.restoreCache(view, {t.u()});
    EXPECT_EQ(restored.cacheList, built.cacheList);
    // One volume line with all ten names. A piece split off an entry would raise the count or add
    // a line of its own.
    EXPECT_EQ(view.hint, u"文件列表缓存已恢复\r\n" + driveLabel(t.u()) + u"盘:" +
                             platform::fromUtf8(std::to_string(names.size())));

    std::vector<std::string> found;
    restored.selectFromCache({t.u()}, {}, u"*", [&](const std::u16string& folder, const platform::DirEntry& e) {
        // `folder` already ends in its separator, so plain joining gives the full path. Turning it
        // back to native bytes and comparing with the names as created shows that even the E9 byte
        // survived both conversions.
        found.push_back(platform::toNative(folder + e.name));
    });
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected;
    for (const auto& n : names) expected.push_back((t.root / n).string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
}

// The list names every file of the machine, other users' too when root built it:
// whatever the umask and whatever file it replaces, only its owner may read it.
TEST(CacheFile, ReadableByItsOwnerAlone) {
    Tree t;
    const std::u16string path = t.u("CacheFiles.lst");
    const std::string native = platform::toNative(path);
    // The umask belongs to the whole process, so it is set to a known value and put back at the
    // end. The checks in between are EXPECT, not ASSERT, because a failing ASSERT would return
    // before the old mask is restored.
    const mode_t oldMask = ::umask(022);
    auto mode = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(native.c_str(), &st), 0);
        // Drops the file type bits and keeps the permissions together with the set-id and sticky
        // bits, so a stray special bit would fail the comparison too.
        return st.st_mode & 07777;
    };
    EXPECT_TRUE(saveCache({u"/home/other/secret.docx"}, path));
    EXPECT_EQ(mode(), 0600u) << "a new list";
    ::chmod(native.c_str(), 0644);  // as earlier versions left it
    // A save that kept the mode of the file it replaces would leave 0644 here.
    EXPECT_TRUE(saveCache({u"/home/other/secret.docx"}, path));
    EXPECT_EQ(mode(), 0600u) << "a list written over one anyone could read";
    ::umask(oldMask);
}

// Lists written before names were quoted read as they always did.
TEST(CacheFile, EarlierListsReadAsBefore) {
    const std::string text =
        "\xEF\xBB\xBF/a/\"x\".txt\r\n/b/back\\nslash.txt\r\n\"/c/no escape\"\r\n/d/\"e\\n\"\r\nC:\\Users\\x.doc\r\n";
    std::vector<std::u16string> list;
    std::u16string error;
    ASSERT_TRUE(decodeCacheFile(cacheFileOf(text), list, error)) << platform::toUtf8(error);
    // Quotes and backslashes come back untouched. The third line opens and closes with a quote but
    // has no backslash and keeps its quotes; the fourth holds a quoted part with a backslash but
    // begins with a slash, and is also taken literally.
    EXPECT_EQ(list, (std::vector<std::u16string>{u"/a/\"x\".txt", u"/b/back\\nslash.txt", u"\"/c/no escape\"",
                                                 u"/d/\"e\\n\"", u"C:\\Users\\x.doc"}));
}
