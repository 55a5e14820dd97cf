#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "extract/FindText.h"
#include "main/match/matching.h"
#include "platform/platform.h"
#include "main/match/prefilter.h"

using namespace trawlet;
namespace fs = std::filesystem;

// The byte-level look may only rule out files that the full read would not match,
// with letter case counting or not.
TEST(Prefilter, NeverRulesOutAMatch) {
    setenv("LANG", "zh_CN.UTF-8", 1);
    fs::path dir = fs::temp_directory_path() / ("trawlet-pre-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // U+017F and U+0131 upper-case to ASCII S and I; U+212A (Kelvin) is a K of its own.
    const std::vector<std::u16string> pieces = {u"合同", u"编号", u"abc", u"ABC", u"\r\n", u"\n", u" ", u"é", u"x,y",
                                                u"测试文本", u"\u017F", u"\u0131", u"\u212A", u"Is", u"É"};
    const std::vector<std::u16string> searches = {u"合同编号", u"abc", u"ABC,测试", u"c\r\nx", u"文本", u"é",
                                                  u"b c",      u"\"x,y\"", u"s",        u"IS",     u"k", u"合同ABC"};
    for (bool caseSensitive : {true, false}) {
        std::mt19937 rng(7);
        int ruledOut = 0, checked = 0;
        for (int i = 0; i < 300; ++i) {
            std::u16string text;
            for (int k = 0; k < 12; ++k) text += pieces[rng() % pieces.size()];
            std::string bytes;
            switch (i % 4) {
                case 0: bytes = platform::toUtf8(text); break;
                case 1: platform::encodeCodePage(text, 936, bytes); break;
                case 2: bytes = "\xEF\xBB\xBF" + platform::toUtf8(text); break;
                default: bytes = platform::toUtf8(text) + "\xFF"; break;  // not UTF-8: read as GBK
            }
            fs::path f = dir / ("f" + std::to_string(i) + ".txt");
            std::ofstream(f, std::ios::binary) << bytes;
            std::u16string name = platform::fromNative(f.string());
            for (const auto& s : searches) {
                PlainTermPrefilter pre(splitTerms(s), 936, caseSensitive);
                Failure fail;
                std::u16string full;
                GetFileText(name, 0, fail, full);
                bool matches = fail.empty() && matchTerms(full, s, caseSensitive);
                if (pre.usable() && pre.cannotMatch(name)) {
                    ++ruledOut;
                    EXPECT_FALSE(matches) << i << " case " << caseSensitive << " search " << platform::toUtf8(s);
                }
                ++checked;
            }
        }
        EXPECT_GT(ruledOut, checked / 10) << caseSensitive;  // it does rule files out
    }
    fs::remove_all(dir);
}

TEST(Prefilter, TermsItCannotJudge) {
    EXPECT_FALSE(PlainTermPrefilter({u"a\r\nb"}, 936).usable());
    EXPECT_FALSE(PlainTermPrefilter({u"\uFFFD"}, 936).usable());
    EXPECT_TRUE(PlainTermPrefilter({u"", u"a"}, 936).usable());
    // Ignoring case: é and É are both outside ASCII, so the bytes of either could match.
    EXPECT_FALSE(PlainTermPrefilter({u"résumé"}, 936, false).usable());
    EXPECT_TRUE(PlainTermPrefilter({u"合同", u"Invoice"}, 936, false).usable());
    EXPECT_TRUE(isPlainTextPath(u"/a/b.log"));
    EXPECT_TRUE(isPlainTextPath(u"/a.b/noext"));
    EXPECT_FALSE(isPlainTextPath(u"/a/b.PDF"));
}
