// A PDF locked by a password is told without the engine, and gets the very
// failure the engine gives; every other PDF still goes to the engine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "extract/FindText.h"
#include "extract/pdf/pdfium.h"
#include "extract/readers.h"
#include "extract/textcache/pdf_lock.h"
#include "platform/platform.h"
#include "temp_dir.h"

using trawlet::textcache::PdfLock;
namespace fs = std::filesystem;

namespace {

std::string hex(const unsigned char* b, size_t n) {
    std::string s;
    char two[3];
    for (size_t i = 0; i < n; ++i) std::snprintf(two, sizeof two, "%02x", b[i]), s += two;
    return s;
}

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What the engine itself says of the file: locked or not.
bool engineSaysLocked(const std::u16string& path) {
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetPdfText(path, fail, text);
    return fail.detail == trawlet::kPdfPasswordError;
}

}  // namespace

TEST(PdfLock, Md5OfKnownTexts) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},  // padding spills into a second block
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) {
        unsigned char out[16];
        trawlet::textcache::md5(text.data(), text.size(), out);
        EXPECT_EQ(hex(out, 16), digest) << text;
    }
}

// The corpus's PDFs and encrypted copies written by another tool, with and
// without a user password: wherever the look answers, the engine agrees, and a
// locked file fails as the engine fails it.
TEST(PdfLock, AgreesWithTheEngine) {
    ASSERT_EQ(std::system("command -v mutool >/dev/null"), 0)
        << "mutool (package mupdf-tools) makes the encrypted copies";
    testutil::TempDir tmp;
    const fs::path corpus = fs::path(TRAWLET_CORPUS_DIR) / "pdf";
    const fs::path source = corpus / "gen_ru_pangrams.pdf";
    ASSERT_TRUE(fs::exists(source)) << source;
    struct Made {
        std::string name, method, user;
        PdfLock expected;
    };
    const Made made[] = {
        {"rc4-40-open.pdf", "rc4-40", "", PdfLock::Open},
        {"rc4-40-locked.pdf", "rc4-40", "secret", PdfLock::Locked},
        {"rc4-128-open.pdf", "rc4-128", "", PdfLock::Open},
        {"rc4-128-locked.pdf", "rc4-128", "secret", PdfLock::Locked},
        {"aes-128-open.pdf", "aes-128", "", PdfLock::Open},
        {"aes-128-locked.pdf", "aes-128", "secret", PdfLock::Locked},
        {"aes-256-open.pdf", "aes-256", "", PdfLock::Unknown},  // left to the engine
        {"aes-256-locked.pdf", "aes-256", "secret", PdfLock::Unknown},
    };
    std::vector<std::pair<fs::path, PdfLock>> files;
    for (const auto& m : made) {
        const fs::path out = tmp.path / m.name;
        const std::string cmd = "mutool clean -E " + m.method + " -O owner-pw" +
                                (m.user.empty() ? "" : " -U " + m.user) + " '" + source.string() + "' '" +
                                out.string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        files.emplace_back(out, m.expected);
        // The engine itself tells a user password, in every method.
        EXPECT_EQ(engineSaysLocked(platform::fromNative(out.string())), !m.user.empty()) << m.name;
    }
    {
        // AES-256 with a validation salt whose empty-password hash ends after 78
        // rounds, where round 77 missed the end by one and round 78 just meets it
        // (found, and its hash worked out, by a second implementation from the
        // standard). The key salt and the rest stay as written: the file opens.
        std::string bytes = readAll(tmp.path / "aes-256-open.pdf");
        const size_t at = bytes.find("/U<");
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + 3, 80,
                      "DF49976CD1B0F1D6E506FF4C6F387F588A7D103A7DD9CBEE364820657249DCC6"
                      "BF61AE54C456A1ED");
        const fs::path out = tmp.path / "aes-256-long-hash.pdf";
        std::ofstream(out, std::ios::binary) << bytes;
        const std::u16string name = platform::fromNative(out.string());
        EXPECT_FALSE(engineSaysLocked(name));
        trawlet::Failure fail;
        std::u16string text;
        trawlet::GetPdfText(name, fail, text);
        EXPECT_TRUE(fail.empty()) << platform::toUtf8(fail.text());
        EXPECT_FALSE(text.empty());
    }
    // Metadata left in the clear changes the key from revision 4 on only.
    for (const auto& [from, expected] :
         {std::pair{"rc4-128-open.pdf", PdfLock::Open}, {"aes-128-open.pdf", PdfLock::Locked}}) {
        std::string bytes = readAll(tmp.path / from);
        const size_t at = bytes.rfind("/EncryptMetadata true");
        ASSERT_NE(at, std::string::npos) << from;
        bytes.replace(at, 21, "/EncryptMetadata false");  // in the trailer: no offset moves
        const fs::path out = tmp.path / (std::string("clear-metadata-") + from);
        std::ofstream(out, std::ios::binary) << bytes;
        files.emplace_back(out, expected);
    }
    int locked = 0;
    for (const auto& e : fs::directory_iterator(corpus))
        if (e.path().extension() == ".pdf") files.emplace_back(e.path(), PdfLock(-1));
    for (const auto& [path, expected] : files) {
        SCOPED_TRACE(path.filename().string());
        const std::u16string name = platform::fromNative(path.string());
        const PdfLock got = trawlet::textcache::pdfLock(name);
        // Without an encryption dictionary near its end, a file is not even read whole.
        EXPECT_EQ(got == PdfLock::Locked, trawlet::textcache::pdfLockOf(readAll(path)) == PdfLock::Locked);
        if (expected != PdfLock(-1)) {
            EXPECT_EQ(got, expected);
        }
        if (got == PdfLock::Unknown) continue;
        EXPECT_EQ(got == PdfLock::Locked, engineSaysLocked(name));
        if (got != PdfLock::Locked) continue;
        ++locked;
        trawlet::Failure engine, program;
        std::u16string text;
        trawlet::GetPdfText(name, engine, text);
        trawlet::GetFileText(name, 0, program, text);
        EXPECT_EQ(program, engine);
    }
    EXPECT_GE(locked, 6);  // the three made and the corpus's own locked files
}

// Damaged or cut files are never called locked.
TEST(PdfLock, DamagedFilesAreLeftToTheEngine) {
    const fs::path corpus = fs::path(TRAWLET_CORPUS_DIR) / "pdf";
    const std::string locked = readAll(corpus / "gofpdf_SetProtection.pdf");
    ASSERT_EQ(trawlet::textcache::pdfLockOf(locked), PdfLock::Locked);
    const size_t encrypt = locked.rfind("/Encrypt");
    const size_t uEntry = locked.find("/U");
    ASSERT_NE(uEntry, std::string::npos);
    auto changed = [&](size_t at, const std::string& with) {
        std::string s = locked;
        s.replace(at, with.size(), with);
        return s;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"no trailer", locked.substr(0, encrypt)},
        {"cut in half", locked.substr(0, locked.size() / 2)},
        {"startxref pointing nowhere", changed(locked.rfind("startxref") + 10, "9")},
        {"the user entry renamed", changed(uEntry, "/X")},
        {"empty", ""},
    };
    for (const auto& [what, bytes] : cases) EXPECT_NE(trawlet::textcache::pdfLockOf(bytes), PdfLock::Locked) << what;
}
