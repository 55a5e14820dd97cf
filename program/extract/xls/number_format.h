// Cell values as the spreadsheet shows them: built-in and custom number
// format codes applied to numbers, and the text section applied to strings.
#pragma once
#include <string>
#include <string_view>

namespace trawlet::xls {

// Format code of a built-in format id (0..163), empty when the id has none.
std::u16string builtinFormatCode(int id);

// The spreadsheet program shows built-in formats 14 and 22 (dates) and 5 to 8
// (money) in the user's region; every other built-in format is the same everywhere.
enum class SheetRegion { Default, ChinaMainland, Germany, Russia };
SheetRegion sheetRegionOf(std::string_view localeName);  // "de_DE.UTF-8" -> Germany
struct SheetLocale {
    SheetRegion dates = SheetRegion::Default;
    SheetRegion money = SheetRegion::Default;
};
// Dates from LC_ALL, LC_TIME or LANG; money from LC_ALL, LC_MONETARY or LANG.
SheetLocale sheetLocaleFromEnvironment();
// The code of a built-in format as the region's spreadsheet has it.
std::u16string builtinFormatCode(int id, const SheetLocale& locale);
// A number under a built-in format id as the region's spreadsheet shows it,
// decimal and thousands separators of the region's money included.
std::u16string formatBuiltin(double value, int id, const SheetLocale& locale, bool date1904 = false);

// A number under a format code. date1904 picks the date system of the workbook.
std::u16string formatNumber(double value, const std::u16string& formatCode, bool date1904 = false);

// A text cell under a format code (only a text section changes it).
std::u16string formatText(const std::u16string& text, const std::u16string& formatCode);

// "General" for a number: up to 15 significant digits, scientific for very
// large or very small magnitudes.
std::u16string formatGeneral(double value);

}  // namespace trawlet::xls
