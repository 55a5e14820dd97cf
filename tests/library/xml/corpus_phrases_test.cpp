// Every readable corpus document of the kinds these readers serve, against
// the phrases the manifest lists for it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "test_util.h"
#include "u_ExcelBin.h"
#include "u_ExcelXml.h"
#include "u_WordXml.h"

namespace {

struct Row {
    std::string path, kind, password;
    std::vector<std::string> phrases;
};

std::vector<Row> manifest() {
    std::vector<Row> rows;
    std::istringstream in(testutil::readFile(testutil::corpus("MANIFEST.tsv")));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        size_t b = 0;
        for (;;) {
            size_t t = line.find('\t', b);
            f.push_back(line.substr(b, t == std::string::npos ? std::string::npos : t - b));
            if (t == std::string::npos) break;
            b = t + 1;
        }
        if (f.size() < 9) continue;
        Row r{f[0], f[1], f[8], {}};
        for (int i = 5; i <= 7; ++i)
            if (!f[size_t(i)].empty()) r.phrases.push_back(f[size_t(i)]);
        rows.push_back(r);
    }
    return rows;
}

// The text doc2str would give, or an error.
std::string extract(const Row& r, std::string& error) {
    std::u16string path = quillon::utf8ToUtf16(testutil::corpus(r.path));
    try {
        if (r.kind == "docx") {
            quillon::TWordDocXDocument d;
            d.Load(path);
            return quillon::utf16ToUtf8(d.mainText.text());
        }
        if (r.kind == "xls") {
            quillon::TMSExcel x;
            x.Load(path);
            return quillon::utf16ToUtf8(x.text());
        }
        quillon::TMSExcelX x;
        x.Load(path);
        return quillon::utf16ToUtf8(x.text());
    } catch (const std::exception& e) {
        error = e.what();
    }
    return {};
}

// Phrases that the reading rules leave out, with the reason.
const std::map<std::string, std::string> kLeftOut = {
    {"docx/mammoth_text-box.docx|Datum plane", "text boxes are skipped"},
    // OMML math sits in m:oMath, which is not an accepted element
    {"docx/texgyre_test-word-termes_math.docx|Siedém", "math zone"},
    {"docx/texgyre_test-word-termes_math.docx|pięć", "math zone"},
    {"docx/texgyre_test-word-termes_math.docx|ℵ0<2ℵ0<22ℵ0", "math zone"},
    // BIFF5 keeps cell strings in the cell records; there is no shared-string table
    {"xls/parseexcel_Test95.xls|This Data is 'ASC Only'", "BIFF5 cell string"},
    {"xls/parseexcel_Test95.xls|Date", "BIFF5 cell string"},
    {"xls/parseexcel_Test95.xls|BIG INTEGER", "BIFF5 cell string"},
    {"xls/parseexcel_Test95J.xls|This Data is 'ASC Only'", "BIFF5 cell string"},
    {"xls/parseexcel_Test95J.xls|漢字も入る", "BIFF5 cell string"},
    {"xls/parseexcel_Test95J.xls|漢字のデータ", "BIFF5 cell string"},
    // inline strings are cell values, not shared strings
    {"xlsx/openxlsx_inlineStr.xlsx|is an xlsx file", "inline string"},
    {"xlsx/openxlsx_inlineStr.xlsx|cannot be read", "inline string"},
    {"xlsx/openxlsx_inlineStr.xlsx|written with writexl::write_xlsx", "inline string"},
};

}  // namespace

TEST(CorpusPhrases, ReadableFilesGiveTheirPhrases) {
    if (!testutil::exists(testutil::corpus("MANIFEST.tsv"))) GTEST_SKIP() << "corpus not present";
    const std::set<std::string> kinds = {"docx", "xls", "xlsx", "xlsb"};
    int files = 0, found = 0, leftOut = 0;
    for (const Row& r : manifest()) {
        if (!kinds.count(r.kind) || !r.password.empty()) continue;
        ++files;
        std::string error;
        // BIFF5 files keep their names in the writer's code page
        if (r.path.find("Test95J") != std::string::npos) setenv("LC_ALL", "ja_JP.UTF-8", 1);
        std::string text = testutil::collapse(extract(r, error));
        unsetenv("LC_ALL");
        EXPECT_EQ(error, "") << r.path;
        for (const std::string& p : r.phrases) {
            bool has = text.find(testutil::collapse(p)) != std::string::npos;
            auto it = kLeftOut.find(r.path + "|" + p);
            if (it != kLeftOut.end()) {
                ++leftOut;
                EXPECT_FALSE(has) << r.path << ": now gives '" << p << "' (" << it->second << ")";
            } else {
                found += has;
                EXPECT_TRUE(has) << r.path << ": missing '" << p << "'";
            }
        }
    }
    std::printf("corpus: %d files, %d phrases found, %d left out by the rules\n", files, found, leftOut);
}

TEST(CorpusPhrases, EncryptedFilesFail) {
    if (!testutil::exists(testutil::corpus("MANIFEST.tsv"))) GTEST_SKIP() << "corpus not present";
    const std::set<std::string> kinds = {"docx", "xls", "xlsx", "xlsb"};
    int n = 0;
    for (const Row& r : manifest()) {
        if (!kinds.count(r.kind) || r.password.empty()) continue;
        ++n;
        std::string error;
        std::string text = extract(r, error);
        EXPECT_EQ(text, "") << r.path;
        // .xlsx packages that are really encrypted compound files are no zip: empty without an error
        if (r.kind != "xlsx") {
            EXPECT_NE(error, "") << r.path;
        }
    }
    EXPECT_GT(n, 0);
}
