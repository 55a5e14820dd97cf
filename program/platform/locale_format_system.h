// What the user's locale decides, asked of ICU on Linux and of the Windows
// locale API on Windows. Everything built on top (sizes, rounding, the
// midnight rule, ISO input, sorting) lives once in the callers.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet::localesys {

// Fills table[c] with the simple upper case of every UTF-16 unit c: one unit
// to one unit, no locale-specific (Turkish) rules. Surrogates and units whose
// upper case lies outside the BMP map to themselves.
void fillUpperCase(char16_t* table /* 65536 entries */);

char16_t decimalSeparator();

// A local wall-clock time, proleptic Gregorian.
struct CivilTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// The user's short date, or short date, a blank and long time.
std::u16string formatDate(const CivilTime& t, bool withTime);
// Reads what formatDate writes back as days since 1899-12-30 (fraction =
// time of day); false when the text is not a date in the user's format.
// withTime, when given, tells whether the text held a time of day.
bool parseDate(std::u16string_view text, double& out, bool* withTime = nullptr);

// Sort keys of the user's locale with letter case ignored: entries compare as
// their keys compare byte by byte. keys receives all keys one after another,
// start[i] where entry i's begins and start[list.size()] its end. Throws
// std::runtime_error when no collation is available.
void sortKeys(const std::vector<std::u16string>& list, std::string& keys, std::vector<size_t>& start);

}  // namespace trawlet::localesys
