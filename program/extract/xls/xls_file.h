// The workbook component: opens ".xls" (BIFF8/BIFF5 in a compound file) and
// ".xlsx" (XML in a zip package) and gives sheet names, used rows, stored
// cells per row and each cell as the spreadsheet shows it.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "extract/xls/number_format.h"

namespace cfb {
class CompoundFile;
}

namespace zip {
class Archive;
}

namespace trawlet::xls {

// Any failure to read a workbook; the message goes into the failure text.
class XlsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Cell {
    enum class Type : uint8_t { Blank, Number, String, Bool, Error };
    int col = 0;  // 0-based
    Type type = Type::Blank;
    int xf = 0;           // index into Workbook::xfFormats
    double number = 0;    // Number; Bool as 0/1; Error as its code
    std::u16string text;  // String
};

struct Sheet {
    std::u16string name;
    std::map<int, std::vector<Cell>> rows;  // 0-based row -> cells sorted by column
    // Cell comments and notes, then the text of shapes and text boxes on the sheet.
    std::vector<std::u16string> notes;
};

struct Workbook {
    std::vector<Sheet> sheets;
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
