// The workbook component: opens ".xls" (BIFF8/BIFF5 in a compound file) and
// ".xlsx" (XML in a zip package) and gives sheet names, used rows, stored
// cells per row and each cell as the spreadsheet shows it.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "extract/xls/number_format.h"

namespace cfb {
class CompoundFile;
}

namespace zip {
class Archive;
}

namespace trawlet::xls {

// The message of a workbook locked by a password.
inline constexpr const char* kWorkbookEncrypted = "the workbook is encrypted (password protected)";

// Any failure to read a workbook; the message goes into the failure text.
class XlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The strings of a workbook's cells in large shared blocks: a sheet of a
// million strings costs neither a million allocations nor a copy per cell.
class StringPool {
public:
    static constexpr uint32_t kNone = 0xFFFFFFFFu;
    uint32_t add(std::u16string_view s);
    std::u16string_view operator[](uint32_t i) const { return i < items_.size() ? items_[i] : std::u16string_view(); }
    uint32_t size() const { return uint32_t(items_.size()); }

private:
    std::vector<std::unique_ptr<char16_t[]>> blocks_;
    std::vector<std::u16string_view> items_;
    char16_t* next_ = nullptr;  // free space of the current block
    size_t left_ = 0;
};

struct Cell {
    enum class Type : uint8_t { Blank, Number, String, Bool, Error };
    Type type = Type::Blank;
    int row = 0;                        // 0-based
    int col = 0;                        // 0-based
    int xf = 0;                         // index into Workbook::xfFormats
    uint32_t text = StringPool::kNone;  // String: index into Workbook::strings
    double number = 0;                  // Number; Bool as 0/1; Error as its code
};

// The stored cells of a sheet in one array, sorted by row and column once loaded.
class SheetCells {
public:
    // While loading: the last cell put at a place is the one kept.
    void put(const Cell& c) { cells_.push_back(c); }
    size_t size() const { return cells_.size(); }
    // The cell last put at row, col at index `since` or later; null when none.
    Cell* lastPutAt(int row, int col, size_t since);
    void clear() { cells_.clear(); }
    // Sorts by row and column and keeps one cell per place.
    void finish();

    // After finish: the cells of a row (0-based), sorted by column.
    std::span<const Cell> row(int r) const;
    int rowCount() const { return cells_.empty() ? 0 : cells_.back().row + 1; }

private:
    std::vector<Cell> cells_;
};

struct Sheet {
    std::u16string name;
    SheetCells cells;
    // Cell comments and notes, then the text of shapes and text boxes on the sheet.
    std::vector<std::u16string> notes;
};

struct Workbook {
    std::vector<Sheet> sheets;
    StringPool strings;                     // text of the string cells
    std::vector<int> xfFormats;             // cell format index -> number format id
    std::map<int, std::u16string> formats;  // number format id -> code (custom ones)
    bool date1904 = false;
    SheetLocale locale;  // how built-in dates and money are shown
};

// Loaders (throw XlsError).
void loadXlsx(std::string data, Workbook& wb);
void loadXlsx(const zip::Archive& zip, Workbook& wb);
void loadBiffStream(const std::string& stream, Workbook& wb);

class TXlsFile {
public:
    // Opens and reads the workbook; throws XlsError.
    explicit TXlsFile(const std::u16string& fileName);
    // The same from bytes already in memory.
    struct FromBytes {};
    TXlsFile(FromBytes, std::string data);

    int SheetCount() const { return int(wb_.sheets.size()); }
    int ActiveSheet() const { return active_; }
    void SetActiveSheet(int sheet);  // from 1
    std::u16string SheetName() const;
    // Rows in use on the active sheet (the last row holding a stored cell).
    int RowCount() const;
    // Cells stored in row (from 1) of the active sheet.
    int ColCountInRow(int row) const;
    // Column (from 1) of the last cell stored in row; 0 for an empty row.
    int LastColInRow(int row) const;
    // The cell at row, col (from 1) as shown; empty when nothing is stored there.
    std::u16string GetStringFromCell(int row, int col) const;

    const Workbook& workbook() const { return wb_; }

private:
    void load(std::string data);
    void loadCompound(cfb::CompoundFile& cf);
    const Sheet& sheet() const;
    Workbook wb_;
    int active_ = 1;
};

// Text of one cell under its format.
std::u16string cellText(const Workbook& wb, const Cell& cell);

}  // namespace trawlet::xls
