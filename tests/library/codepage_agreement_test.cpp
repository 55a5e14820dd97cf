// The 8-bit text of a Word document without a language of its own is in the
// user's code page, the one the program reads unmarked plain-text files with:
// the same bytes give the same characters in a .doc and in a .txt, under each
// locale users run in.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "extract/FindText.h"
#include "platform/platform.h"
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
