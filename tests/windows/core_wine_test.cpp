// The search core and the file selection as built for Windows, under Wine: the
// texts of the user's locale (sizes, date-times, case mapping, sort order)
// from the Windows locale API, the filters and masks on Windows paths, the
// walk over hidden files, the cache file and a cache build, the prefilter.
//   core_wine_test [<folder of the Linux side's expected files>]
// The run script starts it under a Chinese locale (everything) and under a
// German one (the locale cases), so both decimal separators and date orders run.
#include <gtest/gtest.h>
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "../filesel/recording_view.h"
#include "../filesel/filter_cases.h"
#include "filesel/cache.h"
#include "filesel/filters.h"
#include "main/match/hit_index.h"
#include "main/text/locale_format.h"
#include "main/match/matching.h"
#include "platform/platform.h"
#include "main/match/prefilter.h"
#include "main/run/run_controller.h"
#include "main/text/text_util.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {

// Set in main from the first argument. While it is empty, the comparison with the Linux table is
// skipped.
std::string expectedDir;

// Works because wchar_t has 16 bits on Windows. The pointer belongs to s, so with a temporary it
// lasts only until the end of the full expression: pass it straight to a call and do not store it.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The returned length includes the terminating null, which is dropped; a failed call gives an
// empty name.
std::u16string userLocale() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH];
    int n = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
    return std::u16string(reinterpret_cast<const char16_t*>(name), size_t(n > 0 ? n - 1 : 0));
}

// Made and removed with the Windows calls themselves, not the code under test.
void makeFolders(const std::u16string& path) {
    // Starts behind the drive part and creates one level at each backslash: "C:\a\b" makes "C:\a"
    // and then "C:\a\b". Results are ignored because existing levels fail harmlessly.
    for (size_t i = 3; i <= path.size(); ++i)
        if (i == path.size() || path[i] == u'\\') CreateDirectoryW(W(path.substr(0, i)), nullptr);
}
// Works from the bottom up, since Windows removes only empty folders. A folder that does not exist
// is passed over silently, which lets Tree call this before it creates anything.
void removeTree(const std::u16string& dir) {  // dir ends in a backslash
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(W(dir + u"*"), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::u16string name(reinterpret_cast<const char16_t*>(fd.cFileName));
            // Following these two would recurse into the same folder without end, or climb out of
            // the tree.
            if (name == u"." || name == u"..") continue;
            // A read-only file cannot be deleted, so the attributes are reset first.
            SetFileAttributesW(W(dir + name), FILE_ATTRIBUTE_NORMAL);
            if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) removeTree(dir + name + u"\\");
            else DeleteFileW(W(dir + name));
        } while (FindNextFileW(h, &fd));
        // The search handle has to be closed before the folder is removed, because it keeps the
        // folder in use.
        FindClose(h);
    }
    RemoveDirectoryW(W(dir.substr(0, dir.size() - 1)));
}

// A scratch folder below the system's temporary folder, removed afterwards.
struct Tree {
    std::u16string root;  // with its trailing backslash
    // The process id keeps runs at the same time apart. An earlier process may have had the same
    // id and left files behind, so the folder is emptied before it is made.
    explicit Tree(const char16_t* tag) {
        wchar_t tmp[MAX_PATH + 1];
        DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
        root = std::u16string(reinterpret_cast<const char16_t*>(tmp), n) + u"trawlet-" + tag + u"-" +
               toU16(std::to_string(GetCurrentProcessId())) + u"\\";
        removeTree(root);
        makeFolders(root);
    }
    ~Tree() { removeTree(root); }
    // A copy would delete the folder in its destructor while the other object still uses it.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    std::u16string u(const std::u16string& rel) const { return root + rel; }
    // Creates missing parent folders, then the file. The attributes come last, when the content is
    // written and the handle closed. A failed ASSERT leaves only this function, so the calling
    // test goes on.
    void bytes(const std::u16string& rel, const std::string& content, DWORD attributes = 0) const {
        std::u16string path = u(rel);
        makeFolders(path.substr(0, path.rfind(u'\\')));
        HANDLE h = CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << toU8(path);
        DWORD done = 0;
        EXPECT_TRUE(WriteFile(h, content.data(), DWORD(content.size()), &done, nullptr) && done == content.size());
        CloseHandle(h);
        if (attributes) SetFileAttributesW(W(path), attributes);
    }
    // Also serves to set attributes on a folder that exists already, as creating it again does
    // nothing.
    void folder(const std::u16string& rel, DWORD attributes = 0) const {
        makeFolders(u(rel));
        if (attributes) SetFileAttributesW(W(u(rel)), attributes);
    }
};

}  // namespace

// ---------- the texts of the user's locale ----------

TEST(LocaleTexts, SizesUseTheLocaleDecimalSeparator) {
    const std::u16string loc = userLocale();
    // What the locale data of Windows (and Wine) gives for these two.
    if (loc == u"zh-CN") {
        EXPECT_EQ(decimalSeparator(), u'.');
    } else if (loc == u"de-DE") {
        EXPECT_EQ(decimalSeparator(), u',');
    }
    // Under other locales the separator itself is not checked; the texts below must then only
    // agree with it.
    const char16_t sep = decimalSeparator();
    auto withSep = [&](std::u16string s) {
        std::replace(s.begin(), s.end(), u'.', sep);
        return s;
    };
    struct Case {
        uint64_t bytes;
        const char16_t* text;
    };
    // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
    // megabyte, so it stays in KB and its 1023.999 is printed as 1024.00.
    const Case cases[] = {
        {0, u"0B"},
        {1023, u"1023B"},
        {1024, u"1.00KB"},
        {1536, u"1.50KB"},
        {1048575, u"1024.00KB"},
        {1048576, u"1.00MB"},
        {1073741823, u"1024.00MB"},
        {1073741824ull * 3, u"3.00GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(sizeText(c.bytes), withSep(c.text)) << c.bytes;
    EXPECT_EQ(parseSizeText(withSep(u"1.50KB")), 1536);
    EXPECT_EQ(parseSizeText(u"1.50KB"), 1536);  // the dot is read in every locale
    EXPECT_EQ(parseSizeText(withSep(u"2.00MB")), 2097152);
    EXPECT_EQ(parseSizeText(u"77B"), 77);
    // Unreadable text counts as zero and is not reported as an error.
    EXPECT_EQ(parseSizeText(u"junk"), 0);
}

TEST(LocaleTexts, ElapsedTimes) {
    struct Case {
        uint32_t ms;
        const char16_t* text;
    };
    // Halves go to the even second: 2500 ms gives 2 and 3500 ms gives 4. Hours are not wrapped
    // into days, so 100 hours stay 100.
    const Case cases[] = {{0, u"00:00:00"},    {1499, u"00:00:01"},  {2500, u"00:00:02"},
                          {3500, u"00:00:04"}, {61000, u"00:01:01"}, {100u * 3600u * 1000u, u"100:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(formatElapsed(c.ms), c.text) << c.ms;
}

TEST(LocaleTexts, DateTimeInTheUserFormat) {
    const std::u16string loc = userLocale();
    // Leaving out the time means midnight, which formatDateTime shows as a bare date.
    const DateTime noon = encodeDateTime(2024, 3, 9, 13, 5, 7), midnight = encodeDateTime(2024, 3, 9);
    const std::u16string a = formatDateTime(noon), b = formatDateTime(midnight);
    if (loc == u"zh-CN") {
        EXPECT_EQ(a, u"2024/3/9 13:05:07");
        EXPECT_EQ(b, u"2024/3/9");
    } else if (loc == u"en-US") {
        EXPECT_EQ(a, u"3/9/2024 1:05:07 PM");
        EXPECT_EQ(b, u"3/9/2024");
    } else {
        // The order and separators of an unlisted locale are not known here, so only the year and
        // the minutes with seconds are looked for. Those read the same on a 12-hour and a 24-hour
        // clock.
        EXPECT_NE(a.find(u"2024"), std::u16string::npos) << toU8(a);
        EXPECT_NE(a.find(u"05:07"), std::u16string::npos) << toU8(a);
    }
    EXPECT_EQ(b.find(u':'), std::u16string::npos);  // no time at exactly midnight
    EXPECT_EQ(a.substr(0, b.size()), b);            // short date, a blank, long time
    EXPECT_EQ(a[b.size()], u' ');
}

TEST(LocaleTexts, DateTimesReadBackWhatIsWritten) {
    struct Case {
        int y, mo, d, h, mi, s;
    };
    // Besides ordinary dates the list has a leap day, the last second of a year, and 1601, the
    // year in which Windows file times begin.
    const Case cases[] = {
        {2024, 3, 9, 13, 5, 7},
        {2024, 3, 9, 0, 0, 0},
        {1999, 12, 31, 23, 59, 59},
        {2000, 2, 29, 0, 0, 1},
        {1970, 1, 1, 12, 0, 0},
        {1601, 1, 1, 8, 30, 0},
        // before the zero day: the date counts down, the time up
        {1899, 12, 29, 6, 0, 0},
        {1500, 6, 15, 8, 30, 0},  // before what the system formats: written and read as ISO
        {9999, 12, 31, 23, 59, 59},
    };
    for (const auto& c : cases) {
        // back starts far from any date used here, so a parse that reports success without storing
        // a value is caught.
        DateTime v = encodeDateTime(c.y, c.mo, c.d, c.h, c.mi, c.s), back = -1e9;
        std::u16string text = formatDateTime(v);
        EXPECT_NE(text.find(toU16(std::to_string(c.y))), std::u16string::npos) << toU8(text);
        ASSERT_TRUE(parseDateTime(text, back)) << toU8(text);
        EXPECT_NEAR(back, v, 1e-7) << toU8(text);
    }
    DateTime back;
    // The ISO form must be read under every locale, with blanks around it and without seconds.
    ASSERT_TRUE(parseDateTime(u"  2024-03-09 13:05  ", back));
    EXPECT_NEAR(back, encodeDateTime(2024, 3, 9, 13, 5), 1e-7);
    // Covers text that is no date, empty and blank input, a month and day out of range, and too
    // many parts.
    for (const char16_t* bad : {u"not a date", u"", u"   ", u"2024-13-45", u"31/31/31/31"})
        EXPECT_FALSE(parseDateTime(bad, back)) << toU8(bad);
    EXPECT_EQ(formatDateTime(std::nan("")), u"");  // no date to show, and no undefined conversion
    EXPECT_EQ(formatDateTime(1e300), u"");
}

// ---------- case mapping ----------

TEST(CaseMapping, ScriptsWithoutTurkishRules) {
    struct Case {
        const char16_t* text;
        const char16_t* upper;
    };
    const Case cases[] = {
        {u"abcxyz 0189 _-", u"ABCXYZ 0189 _-"},
        {u"äöüéñçåøæ ÿ", u"ÄÖÜÉÑÇÅØÆ Ÿ"},
        {u"straße", u"STRAßE"},  // no one-unit upper case: stays
        {u"αβγδ ωάέ", u"ΑΒΓΔ ΩΆΈ"},
        {u"привет ёж", u"ПРИВЕТ ЁЖ"},
        {u"中文测试，全角ａｂｃ", u"中文测试，全角ＡＢＣ"},
        {u"istanbul", u"ISTANBUL"},  // plain I, never the dotted one
        {u"a\U0001F600b", u"A\U0001F600B"},
    };
    for (const auto& c : cases) {
        std::u16string up = upcaseText(c.text);
        EXPECT_EQ(up, c.upper) << toU8(c.text);
        // The mapping is unit for unit, so a position in the upper-case text is also valid in the
        // source. This is why ß stays: "SS" would shift all that follows.
        EXPECT_EQ(up.size(), std::u16string_view(c.text).size());
    }
    // A surrogate without its partner must pass through unchanged and must not disturb the letter
    // before it.
    std::u16string lone = u"x";
    lone += char16_t(0xDC00);
    EXPECT_EQ(upcaseText(lone), u"X" + std::u16string(1, char16_t(0xDC00)));
}

// The whole one-unit table against the one the Linux build takes from ICU.
TEST(CaseMapping, SameTableAsTheLinuxBuild) {
    if (expectedDir.empty()) GTEST_SKIP() << "no expected folder given";
    std::ifstream f(fs::path(expectedDir) / "upper.bin", std::ios::binary);
    ASSERT_TRUE(f) << "upper.bin missing";
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // 65536 units of two bytes each; the size check also makes the indexing below valid.
    ASSERT_EQ(b.size(), 131072u);
    // Lower-case variant forms (micro sign, dotless i, long s, title-case digraphs,
    // final sigma, Greek symbol forms, old Cyrillic forms ...) are upper-cased by
    // ICU; the Windows table may leave them as they are.
    const std::set<uint32_t> variants = {0xB5,   0x131,  0x17F,  0x1C5,  0x1C8,  0x1CB,  0x1F2,  0x345,  0x3C2,
                                         0x3D0,  0x3D1,  0x3D5,  0x3D6,  0x3F0,  0x3F1,  0x3F5,  0x1C80, 0x1C81,
                                         0x1C82, 0x1C83, 0x1C84, 0x1C85, 0x1C86, 0x1C87, 0x1C88, 0x1E9B, 0x1FBE};
    int same = 0, differ = 0;
    for (uint32_t c = 0; c < 65536; ++c) {
        // Each unit is stored low byte first. The uint8_t casts stop a byte from 0x80 up from
        // being sign-extended and spoiling the other half.
        char16_t onLinux = char16_t(uint8_t(b[2 * c]) | uint8_t(b[2 * c + 1]) << 8);
        char16_t win = upcaseChar(char16_t(c));
        if (win == onLinux) {
            ++same;
        } else if (variants.count(c) && win == char16_t(c)) {
            ++differ;
        } else {
            ADD_FAILURE() << "U+" << std::hex << c << ": Windows " << unsigned(win) << ", Linux " << unsigned(onLinux);
        }
    }
    std::printf("upper-case table: %d units as on Linux, %d variant forms left as they are\n", same, differ);
}

TEST(CaseMapping, TermsAndHitsIgnoringCase) {
    EXPECT_TRUE(matchTerms(u"ПРИВЕТ мир", u"привет", false));
    EXPECT_FALSE(matchTerms(u"ПРИВЕТ мир", u"привет", true));
    // The comma separates terms and one match is enough: there is no x in the text, but δρομο is
    // found inside the word.
    EXPECT_TRUE(matchTerms(u"Ο ΔΡΟΜΟΣ", u"x,δρομο", false));
    EXPECT_TRUE(matchTerms(u"全角文字测试", u"文字", false));
    // The quotation marks are not searched for as characters, and the quoted term still matches
    // inside a longer word.
    EXPECT_TRUE(matchTerms(u"WORD", u"\"Wo\"", false));
    // Positions count UTF-16 units from 0. "Привет мир, " is 12 units long, so the second hit
    // starts at 12. The label appears in upper case because letter case is ignored.
    HitIndex idx = indexTerms(u"привет,Ab", u"Привет мир, ПРИВЕТ! ab AB aB", false);
    ASSERT_EQ(idx.rows.size(), 2u);
    EXPECT_EQ(idx.rows[0].label, u"ПРИВЕТ");
    EXPECT_EQ(idx.rows[0].count, 2);
    EXPECT_EQ(idx.rows[1].count, 3);
    ASSERT_EQ(idx.total(), 5);
    EXPECT_EQ(idx.hitList[0].pos, 0);
    EXPECT_EQ(idx.hitList[1].pos, 12);
    // CR LF, a lone CR and a lone LF each end one line, and the final LF adds no empty line.
    EXPECT_EQ(splitPreviewLines(u"a\r\nb\rc\n"), (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

// ---------- filters, masks and the run's input ----------

TEST(Filters, NameMasks) { filtercases::checkNameMasks(); }

// The rules come from the shared header; the folder is passed in so that they run on a Windows
// path, with its closing backslash.
TEST(Filters, AddIfPassesRules) { filtercases::checkAddIfPasses(u"C:\\d\\"); }

TEST(Filters, TypeListFoldersAndExclusion) {
    TypeChoice t;
    t.checked[0] = t.checked[6] = true;
    t.custom = true;
    // A leading dot gets its star, the empty item between the commas is dropped, and "中文_x-y"
    // keeps only x and y.
    t.customText = u".pas, *.inc,,中文_x-y";
    EXPECT_EQ(buildTypeList(t), (std::vector<std::u16string>{u"*.doc", u"*.txt", u"*.pas", u"*.inc", u"*.xy"}));
    // A folder inside another listed one is dropped, as the walk of the outer folder would find
    // its files a second time.
    EXPECT_EQ(reduceFolders({u"D:\\doc", u"D:\\doc\\2020"}), (std::vector<std::u16string>{u"D:\\doc"}));
    // Letter case and a closing backslash do not hide the nesting, and the surviving folder keeps
    // its spelling.
    EXPECT_EQ(reduceFolders({u"d:\\DOC\\2020", u"D:\\doc\\"}), (std::vector<std::u16string>{u"D:\\doc\\"}));
    // A shared beginning is not nesting: the comparison has to stop at a folder boundary.
    EXPECT_EQ(reduceFolders({u"D:\\doc", u"D:\\docs"}), (std::vector<std::u16string>{u"D:\\doc", u"D:\\docs"}));
    EXPECT_TRUE(isExcludedFolder({u"D:\\DATA\\OLD"}, u"d:\\data\\old"));
    // An entry with a closing backslash matches nothing, so the list must be filled without one.
    EXPECT_FALSE(isExcludedFolder({u"D:\\DATA\\OLD\\"}, u"D:\\DATA\\OLD"));
    EXPECT_FALSE(isExcludedFolder({u"D:\\DATA\\OLD"}, u"D:\\DATA\\OLDER"));
}

TEST(RunInput, PathsAndNamePatterns) {
    Tree t(u"input");
    std::u16string folder = t.root.substr(0, t.root.size() - 1);
    // Quotation marks protect a semicolon inside a path, and a closing semicolon yields an empty
    // last item.
    EXPECT_EQ(splitPaths(u"C:\\a;\"D:\\b;c\";"), (std::vector<std::u16string>{u"C:\\a", u"D:\\b;c", u""}));
    // A folder counts as present with or without its closing backslash.
    EXPECT_FALSE(firstMissingFolder({folder, t.root}).has_value());
    auto missing = firstMissingFolder({folder, folder + u"\\gone"});
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(*missing, folder + u"\\gone");
    // The full-width comma becomes the plain one that separates terms, and outer blanks are
    // removed.
    EXPECT_EQ(normaliseSearchText(u" a\uFF0Cb "), u"a,b");
    // A leading slash asks for names that begin with the text.
    EXPECT_EQ(buildNamePattern(u"/W"), u"W*");
    EXPECT_TRUE(hasForbiddenNameChar(u"a\\b"));
    EXPECT_FALSE(hasForbiddenNameChar(u"a?b*c"));
}

// ---------- the walk ----------

TEST(Walk, HiddenFilesFoldersExclusionAndOrder) {
    Tree t(u"walk");
    t.bytes(u"top.txt", "x");
    t.bytes(u"hidden.txt", "x", FILE_ATTRIBUTE_HIDDEN);
    t.bytes(u"hiddenarch.txt", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    t.bytes(u"隐藏\\inner.txt", "x");
    t.folder(u"隐藏", FILE_ATTRIBUTE_HIDDEN);
    t.bytes(u"中文\\深\\a.txt", "x");
    t.bytes(u"中文\\b.doc", "x");
    t.bytes(u"skip\\s.txt", "x");
    t.bytes(u"skip\\below\\s2.txt", "x");
    std::atomic<bool> stopped{false};
    std::vector<std::u16string> seen;
    std::vector<Tfileinfo> passed;
    FilterSettings f;
    // This setting reaches addIfPasses alone. The first walk gets no such argument and still
    // reports hidden files, so the test can tell the two stages apart.
    f.skipHidden = true;
    // The exclusion list holds upper-cased paths; the root is given without its backslash.
    walkFolder(t.root.substr(0, t.root.size() - 1), u"*", {upcaseText(t.u(u"skip"))}, stopped,
               [&](const std::u16string& folder, const platform::DirEntry& e) {
                   EXPECT_EQ(folder.back(), u'\\');
                   seen.push_back(folder + e.name);
                   addIfPasses(folder, e, {u"*.txt"}, f, passed);
               });
    // Directory order is not fixed, so a sorted copy is compared; seen keeps the visiting order
    // for the check below.
    std::vector<std::u16string> sorted = seen;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::u16string> expected = {t.u(u"hidden.txt"),  t.u(u"hiddenarch.txt"),  t.u(u"top.txt"),
                                            t.u(u"中文\\b.doc"), t.u(u"中文\\深\\a.txt"), t.u(u"隐藏\\inner.txt")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);  // hidden files and folders are walked, the excluded one is not
    auto pos = [&](const std::u16string& rel) { return std::find(seen.begin(), seen.end(), t.u(rel)) - seen.begin(); };
    // The two files must be neighbours in either order. A walk by levels could put files of other
    // folders between them.
    EXPECT_EQ(std::abs(pos(u"中文\\b.doc") - pos(u"中文\\深\\a.txt")), 1);  // depth first

    // Every hidden file stays out, whatever its other attributes.
    std::set<std::u16string> names;
    for (const auto& p : passed) names.insert(p.filename);
    EXPECT_EQ(names.count(t.u(u"hidden.txt")), 0u);
    EXPECT_EQ(names.count(t.u(u"hiddenarch.txt")), 0u);
    EXPECT_EQ(names.count(t.u(u"中文\\b.doc")), 0u);
    // These are top.txt, a.txt and inner.txt. The last one passes because the filter looks at the
    // file's own attributes and not at those of its folder.
    EXPECT_EQ(passed.size(), 3u);
    for (const auto& p : passed) {
        EXPECT_EQ(p.filesize, 1);
        EXPECT_NEAR(p.lastwritetime, platform::nowDateTime(), 1.0);  // local time, today
    }

    // Skipping hidden files, the walk never enters a hidden folder.
    seen.clear();
    walkFolder(
        t.root, u"*", {}, stopped,
        [&](const std::u16string& folder, const platform::DirEntry& e) { seen.push_back(folder + e.name); }, {},
        /*skipHidden=*/true);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), t.u(u"隐藏\\inner.txt")), 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), t.u(u"中文\\深\\a.txt")), 1);

    // Name pattern and a stop request.
    seen.clear();
    // The pattern becomes "in*". It applies to file names only: the folder 隐藏 does not fit it and
    // is entered all the same.
    walkFolder(t.root, buildNamePattern(u"/in"), {}, stopped,
               [&](const std::u16string& folder, const platform::DirEntry& e) { seen.push_back(folder + e.name); });
    EXPECT_EQ(seen, std::vector<std::u16string>{t.u(u"隐藏\\inner.txt")});
    // The flag must take effect before the next file, so the count stays at 2. This comes last
    // because stopped remains true.
    int count = 0;
    walkFolder(t.root, u"*", {}, stopped, [&](const std::u16string&, const platform::DirEntry&) {
        if (++count == 2) stopped = true;
    });
    EXPECT_EQ(count, 2);
}

// ---------- the cache ----------

TEST(CacheFile, RoundTripWithNonAsciiNamesInANonAsciiFolder) {
    Tree t(u"cache");
    // The paths need not exist, since saving and loading treat them as plain text.
    const std::vector<std::u16string> names = {
        u"C:\\data\\报告\\二〇二四年总结.docx",
        u"D:\\Документы\\отчёт за год.doc",
        u"E:\\emoji\\\U0001F4C4 notes \U0001F600.txt",
        u"C:\\Ελληνικά\\ä ö ü ß.xls",
        u"C:\\plain.pdf",
    };
    t.folder(u"缓存 тест");
    const std::u16string path = t.u(u"缓存 тест\\CacheFiles.lst");
    ASSERT_TRUE(saveCache(names, path));
    // The list starts with an entry, so a load that appended instead of replacing would be
    // noticed.
    std::vector<std::u16string> back = {u"old entry"};
    std::u16string error;
    ASSERT_TRUE(loadCache(path, back, error)) << toU8(error);
    EXPECT_EQ(back, names);
    ASSERT_TRUE(saveCache({}, path));  // replaces the file
    ASSERT_TRUE(loadCache(path, back, error));
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(loadCache(t.u(u"缓存 тест\\gone.lst"), back, error));
    EXPECT_FALSE(error.empty());
}

// A cache file without a byte-order mark holds names in the system's code page.
TEST(CacheFile, NamesWithoutAMarkAreInTheAnsiCodePage) {
    std::string text;
    std::u16string expected;
    // The bytes above 0x7F mean different letters in each code page, so each needs its own
    // expected name; under others the test is skipped.
    switch (GetACP()) {
        case 936:
            text = "C:\\\xD6\xD0\xCE\xC4.doc\r\n";
            expected = u"C:\\中文.doc";
            break;
        case 1252:
            text = "C:\\\xE4\x80.doc\r\n";
            expected = u"C:\\ä€.doc";
            break;
        default: GTEST_SKIP() << "code page " << GetACP();
    }
    // Builds the file by hand: four bytes of uncompressed length, low byte first, then the zlib
    // data. The 13 bytes of the code page 936 text give 0D 00 00 00.
    uLongf cap = compressBound(uLong(text.size()));
    std::string bytes(4 + cap, '\0');
    for (int i = 0; i < 4; ++i) bytes[size_t(i)] = char((text.size() >> (8 * i)) & 0xFF);
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&bytes[4]), &cap, reinterpret_cast<const Bytef*>(text.data()),
                        uLong(text.size()), Z_DEFAULT_COMPRESSION),
              Z_OK);
    // compress2 has replaced the worst-case size in cap with the real one, so the unused tail is
    // cut off here.
    bytes.resize(4 + cap);
    std::vector<std::u16string> list;
    std::u16string error;
    ASSERT_TRUE(decodeCacheFile(bytes, list, error)) << toU8(error);
    EXPECT_EQ(list, std::vector<std::u16string>{expected});
}

TEST(CacheSort, LocaleOrderWithLetterCaseIgnored) {
    std::vector<std::u16string> list = {u"C:\\b.doc", u"C:\\A.doc", u"C:\\é.doc", u"c:\\a.doc",
                                        u"C:\\C.pdf", u"C:\\e.doc", u"C:\\1.txt", u"C:\\F.doc"};
    sortCacheList(list);
    // By code unit é would come after F; the locale puts it next to e. The two paths that differ
    // only in letter case keep their input order.
    EXPECT_EQ(list, (std::vector<std::u16string>{u"C:\\1.txt", u"C:\\A.doc", u"c:\\a.doc", u"C:\\b.doc", u"C:\\C.pdf",
                                                 u"C:\\e.doc", u"C:\\é.doc", u"C:\\F.doc"}));
    std::vector<std::u16string> empty;
    sortCacheList(empty);
    EXPECT_TRUE(empty.empty());
}

using cachetest::RecordingView;

TEST(CacheBuild, PreciseBuildSavesRestoresAndSelects) {
    Tree t(u"cachebuild");
    for (const char16_t* f : {u"vol\\a.doc", u"vol\\B.DOCX", u"vol\\c.pdf", u"vol\\skip.bin", u"vol\\noext",
                              u"vol\\docs\\x.xls", u"vol\\docs\\deep\\z.wps", u"vol\\报告\\总结.docx"})
        t.bytes(f, "1234567");
    t.bytes(u"vol\\docs\\h.txt", "1234567", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
    FileCache cache(t.u(u"CacheFiles.lst"));
    // Replaces the volume list with the scratch folder, so that no real drive is walked.
    cache.volumes = {t.u(u"vol\\")};
    RecordingView view;
    cache.GetAllFilesActExecute(false, view);
    // The list and the ready flag may be read only after this wait, because the build runs on its
    // own.
    cache.waitBuild();
    EXPECT_TRUE(cache.cacheReady);
    // Sorted copies are compared for content, while cacheList keeps its order for the position
    // checks. Of the nine files, skip.bin and noext are left out; the hidden h.txt is kept.
    std::vector<std::u16string> got = cache.cacheList, want;
    for (const char16_t* f : {u"vol\\a.doc", u"vol\\B.DOCX", u"vol\\c.pdf", u"vol\\docs\\x.xls",
                              u"vol\\docs\\deep\\z.wps", u"vol\\报告\\总结.docx", u"vol\\docs\\h.txt"})
        want.push_back(t.u(f));
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    auto pos = [&](const std::u16string& rel) {
        return std::find(cache.cacheList.begin(), cache.cacheList.end(), t.u(rel)) - cache.cacheList.begin();
    };
    EXPECT_LT(pos(u"vol\\a.doc"), pos(u"vol\\B.DOCX"));  // letter case ignored in the order
    EXPECT_LT(pos(u"vol\\B.DOCX"), pos(u"vol\\c.pdf"));
    // The label is the drive letter, even though the volume here is a folder several levels down.
    const std::u16string letter = t.root.substr(0, 1);
    EXPECT_EQ(driveLabel(t.u(u"vol\\")), letter);
    EXPECT_EQ(cache.hint, u"文件缓存已经更新\r\n" + letter + u"盘文件总数：7");
    EXPECT_EQ(view.calls.front(), u"started");
    EXPECT_EQ(view.calls.back(), u"ended");

    // A second object on the same file shows that the build saved its result and that it can be
    // restored without a walk.
    FileCache later(t.u(u"CacheFiles.lst"));
    RecordingView v2;
    later.restoreCache(v2, {t.u(u"vol\\")});
    EXPECT_EQ(later.cacheList, cache.cacheList);
    EXPECT_TRUE(later.cacheReady);
    EXPECT_EQ(later.hint, u"文件列表缓存已恢复\r\n" + letter + u"盘:7");

    // A search from the cache: folder given in other letter case, one folder excluded.
    std::vector<Tfileinfo> out;
    FilterSettings f;
    // z.wps would fit the masks but lies in the excluded folder, and a.doc, c.pdf and x.xls do not
    // fit, which leaves three files.
    later.selectFromCache({upcaseText(t.u(u"vol"))}, {upcaseText(t.u(u"vol\\docs\\deep"))}, u"*",
                          [&](const std::u16string& folder, const platform::DirEntry& e) {
                              addIfPasses(folder, e, {u"*.docx", u"*.wps", u"*.txt"}, f, out);
                          });
    std::vector<std::u16string> selected;
    // Both sides are upper-cased, so the check does not depend on the letter case in which the
    // folder was given.
    for (const auto& o : out) selected.push_back(upcaseText(o.filename));
    std::sort(selected.begin(), selected.end());
    std::vector<std::u16string> wantSel = {upcaseText(t.u(u"vol\\B.DOCX")), upcaseText(t.u(u"vol\\docs\\h.txt")),
                                           upcaseText(t.u(u"vol\\报告\\总结.docx"))};
    std::sort(wantSel.begin(), wantSel.end());
    EXPECT_EQ(selected, wantSel);
    for (const auto& o : out) EXPECT_EQ(o.filesize, 7);
}

// ---------- the prefilter ----------

TEST(Prefilter, RulesOutOnlyFilesWithoutTheTerm) {
    Tree t(u"prefilter");
    const int cp = platform::legacyCodePage();
    // The term must be encodable in the system's code page, or the legacy sample below could not
    // be made.
    const std::u16string term = cp == 936 ? u"合同编号" : u"Größe";
    std::string legacy;
    ASSERT_TRUE(platform::encodeCodePage(u"xx " + term + u" yy", cp, legacy));
    struct Case {
        const char16_t* name;
        std::string bytes;
        bool ruledOut;
    };
    // True means that the file can be skipped unread, so a wrong true would lose a hit, while a
    // wrong false costs only time. The term has to be found both as UTF-8 and in the legacy code
    // page.
    const Case cases[] = {
        {u"utf8.txt", "xx " + platform::toUtf8(term) + " yy", false},
        {u"legacy.txt", legacy, false},
        {u"marked.txt", "\xEF\xBB\xBFnothing here", false},  // marked texts take the normal path
        {u"other.txt", "nothing of it here", true},
        {u"other2.log", platform::toUtf8(u"别的内容 other"), true},
    };
    // An empty term in the list must not make the prefilter unusable.
    PlainTermPrefilter pre({u"", term}, cp);
    ASSERT_TRUE(pre.usable());
    for (const auto& c : cases) {
        t.bytes(c.name, c.bytes);
        EXPECT_EQ(pre.cannotMatch(t.u(c.name)), c.ruledOut) << toU8(c.name);
    }
    // A file that cannot be read is not ruled out.
    EXPECT_FALSE(pre.cannotMatch(t.u(u"missing.txt")));
    // A term with a line break in it makes the prefilter unusable as a whole.
    EXPECT_FALSE(PlainTermPrefilter({u"a\r\nb"}, cp).usable());
    // The dot belongs to the folder, so the file has no extension and counts as plain text.
    EXPECT_TRUE(isPlainTextPath(u"C:\\a.b\\noext"));
    EXPECT_FALSE(isPlainTextPath(u"C:\\a\\b.PDF"));
}

int main(int argc, char** argv) {
    // Must run before argv is read: it removes the GoogleTest options, and what is left at index 1
    // is the folder.
    testing::InitGoogleTest(&argc, argv);
    if (argc > 1) expectedDir = argv[1];
    return RUN_ALL_TESTS();
}
