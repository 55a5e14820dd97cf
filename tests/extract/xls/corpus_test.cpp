// Real workbooks of the shared corpus: MANIFEST phrases in GetXlsText's text,
// every cell against LibreOffice's CSV view, and the failure cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/platform.h"
#include "extract/readers.h"
#include "extract/xls/xls_file.h"
#include "text_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCorpus = TRAWLET_CORPUS_DIR;

std::string u8(const std::u16string& s) { return platform::toUtf8(s); }

// Reads in binary mode so that line ends stay as stored. A file that cannot be opened gives an
// empty string, not an error.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Keeps empty fields, as the manifest's columns are found by position: "a", tab, tab, "b" gives
// "a", "", "b". An empty line gives one empty field.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return out;
}

struct ManifestRow {
    std::string path, kind, password;
    std::vector<std::string> phrases;
};

std::vector<ManifestRow> manifest() {
    std::vector<ManifestRow> rows;
    std::istringstream in(readFile(kCorpus / "MANIFEST.tsv"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f = splitTabs(line);
        // Field 8 is read below, so a row needs nine fields; shorter rows are skipped without a
        // message.
        if (f.size() < 9) continue;
        ManifestRow r{f[0], f[1], f[8], {}};
        // Fields 5 to 7 hold up to three phrases, and the empty ones are left out. An empty phrase
        // would be found in any text and prove nothing.
        for (int i = 5; i <= 7; ++i)
            if (!f[size_t(i)].empty()) r.phrases.push_back(f[size_t(i)]);
        rows.push_back(r);
    }
    return rows;
}

std::string collapse(const std::string& s) { return testfiles::collapseSpace(s, true); }

struct Extract {
    std::string fail, text;
};
Extract extract(const fs::path& p) {
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetXlsText(platform::fromUtf8(p.string()), fail, text);
    return {u8(fail.text()), u8(text)};
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Inside a
// helper it would leave only the helper, and the test would run on.
#define NEED_CORPUS() \
    if (!fs::exists(kCorpus / "MANIFEST.tsv")) GTEST_SKIP() << "corpus not found at " << kCorpus

TEST(XlsCorpus, ManifestPhrasesAreInTheText) {
    NEED_CORPUS();
    int checked = 0;
    for (const ManifestRow& row : manifest()) {
        // Rows with a password belong to EncryptedWorkbooksFail, which uses the opposite filter.
        if ((row.kind != "xls" && row.kind != "xlsx") || !row.password.empty()) continue;
        Extract e = extract(kCorpus / row.path);
        EXPECT_EQ(e.fail, "") << row.path;
        std::string text = collapse(e.text);
        for (const std::string& phrase : row.phrases) {
            // Cells right of the row's stored-cell count (mariadb_contacts.xls B3,
            // xlsx2csv_namespace.xlsx E4) are in the text too.
            bool inText = text.find(collapse(phrase)) != std::string::npos;
            EXPECT_TRUE(inText) << row.path << ": " << phrase;
            ++checked;
        }
    }
    // Counts phrases, not files. Without this bound the test would pass on an empty or misread
    // manifest, having compared nothing.
    EXPECT_GT(checked, 40);
}

TEST(XlsCorpus, EncryptedWorkbooksFail) {
    NEED_CORPUS();
    int checked = 0;
    for (const ManifestRow& row : manifest()) {
        if ((row.kind != "xls" && row.kind != "xlsx") || row.password.empty()) continue;
        fs::path p = kCorpus / row.path;
        Extract e = extract(p);
        EXPECT_EQ(e.text, "") << row.path;
        EXPECT_TRUE(e.fail.starts_with("处理xls文件失败。|")) << row.path << ": " << e.fail;
        EXPECT_TRUE(e.fail.ends_with("|" + p.string())) << e.fail;
        ++checked;
    }
    // An exact count: adding or removing a password-protected workbook in the manifest means
    // changing this number.
    EXPECT_EQ(checked, 3);
}

TEST(XlsCorpus, EmptyWorkbookGivesItsSheetLine) {
    NEED_CORPUS();
    Extract e = extract(kCorpus / "xls/mimetype_xls.xls");
    EXPECT_EQ(e.fail, "");
    // A sheet without cells still gives its name in brackets and a line end, and this is not
    // reported as a failure.
    EXPECT_EQ(e.text, "[Sheet1]\r\n");
}

TEST(XlsCorpus, BrokenFilesFail) {
    NEED_CORPUS();
    for (const char* name :
         {"broken/sil_Vowels_Tones_Vietnamese_Tai_Don_corrupt.xlsx", "broken/geotranz_index_corrupt.xls"}) {
        Extract e = extract(kCorpus / name);
        EXPECT_EQ(e.text, "") << name;
        EXPECT_TRUE(e.fail.starts_with("处理xls文件失败。|")) << name << ": " << e.fail;
    }
}

// LibreOffice CSV: "=== sheet: NAME" lines, then RFC 4180 rows.
std::map<std::string, std::vector<std::vector<std::string>>> parseReference(const std::string& text) {
    std::map<std::string, std::vector<std::vector<std::string>>> sheets;
    // Points at the rows of the current sheet inside the map. Later insertions do not move it,
    // since std::map keeps references to its elements valid.
    std::vector<std::vector<std::string>>* rows = nullptr;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 11, "=== sheet: ") == 0) {
            size_t nl = text.find('\n', i);
            // 11 is the length of the marker "=== sheet: ". If the heading is the last line and
            // has no newline, the count passed to substr is huge and is cut to the rest of the
            // text.
            rows = &sheets[text.substr(i + 11, nl - i - 11)];
            i = nl == std::string::npos ? text.size() : nl + 1;
            continue;
        }
        std::vector<std::string> row;
        std::string cell;
        bool quoted = false;
        while (i < text.size()) {
            char c = text[i++];
            if (quoted) {
                // Inside quotes a doubled quote stands for one: the field "a""b" gives a"b. The
                // second quote is skipped here so that it does not end the quoted part.
                if (c == '"' && i < text.size() && text[i] == '"') cell += '"', ++i;
                else if (c == '"') quoted = false;
                else cell += c;
            } else if (c == '"') {
                quoted = true;
            } else if (c == ',') {
                row.push_back(cell);
                cell.clear();
            } else if (c == '\n') {
                // Reached only outside quotes, so a quoted cell may contain line breaks without
                // ending its row.
                break;
            } else {
                cell += c;
            }
        }
        // The last cell has no comma after it and is added here. A blank line therefore becomes a
        // row with one empty cell, which keeps the following row numbers right.
        row.push_back(cell);
        // Rows before the first sheet heading have no sheet to go to and are dropped.
        if (rows) rows->push_back(row);
    }
    return sheets;
}

TEST(XlsCorpus, EveryCellAsLibreOfficeShowsIt) {
    NEED_CORPUS();
    int files = 0;
    for (const char* folder : {"xls", "xlsx"}) {
        for (const auto& entry : fs::directory_iterator(kCorpus / "reference" / folder)) {
            std::string refName = entry.path().filename().string();
            const std::string suffix = ".libreoffice-csv.txt";
            if (!refName.ends_with(suffix)) continue;
            // The reference name is the workbook's full name plus the suffix:
            // a.xls.libreoffice-csv.txt belongs to a.xls.
            fs::path book = kCorpus / folder / refName.substr(0, refName.size() - suffix.size());
            auto reference = parseReference(readFile(entry.path()));
            trawlet::xls::TXlsFile xls(platform::fromUtf8(book.string()));
            ++files;
            int differ = 0, cells = 0;
            for (int s = 1; s <= xls.SheetCount(); ++s) {
                // Must come before the name, row and cell calls below, which take no sheet
                // argument and work on the active sheet. Sheets, rows and columns count from 1
                // here, while the reference vectors count from 0.
                xls.SetActiveSheet(s);
                std::string name = u8(xls.SheetName());
                auto ref = reference.find(name);
                ASSERT_NE(ref, reference.end()) << book << ": sheet " << name;
                const auto& rows = ref->second;
                // The larger extent of both sides is walked, for rows and for columns. If the
                // reference row has 3 cells and the workbook's row reaches column 5, columns 4 and
                // 5 are compared with an empty string, so surplus cells on either side show up.
                int rowCount = std::max<int>(int(rows.size()), xls.RowCount());
                for (int r = 1; r <= rowCount; ++r) {
                    int cols = r <= int(rows.size()) ? int(rows[size_t(r - 1)].size()) : 0;
                    cols = std::max(cols, xls.LastColInRow(r));
                    for (int c = 1; c <= cols; ++c) {
                        std::string want;
                        if (r <= int(rows.size()) && c <= int(rows[size_t(r - 1)].size()))
                            want = rows[size_t(r - 1)][size_t(c - 1)];
                        std::string got = u8(xls.GetStringFromCell(r, c));
                        if (want.empty() && got.empty()) continue;
                        ++cells;
                        // The increment runs only for a mismatch, so differ counts them all while
                        // just the first five are printed. Twelve mismatches give five messages
                        // and a summary with 12.
                        if (want != got && ++differ <= 5)
                            ADD_FAILURE() << book.filename() << " " << name << " R" << r << "C" << c
                                          << ": LibreOffice \"" << want << "\", we \"" << got << "\"";
                    }
                }
            }
            EXPECT_EQ(differ, 0) << book.filename() << ": " << differ << " of " << cells << " cells differ";
        }
    }
    // Guards against a reference folder with too few files, where the loops would pass with little
    // or nothing compared.
    EXPECT_GE(files, 20);
}

}  // namespace
