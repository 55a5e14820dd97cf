// Numbers, sizes, elapsed times and date-times in the user's locale.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace trawlet {

// Date-time value: days since 1899-12-30, fraction = time of day (local wall clock).
using DateTime = double;

char16_t decimalSeparator();
// "123B", "1.50KB", "2.00MB", "1.00GB" with the user's decimal separator.
std::u16string sizeText(uint64_t bytes);
// Inverse of sizeText; 0 when unreadable.
int64_t parseSizeText(std::u16string_view s);
// Reads a decimal fraction in the user's format (either separator accepted).
bool parseDecimal(std::u16string_view s, double& out);
// "%.2d:%.2d:%.2d" of the rounded (ties to even) seconds.
std::u16string formatElapsed(uint32_t ms);

// Short date, a blank and long time; the time left out at exactly midnight.
std::u16string formatDateTime(DateTime dt);
// Reads what formatDateTime writes (also ISO "yyyy-mm-dd[ hh:mm[:ss]]"). False when unreadable.
bool parseDateTime(std::u16string_view s, DateTime& out);
// The same, telling whether the text gave a time of day (a date alone means its whole day
// where it ends a range).
bool parseDateTime(std::u16string_view s, DateTime& out, bool& hasTime);
// Calendar helpers for the command line and tests.
DateTime encodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0);

}  // namespace trawlet
