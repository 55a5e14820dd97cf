// The 8-bit text of a Word document without a language of its own is in the
// user's code page, the one the program reads unmarked plain-text files with:
// the same bytes give the same characters in a .doc and in a .txt, under each
// locale users run in.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

#include "extract/FindText.h"
#include "platform/platform.h"
#include "shared/codepage_map.h"
#include "u_OfficeCommon.h"
#include "u_WordToTxt.h"
#include "word_fixtures.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
    fs::path root = fs::temp_directory_path() / ("quillon-cp-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(root); }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::u16string write(const std::string& name, const std::string& bytes) const {
        fs::path p = root / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return platform::fromUtf8(p.string());
    }
};

// The locale a test runs in, from the test locales, undone afterwards.
struct InLocale {
    explicit InLocale(const char* name) {
        setenv("LOCPATH", TRAWLET_TEST_LOCPATH, 1);
        setenv("LC_ALL", name, 1);
        ok = std::setlocale(LC_ALL, "") != nullptr;
    }
    ~InLocale() {
        unsetenv("LC_ALL");
        std::setlocale(LC_ALL, "C");
    }
    bool ok = false;
};

std::u16string libraryText(const std::u16string& path) {
    quillon_string r = nullptr;
    convertDocument(path, &r);
    std::u16string text = r ? std::u16string(r, quillon_string_units(r)) : u"<empty>";
    quillon_free_string(r);
    return text;
}

}  // namespace

TEST(CodePageAgreement, EightBitWordTextDecodesAsPlainTextDoes) {
    std::string letters;  // letters in every single-byte Windows page, pairs in the Chinese one
    for (int b = 0xC0; b <= 0xFF; ++b) letters += char(b);
    struct Case {
        const char* locale;
        std::string bytes;
        std::u16string phrase;  // how the user reads the first bytes
    } cases[] = {
        {"ru_RU.UTF-8", "\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0 ",
         u"\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440 "},
        {"zh_CN.UTF-8", "\xD6\xD0\xCE\xC4 ", u"\u4e2d\u6587 "},
        {"de_DE.UTF-8",
         "Gr\xFC\xDF"
         "e ",
         u"Gr\u00fc\u00dfe "},
        {"en_US.UTF-8", "caf\xE9 ", u"caf\u00e9 "},
    };
    Folder folder;
    int n = 0;
    for (const Case& c : cases) {
        InLocale locale(c.locale);
        ASSERT_TRUE(locale.ok) << c.locale << " is not available: LOCPATH must point at the test locales";
        const std::string bytes = c.bytes + letters;
        wordfix::Word97 d;
        d.lid = 0x0400;  // no language: the document leaves the code page to the system
        d.pieces = {{bytes, true}};
        const std::string stem = "f" + std::to_string(n++);
        trawlet::Failure fail;
        std::u16string plain;
        trawlet::GetTxtText(folder.write(stem + ".txt", bytes), fail, plain);
        ASSERT_EQ(fail.text(), u"") << c.locale;
        EXPECT_EQ(plain.substr(0, c.phrase.size()), c.phrase) << c.locale;
        EXPECT_EQ(libraryText(folder.write(stem + ".doc", d.file())), u"\r\n" + plain + u"\r\n") << c.locale;
    }
}

#ifndef _WIN32
namespace {

// The converter's own reading of the whole text, a byte it cannot take becoming
// one U+FFFD: what the shortcuts for ASCII and for pages of single bytes must give.
std::u16string converterReading(int codePage, const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-16LE", codepage::converterName(codePage).c_str());
    if (cd == iconv_t(-1)) return u"<no converter>";
    std::u16string out;
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char buf[4096];
    auto take = [&](char* end) {
        for (char* q = buf; q + 1 < end; q += 2) out += char16_t(uint8_t(q[0]) | (uint8_t(q[1]) << 8));
    };
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        take(o);
        if (r == size_t(-1) && errno != E2BIG) {
            out += u'\xFFFD';
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

}  // namespace

// Narrow Word text and plain text in the same page read alike, and as the
// converter reads them, for texts mostly ASCII with other bytes among them.
TEST(CodePageAgreement, EveryPageReadsBytesAsItsConverterDoes) {
    std::mt19937 random(1217);
    std::string every;
    for (int b = 0; b < 256; ++b) every += char(b);
    for (int page : {874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258}) {
        std::vector<std::string> texts = {every, "plain ASCII only", std::string("\x80\xFF") + "tail"};
        for (int k = 0; k < 200; ++k) {
            std::string t(size_t(random() % 64), 'a');
            for (char& c : t) c = char(random() % 4 ? 0x20 + random() % 0x5F : 0x80 + random() % 0x80);
            texts.push_back(t);
        }
        // The converters for 1255 and 1258 join a letter with a following mark;
        // Windows and both readers here keep each byte a character of its own.
        const bool joins = page == 1255 || page == 1258;
        for (const std::string& t : texts) {
            const std::u16string word = office::decodeCodePage(page, t);
            ASSERT_EQ(word, platform::decodeCodePage(t.data(), t.size(), page)) << "code page " << page;
            if (!joins) {
                ASSERT_EQ(word, converterReading(page, t)) << "code page " << page;
            }
        }
    }
    // A Vietnamese letter in 1258 and a Hebrew one in 1255 (the converters hold
    // such letters back), and the last letter of a text.
    EXPECT_EQ(office::decodeCodePage(1258, std::string("ban \xC3")), u"ban \u0102");
    EXPECT_EQ(platform::decodeCodePage("ban \xC3", 5, 1258), u"ban \u0102");
    EXPECT_EQ(office::decodeCodePage(1255, std::string("\xF9\xEC\xE5\xED")), u"\u05E9\u05DC\u05D5\u05DD");
    EXPECT_EQ(platform::decodeCodePage("\xF9\xEC\xE5\xED", 4, 1255), u"\u05E9\u05DC\u05D5\u05DD");
}
#endif
