#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "extract/FindText.h"
#include "main/match/matching.h"
#include "platform/platform.h"
#include "main/match/prefilter.h"
#include "main/match/regex_literals.h"
#include "shared/utf_convert.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {
// Files of random pieces in the encodings a plain text can come in, with the
// text the full read gives for each.
struct SampleFiles {
    fs::path dir;
    std::vector<std::u16string> names, texts;
    SampleFiles(const std::vector<std::u16string>& pieces, int count, int perFile = 6, unsigned seed = 11) {
        setenv("LANG", "zh_CN.UTF-8", 1);
        dir = fs::temp_directory_path() / ("trawlet-pre-re-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::mt19937 rng(seed);
        for (int i = 0; i < count; ++i) {
            std::u16string text;
            for (int k = 0; k < perFile; ++k) text += pieces[rng() % pieces.size()];
            std::string bytes;
            switch (i % 4) {
                case 0: bytes = platform::toUtf8(text); break;
                case 1: platform::encodeCodePage(text, 936, bytes); break;
                case 2: bytes = "\xEF\xBB\xBF" + platform::toUtf8(text); break;
                default: bytes = platform::toUtf8(text) + "\xFF"; break;  // not UTF-8: read as GBK
            }
            fs::path f = dir / ("f" + std::to_string(i) + ".txt");
            std::ofstream(f, std::ios::binary) << bytes;
            names.push_back(platform::fromNative(f.string()));
            Failure fail;
            std::u16string full;
            GetFileText(names.back(), 0, fail, full);
            texts.push_back(fail.empty() ? full : std::u16string());
        }
    }
    ~SampleFiles() { fs::remove_all(dir); }
};

textcache::BytePairs pairsOf(const std::string& map) {
    return {reinterpret_cast<const unsigned char*>(map.data()), map.size()};
}
}  // namespace

// The byte-level look may only rule out files that the full read would not match,
// with letter case counting or not.
TEST(Prefilter, NeverRulesOutAMatch) {
    // U+017F and U+0131 upper-case to ASCII S and I; U+212A (Kelvin) is a K of its own.
    const std::vector<std::u16string> pieces = {u"合同",   u"编号",   u"abc",    u"ABC", u"\r\n",
                                                u"\n",     u" ",      u"é",      u"x,y", u"测试文本",
                                                u"\u017F", u"\u0131", u"\u212A", u"Is",  u"É"};
    const std::vector<std::u16string> searches = {u"合同编号", u"abc",     u"ABC,测试", u"c\r\nx", u"文本", u"é",
                                                  u"b c",      u"\"x,y\"", u"s",        u"IS",     u"k",    u"合同ABC"};
    const SampleFiles files(pieces, 300, 12, 7);
    for (bool caseSensitive : {true, false}) {
        int ruledOut = 0, checked = 0;
        for (size_t i = 0; i < files.names.size(); ++i) {
            for (const auto& s : searches) {
                PlainTermPrefilter pre(splitTerms(s), 936, caseSensitive);
                bool matches = matchTerms(files.texts[i], s, caseSensitive);
                if (pre.usable() && pre.cannotMatch(files.names[i])) {
                    ++ruledOut;
                    EXPECT_FALSE(matches) << i << " case " << caseSensitive << " search " << platform::toUtf8(s);
                }
                ++checked;
            }
        }
        EXPECT_GT(ruledOut, checked / 10) << caseSensitive;  // it does rule files out
    }
}

// Ignoring case, letters without an ASCII form (ö, σ/ς/Σ, п) may be in the text in
// any of their forms: every spelling is looked for, and files are still ruled out.
TEST(Prefilter, IgnoringCaseLettersBeyondAsciiInEveryForm) {
    const std::vector<std::u16string> pieces = {
        u"Größe", u"GRÖSSE", u"größe", u"GRÖßE",  u"ö",      u"Ö",      u"Ελλάδα", u"ΕΛΛΆΔΑ", u"ελλάδα",
        u"σ",     u"ς",      u"Σ",     u"Привет", u"ПРИВЕТ", u"привет", u"мир",    u"МИР",    u" ",
        u"\r\n",  u"abc",    u"合同",  u"\u01C4", u"\u01C5", u"\u01C6", u"ПрИвЕт"};
    const std::vector<std::u16string> searches = {u"größe",      u"GRÖSSE", u"ελλάδα", u"ΕΛΛΆΔΑ",       u"ΑΣ",
                                                  u"привет мир", u"ПРИВЕТ", u"\u01C5", u"Größe,Привет", u"öabc"};
    const SampleFiles files(pieces, 300, 4, 5);
    int ruledOut = 0, checked = 0;
    for (const auto& s : searches) {
        PlainTermPrefilter pre(splitTerms(s), 936, false);
        ASSERT_TRUE(pre.usable()) << platform::toUtf8(s);
        for (size_t i = 0; i < files.names.size(); ++i) {
            const bool matches = matchTerms(files.texts[i], s, false);
            const bool out = pre.cannotMatch(files.names[i]);
            ruledOut += out;
            ++checked;
            EXPECT_FALSE(out && matches) << i << " search " << platform::toUtf8(s);
            const std::string kept = utf::toUtf8(files.texts[i], utf::Lone::Keep);
            EXPECT_FALSE(matches && pre.cannotMatchText(kept)) << i << " search " << platform::toUtf8(s);
        }
    }
    EXPECT_GT(ruledOut, checked / 4);
}

// A document's kept text is looked at as UTF-8 with lone surrogates as their
// own three-byte sequences: ruled out only when the whole test would not match
// (many terms go through the one-pass set; letter case counting or not).
TEST(Prefilter, KeptTextNeverRulesOutAMatch) {
    const std::vector<std::u16string> pieces = {u"合同",
                                                u"abc",
                                                u"ABC",
                                                u"\r\n",
                                                u" ",
                                                u"é",
                                                u"x,y",
                                                u"\u017F",
                                                u"\u0131",
                                                u"\u212A",
                                                u"Is",
                                                std::u16string(1, char16_t(0xD83D)),
                                                std::u16string(1, char16_t(0xDE00)),
                                                std::u16string(1, u'\0'),
                                                u"\uFEFF",
                                                u"测试",
                                                u"\U0001F600"};
    const std::vector<std::u16string> searches = {u"合同",
                                                  u"abc",
                                                  u"ABC,测试",
                                                  u"b c",
                                                  u"s",
                                                  u"IS",
                                                  u"k",
                                                  u"\uFEFF",
                                                  u"a,b,c,d,e,f,g,h,x",
                                                  u"A,B,C,D,E,F,G,H,测试",
                                                  u"\"x,y\""};
    for (bool caseSensitive : {true, false}) {
        std::mt19937 rng(11);
        int ruledOut = 0, checked = 0, pairsRuledOut = 0;
        for (int i = 0; i < 400; ++i) {
            std::u16string text;
            const int n = i % 7 == 0 ? 0 : 1 + int(rng() % 10);
            for (int k = 0; k < n; ++k) text += pieces[rng() % pieces.size()];
            const std::string kept = utf::toUtf8(text, utf::Lone::Keep);
            ASSERT_EQ(utf::fromUtf8(kept, utf::Lone::Keep), text) << i;  // the kept bytes give the text back
            for (const auto& s : searches) {
                PlainTermPrefilter pre(splitTerms(s), 936, caseSensitive);
                if (!pre.usable()) continue;
                ++checked;
                const bool textOut = pre.cannotMatchText(kept);
                if (textOut) {
                    ++ruledOut;
                    EXPECT_FALSE(matchTerms(text, s, caseSensitive))
                        << i << " case " << caseSensitive << " search " << platform::toUtf8(s);
                }
                // Its byte pairs rule out only what the bytes themselves would.
                const std::string map = textcache::BytePairs::of(kept);
                if (pre.cannotMatchPairs(pairsOf(map))) {
                    ++pairsRuledOut;
                    EXPECT_TRUE(textOut) << i << " case " << caseSensitive << " search " << platform::toUtf8(s);
                }
            }
        }
        EXPECT_GT(ruledOut, checked / 10) << caseSensitive;       // it does rule texts out
        EXPECT_GT(pairsRuledOut, ruledOut / 4) << caseSensitive;  // one-byte terms have no pair to judge
    }
}

TEST(Prefilter, TermsItCannotJudge) {
    EXPECT_FALSE(PlainTermPrefilter({u"a\r\nb"}, 936).usable());
    EXPECT_FALSE(PlainTermPrefilter({u"\uFFFD"}, 936).usable());
    EXPECT_TRUE(PlainTermPrefilter({u"", u"a"}, 936).usable());
    // Ignoring case: é and É are both outside ASCII; the bytes of each spelling are looked for.
    EXPECT_TRUE(PlainTermPrefilter({u"résumé"}, 936, false).usable());
    EXPECT_TRUE(PlainTermPrefilter({u"合同", u"Invoice"}, 936, false).usable());
    EXPECT_TRUE(isPlainTextPath(u"/a/b.log"));
    EXPECT_TRUE(isPlainTextPath(u"/a.b/noext"));
    EXPECT_FALSE(isPlainTextPath(u"/a/b.PDF"));
}

namespace {

const std::vector<std::u16string> kRegexPieces = {
    u"合同", u"编号",    u"测试",   u"abc",   u"ABC",     u"ab",     u"\r\n",   u"\n",     u" ",      u"é",
    u"É",    u"color",   u"colour", u"zqxjk", u"zqyjkkv", u"v",      u"\u017F", u"\u0131", u"\u212A", u"K",
    u"Is",   u"HT-2024", u"-0815",  u"x,y",   u"needle",  u"NEEDLE", u"résumé", u"axc",    u"aBc",    u"编"};

const std::vector<std::u16string> kPatterns = {u"zq[xy]jk+v",
                                               u"colou?r",
                                               u"needle|合同编号",
                                               u"HT-\\d{4}",
                                               u"HT-[0-9]{4}-[0-9]{4}",
                                               u"(?i)needle",
                                               u"NEEDLE",
                                               u"abc|ABC|测试",
                                               u"a(b|x)c",
                                               u"\\Qx,y\\E",
                                               u"résumé",
                                               u"\\x{212A}",
                                               u"k",
                                               u"s",
                                               u"IS",
                                               u"c\\r\\nx",
                                               u"(?=abc)ab",
                                               u"[^a]bc",
                                               u"a.c",
                                               u"^abc$",
                                               u"合同(编号)?",
                                               u"(合同|测试)+编号",
                                               u"é",
                                               u"\\bneedle\\b",
                                               u"[[:alpha:]]bc",
                                               u"(?<n>abc)\\k<n>",
                                               u"a|",
                                               u"(?i:AB)c",
                                               u"\\x41BC",
                                               u"[éÉ]",
                                               u"编号{2,}",
                                               u"(?:ab|x,)y?",
                                               u"col(?#c)or"};

// Whether the look at the bytes rules out any file the full read matches; counts the files ruled out.
int missedMatches(const SampleFiles& files, const PlainTermPrefilter& pre, const std::u16string& pattern,
                  bool caseSensitive, int& ruledOut) {
    int missed = 0;
    for (size_t i = 0; i < files.names.size(); ++i) {
        const bool matches = matchRegex(files.texts[i], pattern, caseSensitive);
        if (pre.cannotMatch(files.names[i])) {
            ++ruledOut;
            missed += matches;
        }
        // The same text kept by the text cache, looked at through its byte pairs.
        const std::string map = textcache::BytePairs::of(utf::toUtf8(files.texts[i], utf::Lone::Keep));
        missed += matches && pre.cannotMatchPairs(pairsOf(map));
    }
    return missed;
}

std::vector<std::u16string> literalsOf(const std::u16string& pattern, bool caseSensitive, bool* caseless = nullptr) {
    auto lits =
        requiredLiterals(pattern, caseSensitive, [](char16_t u, bool ci) { return regexUnitJudgeable(u, ci, 936); });
    if (!lits) return {};
    if (caseless) *caseless = lits->caseless;
    return lits->anyOf;
}
}  // namespace

// Regular expressions: the look rules out only files the whole-text match would not match.
TEST(Prefilter, RegexNeverRulesOutAMatch) {
    SampleFiles files(kRegexPieces, 320);
    for (bool caseSensitive : {true, false}) {
        int ruledOut = 0, judged = 0;
        for (const auto& pattern : kPatterns) {
            auto pre = makeRegexPrefilter(pattern, 936, caseSensitive);
            if (!pre) continue;
            ++judged;
            EXPECT_EQ(missedMatches(files, *pre, pattern, caseSensitive, ruledOut), 0)
                << platform::toUtf8(pattern) << " case " << caseSensitive;
        }
        EXPECT_GT(judged, int(kPatterns.size()) / 2) << caseSensitive;
        EXPECT_GT(ruledOut, judged * int(files.names.size()) / 10) << caseSensitive;  // it does rule files out
    }
}

// The files above are varied enough to catch a look that forgets one way a pattern
// can match: each literal set with a member left out rules out some matching file.
TEST(Prefilter, RegexCheckCatchesAForgottenAlternative) {
    SampleFiles files(kRegexPieces, 320);
    int mutants = 0;
    for (bool caseSensitive : {true, false}) {
        for (const auto& pattern : kPatterns) {
            bool caseless = !caseSensitive;
            auto all = literalsOf(pattern, caseSensitive, &caseless);
            if (all.size() < 2) continue;
            for (size_t drop = 0; drop < all.size(); ++drop) {
                auto fewer = all;
                fewer.erase(fewer.begin() + long(drop));
                PlainTermPrefilter mutant(fewer, 936, !caseless);
                ASSERT_TRUE(mutant.usable());
                int ruledOut = 0;
                ++mutants;
                EXPECT_GT(missedMatches(files, mutant, pattern, caseSensitive, ruledOut), 0)
                    << platform::toUtf8(pattern) << " without " << platform::toUtf8(all[drop]) << " case "
                    << caseSensitive;
            }
        }
    }
    EXPECT_GE(mutants, 10);
}

TEST(Prefilter, RegexLiterals) {
    struct Case {
        std::u16string pattern;
        bool caseSensitive;
        std::vector<std::u16string> expected;  // empty: no literals
    };
    const std::vector<Case> cases = {
        {u"zq[xy]jk+v", true, {u"zqxjk", u"zqyjk"}},
        {u"colou?r", true, {u"color", u"colour"}},
        {u"needle|合同编号", true, {u"needle", u"合同编号"}},
        {u"HT-[0-9]{4}-[0-9]{4}", true, {u"HT-"}},
        {u"a(b|x)c", true, {u"abc", u"axc"}},
        {u"\\Qx,y\\E", true, {u"x,y"}},
        {u"\\x41BC", true, {u"ABC"}},
        {u"c\\r\\nxy", true, {u"xy"}},
        {u"(?=abc)ab", true, {u"ab"}},
        {u"col(?#c)or", true, {u"col"}},
        {u"a{3}", true, {u"aaa"}},
        {u"ab{2,}c", true, {u"abb"}},
        // Ignoring case, é and É are distinct bytes: the look takes each spelling.
        {u"résumé", false, {u"résumé"}},
        {u"NEEDLE", false, {u"NEEDLE"}},
        {u"(?i)ab", true, {u"ab"}},
        // Kelvin sign: the engine takes it for k, the byte look does not.
        {u"kk|x", false, {}},
        {u"a|", true, {}},
        {u"a*", true, {}},
        {u"(a|b?)c?", true, {}},
        {u"(?<n>abc)\\k<n>", true, {}},
        {u"(?x) a b c", true, {}},
        {u"(*ACCEPT)abc", true, {}},
        {u"a{,3}bc", true, {}},
        {u"\\1abc", true, {}},
        {u"[^x]+", true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(literalsOf(c.pattern, c.caseSensitive), c.expected) << platform::toUtf8(c.pattern);
    bool caseless = false;
    literalsOf(u"x(?i)ab", true, &caseless);
    EXPECT_TRUE(caseless);
    EXPECT_TRUE(regexUnitJudgeable(u'a', true, 936));
    EXPECT_FALSE(regexUnitJudgeable(u'\n', false, 936));
    EXPECT_FALSE(makeRegexPrefilter(u"(abc", 936, true));  // every file must meet the compile error
}

// Where the needle sits in the bytes, and near misses, in both letter cases.
TEST(Prefilter, FindsTheBytesWhereverTheyAre) {
    struct Case {
        std::string bytes;
        bool caseSensitive;
        bool ruledOut;
    };
    const std::string pad(37, 'q');
    const std::vector<Case> cases = {
        {"needle" + pad, true, false},
        {pad + "needle", true, false},
        {pad + "neneedle" + pad, true, false},
        {pad + "needl" + pad, true, true},
        {"eedle" + pad + "needl", true, true},
        {pad + "NEEDLE", true, true},
        {pad + "NEEDLE", false, false},
        {"NeEdLe" + pad, false, false},
        {pad + "NEEDL" + pad + "E", false, true},
        {"xxxneedle", true, false},
        {"needlf" + pad + "Needle", false, false},
        {"@EEDLE" + pad, false, true},
        // Larger than one read: the end of the file is looked at too.
        {std::string(700000, 'q') + "needle", true, false},
        {std::string(700000, 'q') + "needl", true, true},
        {std::string(700000, 'q') + "NEEDLE", false, false},
        {pad + "NEEDLE" + pad, false, false},
        {pad + "needle" + pad, false, false},
        {pad + "NEEDLX" + pad + "needlx", false, true},
    };
    fs::path f = fs::temp_directory_path() / ("trawlet-pre-bytes-" + std::to_string(::getpid()) + ".txt");
    for (const auto& c : cases) {
        std::ofstream(f, std::ios::binary | std::ios::trunc) << c.bytes;
        PlainTermPrefilter pre({u"needle"}, 936, c.caseSensitive);
        const std::u16string name = platform::fromNative(f.string());
        EXPECT_EQ(pre.cannotMatch(name), c.ruledOut)
            << c.bytes.substr(c.bytes.size() > 60 ? c.bytes.size() - 60 : 0) << " case " << c.caseSensitive;
        // Read with the size the folder walk saw: the same answer.
        EXPECT_EQ(pre.cannotMatch(name, int64_t(c.bytes.size())), c.ruledOut);
    }
    fs::remove(f);
}

// With the walk's size, a file that has changed since, or is no longer a
// regular file, is never ruled out on what was read and never read without end.
TEST(Prefilter, AFileChangedSinceTheWalkIsLeftToTheFullRead) {
    const fs::path dir = fs::temp_directory_path() / ("trawlet-pre-walk-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string text = std::string(5000, 'q') + " nothing here " + std::string(5000, 'q');
    std::ofstream(dir / "f.txt", std::ios::binary) << text << "needle";  // grew after the walk
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    PlainTermPrefilter pre({u"needle"}, 936, true);
    const std::u16string grown = platform::fromNative((dir / "f.txt").string());
    EXPECT_FALSE(pre.cannotMatch(grown, int64_t(text.size())));        // its new end holds the term
    EXPECT_FALSE(pre.cannotMatch(grown, int64_t(text.size()) + 100));  // shrunk since: read to its end
    EXPECT_FALSE(pre.cannotMatch(platform::fromNative((dir / "pipe.txt").string()), 50));  // no writer: no wait
    EXPECT_FALSE(pre.cannotMatch(u"/dev/zero", 1000));  // a device in its place is read no further
    EXPECT_FALSE(pre.cannotMatch(platform::fromNative((dir / "missing.txt").string()), 10));
    fs::remove_all(dir);
}

// The look against a plain search of the bytes, over texts where the needle's
// rarest bytes are everywhere (so every way of finding it is taken), at every
// length and position, in both letter cases.
TEST(Prefilter, AgreesWithAPlainSearchWhereItsBytesAreCommon) {
    std::mt19937 rng(5);
    const std::string alphabet = "abdABD \n";
    auto lower = [](std::string s) {
        for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    int found = 0, absent = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string needle;
        for (size_t n = 1 + rng() % 6; n > 0; --n) needle += "abd"[rng() % 3];
        std::string text;
        for (size_t n = rng() % (round % 10 == 0 ? 5000 : 400); n > 0; --n) text += alphabet[rng() % alphabet.size()];
        for (bool caseSensitive : {true, false}) {
            PlainTermPrefilter pre({platform::fromUtf8(needle)}, 936, caseSensitive);
            ASSERT_TRUE(pre.usable());
            const bool holds = (caseSensitive ? text : lower(text)).find(needle) != std::string::npos;
            ++(holds ? found : absent);
            EXPECT_EQ(pre.cannotMatchText(text), !holds) << "needle " << needle << " case " << caseSensitive
                                                         << " text of " << text.size() << ": " << text.substr(0, 80);
        }
    }
    EXPECT_GT(found, 1000);  // both outcomes are well represented
    EXPECT_GT(absent, 1000);
}
