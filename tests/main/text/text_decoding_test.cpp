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
#include "main/match/prefilter.h"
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

namespace {

struct Lang {
    explicit Lang(const char* lang) {
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", lang, 1);
    }
    ~Lang() { setenv("LANG", "zh_CN.UTF-8", 1); }
};

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kUtf8Line = "合同编号 Größe 第二行\n";
const std::string kGbk = "\xBA\xCF\xCD\xAC\xB1\xE0\xBA\xC5";                                   // 合同编号
const std::string kBig5 = "\xC1\x63\xC5\xE9\xA4\xA4\xA4\xE5\xA6\x58\xAC\xF9\xBD\x73\xB8\xB9";  // 繁體中文合約編號
const std::string kShiftJis =
    "\x93\xFA\x96\x7B\x8C\xEA\x82\xCC\x83\x65\x83\x4C\x83\x58\x83\x67\x81\x41\x8D\x87\x93"
    "\xAF";                                                                  // 日本語のテキスト、合同
const std::string kLatin1 = "\x47\x72\xF6\xDF\x65\x20\xDC\x62\x75\x6E\x67";  // Größe Übung

}  // namespace

// A file that is UTF-8 but for a few bad bytes is read as UTF-8, the bad bytes
// as U+FFFD; a file in a code page, where most non-ASCII bytes are not UTF-8, is
// still read in it. The tolerance: one bad byte in four of the non-ASCII ones.
TEST(PlainText, Utf8WithAFewBadBytesIsStillUtf8) {
    struct Case {
        const char* name;
        const char* lang;
        std::string bytes;
        std::u16string mustHold;
    };
    const Case cases[] = {
        {"stray byte at the end", "zh_CN.UTF-8", "合同编号 Größe\n\xFF", u"合同编号 Größe\r\n\uFFFD"},
        {"stray byte after 9 MB", "zh_CN.UTF-8", repeat(kUtf8Line, 9 << 20 >> 5) + "\xFF", u"第二行\r\n\uFFFD\r\n"},
        {"one Latin-1 line", "de_DE.UTF-8", repeat(kUtf8Line, 3) + kLatin1 + "\n", u"Größe 第二行\r\nGr\uFFFD\uFFFDe"},
        {"one GBK line", "zh_CN.UTF-8", repeat(kUtf8Line, 4) + kGbk + "\n" + kUtf8Line, u"合同编号 Größe"},
        {"character cut at the end", "zh_CN.UTF-8", kUtf8Line + "中文\xE4\xB8", u"\r\n中文\uFFFD\uFFFD\r\n"},
        {"overlong sequence", "zh_CN.UTF-8",
         kUtf8Line + "a\xC0\xAF"
                     "b",
         u"合同编号 Größe 第二行\r\na\uFFFD\uFFFDb"},
        {"surrogate pair as CESU-8", "zh_CN.UTF-8", repeat(kUtf8Line, 2) + "\xED\xA0\xBD\xED\xB8\x80",
         u"合同编号 Größe 第二行\r\n\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        // At the tolerance: three good non-ASCII bytes to one bad one, and one bad more.
        {"one bad byte to three good", "zh_CN.UTF-8", "x\xE4\xB8\xAD\xFFy", u"x中\uFFFDy"},
        {"two bad bytes to three good", "zh_CN.UTF-8", "x\xE4\xB8\xAD\xFF\xFFy", u"x\u6D93"},  // GBK: 涓
        // Text in a code page keeps it.
        {"GBK", "zh_CN.UTF-8", kGbk + " " + kGbk + "\n", u"合同编号 合同编号"},
        // 同 and 时 are well-formed UTF-8 pairs by chance.
        {"GBK with pairs that are UTF-8 by chance", "zh_CN.UTF-8", kGbk + "\xCA\xB1\xD6\xD0\xCE\xC4",
         u"合同编号时中文"},
        {"Big5", "zh_TW.UTF-8", kBig5 + "\n", u"繁體中文合約編號"},
        {"Shift_JIS", "ja_JP.UTF-8", kShiftJis, u"日本語のテキスト、合同"},
        {"Latin-1", "de_DE.UTF-8", kLatin1, u"Größe Übung"},
        {"ASCII and one Latin-1 byte", "de_DE.UTF-8", "plain text and \xE9", u"plain text and é"},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        Lang lang(c.lang);
        Failure fail;
        std::u16string text;
        GetTxtText(dir.write("case" + std::to_string(n++) + ".txt", c.bytes), fail, text);
        EXPECT_TRUE(fail.empty()) << c.name;
        EXPECT_NE(text.find(c.mustHold), std::u16string::npos)
            << c.name << ": " << platform::toUtf8(text.substr(0, 80));
    }
}

// The preview reads the head of a large file by the same rule.
TEST(PlainText, PreviewHeadReadsUtf8WithABadByteAsUtf8) {
    Lang lang("zh_CN.UTF-8");
    TempDir dir;
    auto path = dir.write("head.txt", repeat(kUtf8Line, 64) + "\xFF" + repeat(kUtf8Line, 4000));
    Failure fail;
    std::u16string text;
    EXPECT_TRUE(GetTxtTextHead(path, 4096, fail, text));
    EXPECT_TRUE(fail.empty());
    EXPECT_EQ(text.substr(0, 20), u"合同编号 Größe 第二行\r\n合同编号");
    EXPECT_NE(text.find(u"\uFFFD合同编号"), std::u16string::npos);
}

namespace {

const std::u16string kSimplified =
    u"孙子曰：兵者，国之大事，死生之地，存亡之道，不可不察也。故经之以五事，校之以计，而索其情：一曰道，二曰天，三曰地"
    u"，"
    u"四曰将，五曰法。道者，令民与上同意也，故可以与之死，可以与之生，而不畏危。天者，阴阳、寒暑、时制也。地者，远近、"
    u"险易、广狭、死生也。将者，智、信、仁、勇、严也。法者，曲制、官道、主用也。合同编号";
const std::u16string kTraditional =
    u"孫子曰：兵者，國之大事，死生之地，存亡之道，不可不察也。故經之以五事，校之以計，而索其情：一曰道，二曰天，三曰地"
    u"，"
    u"四曰將，五曰法。道者，令民與上同意也，故可以與之死，可以與之生，而不畏危。天者，陰陽、寒暑、時制也。合約編號";
const std::u16string kJapanese =
    u"日本語の文章は、漢字とひらがなとカタカナを使って書かれます。契約番号と金額を確認してください。"
    u"羅生門の下で雨やみを待っていた下人は、行き所がなくて途方にくれていた。";

// About n characters of the passage; with `spaced`, a space every 7 and CR LF every 40.
std::u16string cjkText(const std::u16string& passage, size_t n, bool spaced) {
    std::u16string out;
    for (size_t i = 0; out.size() < n; ++i) {
        out += passage[i % passage.size()];
        if (spaced && i % 40 == 39) out += u"\r\n";
        else if (spaced && i % 7 == 6) out += u' ';
    }
    return out;
}

}  // namespace

// UTF-16LE without a mark and (nearly) without ASCII has few NUL bytes or none:
// it is told by its characters, and GBK, Big5 and Shift_JIS text is not taken for it.
TEST(PlainText, UnmarkedUtf16OfChineseAndJapaneseText) {
    struct Case {
        const char* name;
        const char* lang;
        std::u16string text;
        const char* legacy;  // the text's code page, or null: written as UTF-16LE
    };
    const Case cases[] = {
        {"2,000 Han", "zh_CN.UTF-8", cjkText(kSimplified, 2000, false), nullptr},
        {"2,000 Han with spaces and CR LF", "zh_CN.UTF-8", cjkText(kSimplified, 2000, true), nullptr},
        {"traditional", "zh_TW.UTF-8", cjkText(kTraditional, 2000, true), nullptr},
        {"Japanese", "ja_JP.UTF-8", cjkText(kJapanese, 2000, false), nullptr},
        {"sixteen Han", "zh_CN.UTF-8", kSimplified.substr(0, 16), nullptr},
        {"GBK", "zh_CN.UTF-8", cjkText(kSimplified, 2000, false), "GBK"},
        {"GBK with spaces", "zh_CN.UTF-8", cjkText(kSimplified, 2000, true), "GBK"},
        {"short GBK", "zh_CN.UTF-8", kSimplified.substr(0, 16), "GBK"},
        {"Big5", "zh_TW.UTF-8", cjkText(kTraditional, 2000, false), "BIG5"},
        {"Big5 with spaces", "zh_TW.UTF-8", cjkText(kTraditional, 2000, true), "BIG5"},
        {"short Big5", "zh_TW.UTF-8", kTraditional.substr(0, 16), "BIG5"},
        {"Shift_JIS", "ja_JP.UTF-8", cjkText(kJapanese, 2000, false), "SHIFT_JIS"},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        Lang lang(c.lang);
        std::string bytes;
        if (!c.legacy) bytes = testbytes::utf16(c.text, false, false);
        else ASSERT_TRUE(platform::encodeCodePage(c.text, platform::legacyCodePage(), bytes)) << c.name;
        EXPECT_EQ(unmarkedUtf16(bytes.data(), bytes.size(), bytes.size()), c.legacy ? 0 : -1) << c.name;
        Failure fail;
        std::u16string text;
        auto path = dir.write("cjk" + std::to_string(n++) + ".txt", bytes);
        GetTxtText(path, fail, text);
        EXPECT_EQ(text, normaliseLineEnds(c.text)) << c.name;
        // The byte look of a search leaves the file to the reader.
        const std::u16string term = c.text.substr(0, 4);
        EXPECT_FALSE(PlainTermPrefilter({term}, platform::legacyCodePage()).cannotMatch(path)) << c.name;
    }
}

// A plain-text file named as a Word document is read as text; anything else
// that is neither a compound file nor a zip is still refused.
TEST(Dispatch, PlainTextUnderAWordName) {
    Lang lang("zh_CN.UTF-8");
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string text;  // empty: refused as no Word document
    };
    const Case cases[] = {
        {"utf8.doc", "合同编号 Größe\nline two\n", u"合同编号 Größe\r\nline two\r\n"},
        {"gbk.doc", kGbk + "\r\n", u"合同编号\r\n"},
        {"bom.doc", "\xEF\xBB\xBF合同\x1A", u"合同\x1A\r\n"},
        {"utf16.doc", testbytes::utf16(u"合同 text", false, true), u"合同 text\r\n"},
        {"text.docx", "report 2024\tdone\f\n", u"report 2024\tdone\f\r\n"},
        {"binary.doc", std::string("\x01\x02\x03\x04 not text", 13), u""},
        {"nul.doc", std::string("text\0with a NUL", 15), u""},
        {"rtf.doc", "{\\rtf1\\ansi 合同}", u""},
    };
    TempDir dir;
    for (const auto& c : cases) {
        Failure fail;
        std::u16string text;
        const auto path = dir.write(c.name, c.bytes);
        EXPECT_FALSE(needsDocLibrary(path)) << c.name;
        GetFileText(path, 0, fail, text);
        if (c.text.empty()) {
            EXPECT_EQ(fail.text(), Failure(kFailDocNotWord, path).text()) << c.name;
            EXPECT_EQ(text, u"") << c.name;
        } else {
            EXPECT_TRUE(fail.empty()) << c.name << ": " << platform::toUtf8(fail.text());
            EXPECT_EQ(text, c.text) << c.name;
        }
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
