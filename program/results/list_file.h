// Result list files: the search text, the expression flag and the rows of the
// result grid, one comma-joined line per row.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "main/run/search_run.h"  // ResultRow

namespace trawlet {

struct ListFileError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ListFileData {
    std::u16string searchText;
    bool useRegex = false;
    std::vector<ResultRow> rows;  // on reading, cells[0] is renumbered from 1
};

// Filter of the save and open dialogs, and the same as a Qt name filter.
inline constexpr const char16_t* kListFilter = u"TXT文本文件|*.TXT|CSV文件|*.CSV";
inline constexpr const char* kListFilterQt = "TXT文本文件 (*.TXT);;CSV文件 (*.CSV)";

// "包含" + search box text with "," -> "_" + "的文件列表.TXT".
std::u16string proposedListName(std::u16string_view searchBoxText);
// The proposed name after a switch of the file type: base name (no folder, no
// extension) + ".TXT" (filterIndex 0) or ".CSV" (1).
std::u16string switchListExtension(std::u16string_view currentName, int filterIndex);

// UTF-8 with a byte-order mark, CR LF line ends. Fields holding a comma or a
// double quote are quoted ("" for a quote), so they read back into their columns.
std::string formatListFile(const ListFileData& data);
// Reads what formatListFile writes and the unquoted legacy form (BOM selects
// UTF-8 / UTF-16; without one UTF-8, or the legacy code page when not valid UTF-8).
// Throws ListFileError with fewer than two lines or a second line that is no Boolean.
ListFileData parseListFile(std::string_view bytes);

// File versions; saving replaces an existing file. Throw ListFileError.
void saveListFile(const std::u16string& path, const ListFileData& data);
ListFileData loadListFile(const std::u16string& path);

// The Boolean of line 2: a number (non-zero true) or True/False in any case.
bool parseListBoolean(std::u16string_view s, bool& out);

}  // namespace trawlet
