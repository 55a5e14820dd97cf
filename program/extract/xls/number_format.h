// Cell values as the spreadsheet shows them: built-in and custom number
// format codes applied to numbers, and the text section applied to strings.
#pragma once
#include <string>

namespace trawlet::xls {

// Format code of a built-in format id (0..163), empty when the id has none.
std::u16string builtinFormatCode(int id);

// A number under a format code. date1904 picks the date system of the workbook.
std::u16string formatNumber(double value, const std::u16string& formatCode, bool date1904 = false);

// A text cell under a format code (only a text section changes it).
std::u16string formatText(const std::u16string& text, const std::u16string& formatCode);

// "General" for a number: up to 15 significant digits, scientific for very
// large or very small magnitudes.
std::u16string formatGeneral(double value);

}  // namespace trawlet::xls
