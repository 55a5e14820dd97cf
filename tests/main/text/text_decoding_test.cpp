#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "byte_writer.h"
#include "extract/FindText.h"
#include "platform/platform.h"
#include "temp_dir.h"
#include "main/text/text_util.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {
using testutil::TempDir;
}  // namespace

TEST(PlainText, ByteOrderMarksAndEncodings) {
    const std::u16string source = u"中文 text\r\nline2";
    const std::u16string expected = u"中文 text\r\nline2\r\n";
    auto utf16 = [&](bool be) { return testbytes::utf16(source, be, true); };
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"utf8bom.txt", "\xEF\xBB\xBF\xE4\xB8\xAD\xE6\x96\x87 text\nline2"},
        {"utf8.txt", "\xE4\xB8\xAD\xE6\x96\x87 text\r\nline2\r\n"},
        {"le.txt", utf16(false)},
        {"be.txt", utf16(true)},
        {"gbk.txt", "\xD6\xD0\xCE\xC4 text\rline2\r\n"},
    };
    setenv("LANG", "zh_CN.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    TempDir dir;
    for (const auto& c : cases) {
        Failure fail;
        std::u16string text;
        GetTxtText(dir.write(c.name, c.bytes), fail, text);
        EXPECT_TRUE(fail.empty()) << c.name;
        EXPECT_EQ(text, expected) << c.name;
    }
}

TEST(PlainText, StrictUtf8Test) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"plain ascii", true},       {"\xE4\xB8\xAD", true}, {"\xC0\xAF", false},  // overlong
        {"\xED\xA0\x80", false},                                                   // surrogate
        {"\xF4\x90\x80\x80", false},                                               // above U+10FFFF
        {"ok \xE4\xB8", false},                                                    // cut off at the end
        {"\xF0\x9F\x98\x80", true},                                                // emoji
        {"\xD6\xD0\xCE\xC4", false},                                               // GBK
    };
    for (const auto& c : cases) EXPECT_EQ(isStrictUtf8(c.bytes.data(), c.bytes.size()), c.valid) << c.bytes;
}

TEST(PlainText, LegacyCodePageFollowsLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* lang;
        int cp;
    };
    const Case cases[] = {
        {nullptr, "zh_CN.UTF-8", 936},       {nullptr, "zh_TW.UTF-8", 950},  {nullptr, "ja_JP.UTF-8", 932},
        {nullptr, "ko_KR.UTF-8", 949},       {nullptr, "ru_RU.UTF-8", 1251}, {nullptr, "de_DE.UTF-8", 1252},
        {"zh_HK.UTF-8", "en_US.UTF-8", 950}, {nullptr, "C", 1252},
    };
    for (const auto& c : cases) {
        if (c.lcAll) setenv("LC_ALL", c.lcAll, 1);
        else unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", c.lang, 1);
        EXPECT_EQ(platform::legacyCodePage(), c.cp) << c.lang;
    }
    unsetenv("LC_ALL");
}

TEST(PlainText, LineEndsAndEmptyFiles) {
    EXPECT_EQ(normaliseLineEnds(u"a\nb\r\nc\rd"), u"a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(normaliseLineEnds(u"\n"), u"\r\n");
    EXPECT_EQ(normaliseLineEnds(u""), u"");
    TempDir dir;
    Failure fail;
    std::u16string text;
    auto empty = dir.write("empty.txt", "");
    GetFileText(empty, 0, fail, text);
    EXPECT_EQ(fail.text(), u"未获取到文本。|也许是该文件无文本内容|" + empty);
    auto one = dir.write("one.log", "\n");
    GetFileText(one, 0, fail, text);
    EXPECT_TRUE(fail.empty());
    EXPECT_EQ(text, u"\r\n");
    // An EF BB start without BF is decoded whole: two replacement characters first.
    auto odd = dir.write("odd", "\xEF\xBBxy");
    GetFileText(odd, 0, fail, text);
    EXPECT_EQ(text, u"\uFFFD\uFFFDxy\r\n");
}

TEST(Dispatch, MissingFilesAndShortWordFiles) {
    TempDir dir;
    Failure fail(u"x", u"x", u"x");
    std::u16string text = u"y";
    GetFileText(platform::fromNative((dir.path / "gone.txt").string()), 0, fail, text);
    EXPECT_TRUE(fail.empty());
    EXPECT_EQ(text, u"");
    // A Word file shorter than its signature: an error for the caller to report.
    auto shortDoc = dir.write("short.DoC", "ab");
    EXPECT_THROW(GetFileText(shortDoc, 0, fail, text), std::exception);
}

// Phrases of the corpus manifest are found in the decoded text (white space collapsed).
TEST(Dispatch, CorpusTextFilesGiveTheirPhrases) {
    const fs::path root(TRAWLET_CORPUS_DIR);
    std::ifstream manifest(root / "MANIFEST.tsv");
    if (!manifest) GTEST_SKIP() << "corpus not present";
    auto collapse = [](const std::u16string& s) {
        std::u16string o;
        bool space = false;
        for (char16_t c : s) {
            bool ws = c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0x3000 || c == 0xA0;
            if (ws) {
                space = true;
                continue;
            }
            if (space && !o.empty()) o += u' ';
            space = false;
            o += c;
        }
        return o;
    };
    std::string line;
    std::getline(manifest, line);
    int files = 0;
    while (std::getline(manifest, line)) {
        if (line.rfind("txt/", 0) != 0) continue;
        std::vector<std::string> f;
        size_t a = 0;
        for (;;) {
            size_t t = line.find('\t', a);
            f.push_back(line.substr(a, t - a));
            if (t == std::string::npos) break;
            a = t + 1;
        }
        // Each legacy file is read under the locale it was written for.
        setenv("LANG", f[0].find("big5") != std::string::npos ? "zh_TW.UTF-8" : "zh_CN.UTF-8", 1);
        Failure fail;
        std::u16string text;
        GetFileText(platform::fromNative((root / f[0]).string()), 0, fail, text);
        EXPECT_TRUE(fail.empty()) << f[0];
        std::u16string flat = collapse(text);
        for (int k = 5; k <= 7 && k < int(f.size()); ++k)
            if (!f[k].empty()) {
                EXPECT_NE(flat.find(collapse(platform::fromUtf8(f[k]))), std::u16string::npos) << f[0] << " : " << f[k];
            }
        ++files;
    }
    setenv("LANG", "zh_CN.UTF-8", 1);
    EXPECT_GE(files, 10);
}

// Links named like documents that lead nowhere are failures the user sees,
// unlike a file that is simply gone.
TEST(Dispatch, LinksToNothingAndLinkLoopsAreFailures) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path dangling = dir.path / "dangling.doc", loop = dir.path / "loop.txt";
    fs::create_symlink(dir.path / "missing.doc", dangling);
    fs::create_symlink(loop, loop);
    for (const fs::path& p : {dangling, loop}) {
        Failure fail;
        std::u16string text = u"y";
        std::u16string name = platform::fromNative(p.string());
        GetFileText(name, 0, fail, text);
        EXPECT_EQ(fail.text().rfind(kFailOpen, 0), 0u) << p;
        EXPECT_EQ(fail.text().substr(fail.text().size() - name.size()), name);
        EXPECT_EQ(text, u"");
    }
}

// A text file the user may not read: the failure says why, in the search and in
// the preview, not only that opening failed. As root the check runs as nobody.
TEST(PlainText, UnreadableFileSaysWhy) {
    TempDir dir;
    const std::u16string name = dir.write("secret.txt", "合同编号 42\n");
    ASSERT_EQ(::chmod(fs::path(dir.path / "secret.txt").c_str(), 0), 0);
    fs::permissions(dir.path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::seteuid(65534), 0);
    }
    Failure search, preview;
    std::u16string text;
    GetFileText(name, 0, search, text);
    GetTxtTextHead(name, 1 << 20, preview, text);
    if (root) {
        ASSERT_EQ(::seteuid(0), 0);
    }
    for (const Failure* f : {&search, &preview}) {
        EXPECT_EQ(f->reason, kFailOpenTxt.reason);
        EXPECT_EQ(f->detail, u"没有访问权限");
        EXPECT_EQ(f->path, name);
    }
}
