// Number formats against what LibreOffice 7.4 shows for the same value and
// format code (CSV export of a workbook built with these cells, "as shown").
#include <gtest/gtest.h>

#include <limits>

#include "extract/xls/number_format.h"
#include "platform/platform.h"

using trawlet::xls::builtinFormatCode;
using trawlet::xls::formatNumber;
using trawlet::xls::formatText;

namespace {

// One expectation: value, shown under code, must read exactly as shown. The rows fill the fields
// by position, and code and shown have the same type, so swapping those two here or in a row still
// compiles and merely compares the wrong strings.
struct NumberCase {
    // Date codes take the value as a day count with the time in the fraction: 45292.75 is day
    // 45292, 2024-01-01, plus 0.75 of 24 hours, so 18:00. Elapsed codes count through whole days,
    // which is why 1.5 under [h]:mm:ss gives 36:00:00.
    double value;
    // Sections are separated by semicolons, normally positive, negative, zero and text, unless a
    // bracketed condition such as [>100] picks one. In the rows, \? is the C++ escape for a plain
    // question mark and keeps two of them before a slash from forming a trigraph, so no backslash
    // reaches the code. A doubled backslash does put one there, as the format's own escape for the
    // next character.
    std::u16string code;
    // Padding counts as part of the result. The code _) leaves one blank, so 3.14159 under
    // 0.00_);(0.00) ends in a space, and question marks without a digit turn into blanks: 1.25
    // with two on either side of the slash gives 1, two spaces, 1/4 and one more space.
    std::u16string shown;
    // The 1904 system counts from 1904-01-01 as day 0, which puts the same serial 1462 days later:
    // 45292.75 is 2024-01-01 without the flag and 2028-01-02 with it. Rows without a calendar
    // date, such as 1.5 as [h]:mm:ss, must read the same either way.
    bool date1904;
};

// Rows come from LibreOffice's output; the last flag marks the 1904 date system.
const NumberCase kNumberCases[] = {
    {1234.5678, u"0", u"1235", false},
    {1234.5678, u"0.00", u"1234.57", false},
    {1234.5678, u"#,##0", u"1,235", false},
    {1234.5678, u"#,##0.00", u"1,234.57", false},
    {-1234.5678, u"#,##0.00", u"-1,234.57", false},
    {0.125, u"0%", u"13%", false},
    {0.125, u"0.00%", u"12.50%", false},
    {1234.5678, u"0.00E+00", u"1.23E+03", false},
    {0.000123, u"0.00E+00", u"1.23E-04", false},
    {12345678.0, u"##0.0E+0", u"12.3E+6", false},
    {0.5, u"# ?/?", u" 1/2", false},
    {1.25, u"# ?\?/?\?", u"1  1/4 ", false},
    {3.14159, u"# ?\?/?\?", u"3 14/99", false},
    {2.75, u"# ?/4", u"2 3/4", false},
    {1234.5, u"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)", u"$1,234.50 ", false},
    {-5.0, u"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)", u"($5.00)", false},
    {0.0, u"#,##0;-#,##0;\"zero\"", u"zero", false},
    {-3.0, u"0;[Red]-0", u"-3", false},
    {-3.0, u"0;(0)", u"(3)", false},
    {5.0, u"\"Total: \"0", u"Total: 5", false},
    {5.0, u"0\" kg\"", u"5 kg", false},
    {1234567.0, u"#,##0,\"K\"", u"1,235K", false},
    {1234567890.0, u"#,##0,,\"M\"", u"1,235M", false},
    {0.5, u"#.##", u".5", false},
    {12.0, u"000", u"012", false},
    {5551234567.0, u"(###) ###-####", u"(555) 123-4567", false},
    {1.5, u"[>=1]\"big\";\"small\"", u"big", false},
    {0.5, u"[>=1]\"big\";\"small\"", u"small", false},
    {-0.001, u"0.00", u"0.00", false},
    {1e+20, u"0", u"100000000000000000000", false},
    {123456789012.0, u"General", u"123456789012", false},
    {0.30000000000000004, u"General", u"0.3", false},
    {1e-09, u"General", u"0.000000001", false},
    {1e+16, u"General", u"1E+016", false},
    {-1234.5, u"General", u"-1234.5", false},
    {100.0, u"0.0", u"100.0", false},
    {99.999, u"0.00", u"100.00", false},
    {2.5, u"0", u"3", false},
    {3.5, u"0", u"4", false},
    {-2.5, u"0", u"-3", false},
    {45292.75, u"yyyy-mm-dd", u"2024-01-01", false},
    {45292.75, u"m/d/yyyy", u"1/1/2024", false},
    {45292.75, u"d-mmm-yy", u"1-Jan-24", false},
    {45292.75, u"mmmm d, yyyy", u"January 1, 2024", false},
    {45292.75, u"dddd", u"Monday", false},
    {45292.75, u"ddd", u"Mon", false},
    {45292.75, u"h:mm AM/PM", u"6:00 PM", false},
    {45292.75, u"h:mm:ss", u"18:00:00", false},
    {1.5, u"[h]:mm:ss", u"36:00:00", false},
    {5.78703e-05, u"mm:ss.0", u"00:04.9", false},
    {45292.75, u"yyyy\"年\"m\"月\"d\"日\"", u"2024年1月1日", false},
    {45292.75, u"[$-804]yyyy\"年\"m\"月\"d\"日\"", u"2024年1月1日", false},
    {45292.75, u"[$-804]aaaa", u"星期一", false},
    {45292.75, u"[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", u"二〇二四年一月一日", false},
    {45292.75, u"yyyy/m/d h:mm", u"2024/1/1 18:00", false},
    {45292.75, u"[$-F800]dddd, mmmm dd, yyyy", u"Monday, January 1, 2024", false},
    {45292.75, u"m月d日", u"1月1日", false},
    {45292.75, u"[$-409]mmmm", u"January", false},
    {45292.75, u"mmmmm", u"J", false},
    {45292.75, u"[$-804]mmmm", u"一月", false},
    {45292.75, u"[$-804]ddd", u"一", false},
    {45292.75, u"[$-804]AM/PM h:mm", u"下午 6:00", false},
    {45292.5, u"h:mm:ss AM/PM", u"12:00:00 PM", false},
    {0.999999, u"h:mm:ss", u"23:59:59", false},
    {61.0, u"yyyy-mm-dd", u"1900-03-01", false},
    {45292.75, u"yy/mm/dd", u"24/01/01", false},
    {1234.5, u"[$€-407]#,##0.00", u"€1,234.50", false},
    {1234.5, u"[$¥-804]#,##0.00", u"¥1,234.50", false},
    {-1234.5, u"[$-804]#,##0.00;[Red]-#,##0.00", u"-1,234.50", false},
    {1234.5, u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)", u" 1,234.50 ", false},
    {0.0, u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"?\?_);_(@_)", u" -   ", false},
    {0.5, u"0.0%;-0.0%;\"-\"", u"50.0%", false},
    {42.0, u"[Blue]0;[Red]-0", u"42", false},
    {42.0, u"0;;", u"42", false},
    {0.0, u"0;-0;;@", u"", false},
    {12.5, u"?\?.?\?", u"12.5 ", false},
    {12.5, u"#,###.00", u"12.50", false},
    {0.25, u"0.00\" \"%", u"25.00 %", false},
    {7.0, u"00.00\"%\"", u"07.00%", false},
    {42.0, u"\\+0", u"+42", false},
    {1.23456, u"0.0##", u"1.235", false},
    {1.2, u"0.0##", u"1.2", false},
    {45292.75, builtinFormatCode(14), u"1/1/2024", false},        // built-in 14
    {45292.75, builtinFormatCode(22), u"1/1/2024 18:00", false},  // built-in 22
    {45292.75, builtinFormatCode(18), u"6:00 PM", false},         // built-in 18
    {45292.75, builtinFormatCode(15), u"1-Jan-24", false},        // built-in 15
    {45292.75, builtinFormatCode(16), u"1-Jan", false},           // built-in 16
    {45292.75, builtinFormatCode(17), u"Jan-24", false},          // built-in 17
    {45292.75, builtinFormatCode(20), u"18:00", false},           // built-in 20
    {1.5, builtinFormatCode(46), u"36:00:00", false},             // built-in 46
    {5.78703e-05, builtinFormatCode(47), u"00:04.9", false},      // built-in 47
    {0.5, builtinFormatCode(12), u" 1/2", false},                 // built-in 12
    {1234.5, builtinFormatCode(37), u"1,235 ", false},            // built-in 37
    {-1234.5, builtinFormatCode(39), u"(1,234.50)", false},       // built-in 39
    {1234.5, builtinFormatCode(41), u" 1,235 ", false},           // built-in 41
    {1234.5, builtinFormatCode(44), u" $1,234.50 ", false},       // built-in 44
    {12345.0, builtinFormatCode(48), u"12.3E+3", false},          // built-in 48
    {0.125, builtinFormatCode(9), u"13%", false},                 // built-in 9
    {1234.5, builtinFormatCode(3), u"1,235", false},              // built-in 3
    {45657.75, u"[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", u"二〇二四年十二月三十一日", false},
    {45292.75, u"[DBNum1][$-804]m\"月\"d\"日\"", u"一月一日", false},
    {45640.5, u"[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", u"二〇二四年十二月十四日", false},
    {150.0, u"[>100]\"high\";[<0]\"neg\";0", u"high", false},
    {-150.0, u"[>100]\"high\";[<-100]\"low\";0", u"low", false},
    {50.0, u"[>100]\"high\";[<-100]\"low\";0", u"50", false},
    {0.333333333, u"# ?\?\?/?\??", u"   1/3  ", false},
    {5.0, u"# ?/?", u"5    ", false},
    {0.1, u"?/?", u"1/9", false},
    {-0.5, u"# ?/?", u"- 1/2", false},
    {1.5, u"0 ?/8", u"1 4/8", false},
    {1234.0, u"0000", u"1234", false},
    {-0.5, u"0.0", u"-0.5", false},
    {-0.04, u"0.0", u"0.0", false},
    {0.001, u"0.00%", u"0.10%", false},
    {123.456, u"#", u"123", false},
    {0.0, u"#", u"", false},
    {0.001, u"#,##0.00", u"0.00", false},
    {1234567.891, u"#,##0.000", u"1,234,567.891", false},
    {-1234567.891, u"#,##0.000;(#,##0.000)", u"(1,234,567.891)", false},
    {12345.6789, u"0.00E+000", u"1.23E+004", false},
    {-0.00042, u"0.0E+0", u"-4.2E-4", false},
    {45292.0, u"dd/mm/yyyy hh:mm:ss", u"01/01/2024 00:00:00", false},
    {45292.999994, u"yyyy-mm-dd hh:mm:ss", u"2024-01-01 23:59:59", false},
    {45292.5, u"hh:mm", u"12:00", false},
    {2.75, u"[mm]:ss", u"3960:00", false},
    {0.01, u"[ss]", u"864", false},
    {45292.75, u"yyyy-mm-dd hh:mm:ss.00", u"2024-01-01 18:00:00.00", false},
    {45292.75, u"d/m/yy", u"1/1/24", false},
    {45292.75, u"dd mmm yyyy", u"01 Jan 2024", false},
    {45292.75, u"mmm d", u"Jan 1", false},
    {45292.75, u"yyyy", u"2024", false},
    {45292.75, u"h AM/PM", u"6 PM", false},
    {45292.75, u"h:mm a/p", u"6:00 p", false},
    {45292.75, u"[$-804]aaa", u"一", false},
    {45292.75, u"[$-804]yyyy\"年\"mm\"月\"dd\"日\" aaaa", u"2024年01月01日 星期一", false},
    {45292.25, u"[$-804]h:mm AM/PM", u"6:00 上午", false},
    {45292.75, u"[$-409]h:mm AM/PM;@", u"6:00 PM", false},
    {45292.75, u"[$-F400]h:mm:ss AM/PM", u"06:00:00 PM", false},
    {45292.75, u"yyyy\"年\"m\"月\"", u"2024年1月", false},
    {45292.75, u"m\"月\"d\"日\"", u"1月1日", false},
    {45292.75, u"h\"时\"mm\"分\"ss\"秒\"", u"18时00分00秒", false},
    {1234.5, u"[$$-409]#,##0.00", u"$1,234.50", false},
    {1234.5, u"#,##0.00 [$€-1]", u"1,234.50 €", false},
    {-1234.5, u"[$¥-804]#,##0.00;[$¥-804]-#,##0.00", u"¥-1,234.50", false},
    {0.5, u"0%;-0%;0%", u"50%", false},
    {-0.5, u"0%;-0%;0%", u"-50%", false},
    {1.0, u"\"Yes\";\"No\";\"Zero\"", u"Yes", false},
    {-1.0, u"\"Yes\";\"No\";\"Zero\"", u"No", false},
    {0.0, u"\"Yes\";\"No\";\"Zero\"", u"Zero", false},
    {3.14159, u"0.00_);(0.00)", u"3.14 ", false},
    {-3.14159, u"0.00_);(0.00)", u"(3.14)", false},
    {1234.0, u"#,##0_ ;[Red]-#,##0 ", u"1,234 ", false},
    {-1234.0, u"#,##0_ ;[Red]-#,##0 ", u"-1,234 ", false},
    {10000000000.0, u"#,##0", u"10,000,000,000", false},
    {987654321.0, u"#,##0,", u"987,654", false},
    {0.75, u"0.0,", u"0.0", false},
    {12.0, u"0.0\"x\"", u"12.0x", false},
    {12.0, u"\"x\"0.0", u"x12.0", false},
    {12.0, u"* #,##0", u"12", false},
    {-1234.5, builtinFormatCode(5), u"($1,235)", false},      // built-in 5
    {-1234.5, builtinFormatCode(6), u"($1,235)", false},      // built-in 6
    {-1234.5, builtinFormatCode(7), u"($1,234.50)", false},   // built-in 7
    {-1234.5, builtinFormatCode(8), u"($1,234.50)", false},   // built-in 8
    {-1234.5, builtinFormatCode(38), u"(1,235)", false},      // built-in 38
    {-1234.5, builtinFormatCode(40), u"(1,234.50)", false},   // built-in 40
    {-1234.5, builtinFormatCode(42), u" $(1,235)", false},    // built-in 42
    {-1234.5, builtinFormatCode(43), u" (1,234.50)", false},  // built-in 43
    {1234.5, builtinFormatCode(11), u"1.23E+03", false},      // built-in 11
    {0.5, builtinFormatCode(13), u"  1/2 ", false},           // built-in 13
    {45292.75, builtinFormatCode(19), u"6:00:00 PM", false},  // built-in 19
    {45292.75, builtinFormatCode(21), u"18:00:00", false},    // built-in 21
    {12345.0, builtinFormatCode(1), u"12345", false},         // built-in 1
    {12345.678, builtinFormatCode(2), u"12345.68", false},    // built-in 2
    {12345.678, builtinFormatCode(4), u"12,345.68", false},   // built-in 4
    {0.5, builtinFormatCode(10), u"50.00%", false},           // built-in 10
    {3.0, builtinFormatCode(49), u"3", false},                // built-in 49
    {0.0, builtinFormatCode(0), u"0", false},                 // built-in 0
    {45292.75, builtinFormatCode(45), u"00:00", false},       // built-in 45
    {-3.0, u"0;[Red]-0", u"-3", true},
    {1.5, u"[>=1]\"big\";\"small\"", u"big", true},
    {0.5, u"[>=1]\"big\";\"small\"", u"small", true},
    {45292.75, u"yyyy-mm-dd", u"2028-01-02", true},
    {45292.75, u"m/d/yyyy", u"1/2/2028", true},
    {45292.75, u"d-mmm-yy", u"2-Jan-28", true},
    {45292.75, u"mmmm d, yyyy", u"January 2, 2028", true},
    {45292.75, u"dddd", u"Sunday", true},
    {45292.75, u"ddd", u"Sun", true},
    {45292.75, u"h:mm AM/PM", u"6:00 PM", true},
    {45292.75, u"h:mm:ss", u"18:00:00", true},
    {1.5, u"[h]:mm:ss", u"36:00:00", true},
    {5.78703e-05, u"mm:ss.0", u"00:04.9", true},
    {45292.75, u"yyyy\"年\"m\"月\"d\"日\"", u"2028年1月2日", true},
    {45292.75, u"[$-804]yyyy\"年\"m\"月\"d\"日\"", u"2028年1月2日", true},
    {45292.75, u"[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", u"二〇二八年一月二日", true},
    {45292.75, u"yyyy/m/d h:mm", u"2028/1/2 18:00", true},
    {45292.75, u"[$-F800]dddd, mmmm dd, yyyy", u"Sunday, January 2, 2028", true},
    {45292.75, u"m月d日", u"1月2日", true},
    {45292.75, u"[$-409]mmmm", u"January", true},
    {45292.75, u"mmmmm", u"J", true},
    {45292.75, u"[$-804]mmmm", u"一月", true},
    {45292.75, u"[$-804]ddd", u"日", true},
    {45292.75, u"[$-804]AM/PM h:mm", u"下午 6:00", true},
    {45292.5, u"h:mm:ss AM/PM", u"12:00:00 PM", true},
    {0.999999, u"h:mm:ss", u"23:59:59", true},
    {61.0, u"yyyy-mm-dd", u"1904-03-02", true},
    {45292.75, u"yy/mm/dd", u"28/01/02", true},
    {-1234.5, u"[$-804]#,##0.00;[Red]-#,##0.00", u"-1,234.50", true},
    {42.0, u"[Blue]0;[Red]-0", u"42", true},
    {-0.75, u"# ?/?", u"- 3/4", false},
    {-2.5, u"# ?\?/?\?", u"-2  1/2 ", false},
    {0.0, u"# ?/?", u"0    ", false},
    {1234.5, u"#,##0.00;(#,##0.00);-", u"1,234.50", false},
    {0.0, u"#,##0.00;(#,##0.00);-", u"-", false},
    {250000.0, u"[>=100000]0.0,,\"M\";0", u"0.3M", false},
    {99.0, u"[>=100000]0.0,,\"M\";0", u"99", false},
    {45292.123456, u"h:mm:ss.000", u"2:57:46.598", false},
    {0.04, u"[mm]:ss.0", u"57:36.0", false},
    {45292.75, u"[$-409]d-mmm-yyyy", u"1-Jan-2024", false},
    {45292.75, u"dd.mm.yyyy", u"01.01.2024", false},
    {45292.75, u"yyyy\"年\"mm\"月\"dd\"日\" hh:mm", u"2024年01月01日 18:00", false},
    {45292.75, u"mmm", u"Jan", false},
    {1.5e-05, u"0.00E+00", u"1.50E-05", false},
    {-1.5e-05, u"0.00E-00", u"-1.50E-05", false},
    {123456.0, u"0.0E+00", u"1.2E+05", false},
    {0.0, u"0.00E+00", u"0.00E+00", false},
    {12.0, u"0000.00", u"0012.00", false},
    {0.5, u"?\??.?\??", u"   .5  ", false},
    {1234567.5, u"#,##0.0,", u"1,234.6", false},
    {3.0, u"\"(\"0\")\"", u"(3)", false},
    {0.123, u".000", u".123", false},
    {-0.123, u".000", u"-.123", false},
    {1.0, u"0%%", u"100%%", false},
    {12345.678, u"#,##0.###", u"12,345.678", false},
    {45292.75, u"ddd, mmm d", u"Mon, Jan 1", false},
    {45292.75, u"d/m", u"1/1", false},
    {0.5, u"hh\"h\"mm\"m\"", u"12h00m", false},
    {1.75, u"[h]\"h\" mm\"m\"", u"42h 00m", false},
    {100.0, u"0.00_);[Red](0.00);\"zero\"", u"100.00 ", false},
    {-100.0, u"0.00_);[Red](0.00);\"zero\"", u"(100.00)", false},
    {0.0, u"0.00_);[Red](0.00);\"zero\"", u"zero", false},
    {12.0, u"#\" items\"", u"12 items", false},
    {1.0, u"#\" items\"", u"1 items", false},
    {0.0, u"#\" items\"", u" items", false},
    {1.0, u"General\" units\"", u"1 units", false},
    {-1.5, u"General;(General)", u"(1.5)", false},
    {45292.75, u"General", u"45292.75", false},
    {5.0, u"[$USD] 0.00", u"USD 5.00", false},
    {5.0, u"0.00 [$USD]", u"5.00 USD", false},
    {100000.0, u"#,##0", u"100,000", false},
    {-100000.0, u"#,##0_);\\(#,##0\\)", u"(100,000)", false},
    {45292.75, u"[$-804]yyyy\"年\"m\"月\"d\"日\" dddd", u"2024年1月1日 星期一", false},
    {45292.75, u"[$-411]yyyy/m/d", u"2024/1/1", false},
    {45292.75, u"[$-404]yyyy/m/d", u"2024/1/1", false},
    {7.5, u"# ?/2", u"7 1/2", false},
    {0.3333333, u"#\" \"?/3", u" 1/3", false},
};

// One expectation for a cell that holds text instead of a number. Such a cell is shown through the
// section of the code that contains @, and the table covers codes with and without one.
struct TextCase {
    // The text may look like a number and still has to pass through untouched: "12" under 0.00
    // stays 12 and does not become 12.00.
    std::u16string text;
    // Each @ stands for the whole text, so @@ doubles it. A code made of number sections alone,
    // such as 0.00, leaves the text as it is, while ;;; has a fourth section that is empty and
    // therefore hides it.
    std::u16string code;
    std::u16string shown;
};

// The rows with four sections check that text goes to the fourth and skips the three number
// sections: 0;-0;0;"T:"@ turns abc into T:abc. In a code with a single section, an @ makes that
// section the text section.
const TextCase kTextCases[] = {
    {u"abc", u"@", u"abc"},
    {u"abc", u"\"pre-\"@", u"pre-abc"},
    {u"abc", u"0;-0;0;\"T:\"@", u"T:abc"},
    {u"abc", u"0.00", u"abc"},
    {u"abc", u"@\" end\"", u"abc end"},
    {u"abc", u"\"<\"@\">\"", u"<abc>"},
    {u"12", u"0.00", u"12"},
    {u"x", u"General", u"x"},
    {u"abc", u";;;", u""},
    {u"abc", u"@@", u"abcabc"},
    {u"x", u"\"a\"@\"b\"@", u"axbx"},
    {u"abc", u"General;General;General;\"[\"@\"]\"", u"[abc]"},
};

// Both sides of a comparison go through this, because a std::u16string cannot be streamed into the
// narrow failure message, while UTF-8 prints legibly. It is an ordinary function; the same two
// characters directly before a quote would be read as a literal prefix instead.
std::string u8(const std::u16string& s) { return platform::toUtf8(s); }

TEST(NumberFormat, ShowsNumbersLikeTheSpreadsheet) {
    // EXPECT lets the loop run on after a mismatch, so one run reports all the rows that a change
    // to the formatter breaks.
    for (const NumberCase& c : kNumberCases) {
        // The rows share this one statement, hence the value, the code and the date system in the
        // message: without them a failure would not tell which row it came from. The 1904 mark
        // matters because many value and code pairs occur under both systems.
        EXPECT_EQ(u8(formatNumber(c.value, c.code, c.date1904)), u8(c.shown))
            << "value " << c.value << " format " << u8(c.code) << (c.date1904 ? " (1904)" : "");
    }
}

// Text cells take a separate entry point, formatText, which has no date system argument, as
// nothing in a text section depends on one.
TEST(NumberFormat, AppliesTheTextSection) {
    for (const TextCase& c : kTextCases)
        EXPECT_EQ(u8(formatText(c.text, c.code)), u8(c.shown)) << "format " << u8(c.code);
}

// The Chinese built-in formats (ids 27-36, 50-58) are the codes a Chinese
// spreadsheet uses; expectations are LibreOffice's output for those codes written out.
TEST(NumberFormat, ChineseBuiltInDateFormats) {
    // Day 45292 is 2024-01-01 and the fraction 0.75 is 18:00, so this one value serves the date
    // formats and the afternoon time formats alike.
    const double jan1At18h = 45292.75;
    // Called without a third argument, formatNumber uses the 1900 date system. The check with true
    // further down formats the same value with the same id and lands in 2028.
    EXPECT_EQ(u8(formatNumber(jan1At18h, builtinFormatCode(31))), "2024年1月1日");
    // The day is left out by this id and the year by id 58 below, so a table with neighbouring ids
    // mixed up shows at once.
    EXPECT_EQ(u8(formatNumber(jan1At18h, builtinFormatCode(27))), "2024年1月");
    EXPECT_EQ(u8(formatNumber(jan1At18h, builtinFormatCode(58))), "1月1日");
    // Minutes and seconds keep two digits (00分00秒) even when they are zero.
    EXPECT_EQ(u8(formatNumber(jan1At18h, builtinFormatCode(33))), "18时00分00秒");
    // Passing true counts the serial from 1904, which moves the date by 1462 days, four years and
    // one day: 2024-01-01 turns into 2028-01-02.
    EXPECT_EQ(u8(formatNumber(jan1At18h, builtinFormatCode(31), true)), "2028年1月2日");
    // The morning/afternoon marker of the Chinese time formats (LibreOffice in an
    // English locale does not read this code, so this expectation is the code's meaning).
    EXPECT_EQ(u8(formatNumber(jan1At18h, builtinFormatCode(34))), "下午6时00分");
    // A quarter of a day is 6:00 in the morning. Together with the 18:00 case above, which shows
    // the same hour 6, this proves that the marker follows the half of the day and that the hour
    // is counted by twelve.
    EXPECT_EQ(u8(formatNumber(45292.25, builtinFormatCode(35))), "上午6时00分00秒");
}

// General has two limits that meet in these checks: how many significant digits survive, and when
// fixed notation gives way to an exponent. For small values the number of decimals needed decides,
// together with a lower bound on the size, so neighbouring inputs can end up in different
// notations.
TEST(NumberFormat, GeneralKeepsFifteenDigitsAndSwitchesToScientific) {
    // The input has sixteen significant digits and is an exact binary fraction, so cutting it to
    // fifteen is a true tie: ...3828125 must round up to ...382813. Rounding ties to the even
    // digit would end in 812.
    EXPECT_EQ(u8(formatNumber(339.3878173828125, u"General")), "339.387817382813");
    // Ten significant digits starting at the eighth decimal would take 17 decimals in fixed
    // notation, one more than fits, so the exponent form is used. Negative exponents have two
    // digits here, unlike the three of 1E+016.
    EXPECT_EQ(u8(formatNumber(5.864945019e-08, u"General")), "5.864945019E-08");
    // About as small as the value before, but nine decimals hold all of it, so it stays fixed.
    EXPECT_EQ(u8(formatNumber(0.000000015, u"General")), "0.000000015");
    // 1e16 has seventeen digits before the point and switches to an exponent of three digits,
    // while the sixteen-digit number in the last check of this test is still written out.
    EXPECT_EQ(u8(formatNumber(1e16, u"")), "1E+016");
    // LibreOffice's General below 1e-4: fixed up to sixteen decimals, never below 1e-9.
    EXPECT_EQ(u8(formatNumber(1.23456789e-07, u"General")), "0.000000123456789");
    // This is exactly the limit: ten digits starting at the seventh decimal need 7 + 9 = 16
    // decimals.
    EXPECT_EQ(u8(formatNumber(2.426756706e-07, u"General")), "0.0000002426756706");
    // One digit more than the value above makes 17 decimals, and the notation flips although the
    // size is about the same.
    EXPECT_EQ(u8(formatNumber(1.2345678901e-07, u"General")), "1.2345678901E-07");
    // Ten decimals would be enough for this value, so it is the lower bound of 1e-9 that forces
    // the exponent. 1e-09 itself is still fixed, as a row of the number table shows.
    EXPECT_EQ(u8(formatNumber(2e-10, u"General")), "2E-10");
    // The limit of fifteen digits does not cut whole numbers: all sixteen digits appear, including
    // the final 6.
    EXPECT_EQ(u8(formatNumber(1234567890123456.0, u"General")), "1234567890123456");
}

// Codes come out of files, so the parser has to cope with one that stops anywhere: inside a quote,
// a bracket, an escape, a fraction or an exponent. What exactly appears is left open for these;
// the call has to return, and with a short result.
TEST(NumberFormat, MalformedCodesDoNotCrash) {
    const char16_t* codes[] = {u"\"", u"[", u"[$", u"0.0.0", u"E+",     u"#/",    u"?/", u";;;;;;", u"\\",
                               u"_",  u"*", u"[h", u"0E+",   u"yyyy\"", u"0/0/0", u"[>", u"[<=-]0", u"\"\"@@"};
    // Three calls per code reach different sections: a positive number, a negative one, and text.
    // A parser can survive one of them and still run past the end of the code in another.
    for (const char16_t* code : codes) {
        // The bound of 64 UTF-16 units catches output that grows without end, for example a loop
        // that keeps emitting characters because it makes no progress in the code.
        EXPECT_LT(formatNumber(1234.5, code).size(), 64u) << u8(code);
        EXPECT_LT(formatNumber(-0.5, code).size(), 64u) << u8(code);
        EXPECT_LT(formatText(u"x", code).size(), 64u) << u8(code);
    }
    // 1e308 is written out in full: 309 digits before the point, the point itself and two decimals
    // make 312 characters. A fixed buffer sized for ordinary numbers would not hold that.
    EXPECT_EQ(formatNumber(1e308, u"0.00").size(), 312u);
    // No calendar date exists for this serial, so the result is a row of hash marks instead of an
    // attempt to compute a year from it.
    EXPECT_EQ(u8(formatNumber(-1e308, u"yyyy-mm-dd")), "###");
    // Splitting 1e300 into a whole part and a fraction would not fit an integer type, and the
    // expected text is the exponent form in place of the fraction layout.
    EXPECT_EQ(u8(formatNumber(1e300, u"# ?/?")), "1E+300");
    // NaN compares false with everything and so matches no section by its sign. It has to be
    // caught by itself and shows as an error text.
    EXPECT_EQ(u8(formatNumber(std::numeric_limits<double>::quiet_NaN(), u"0.00")), "#NUM!");
}

}  // namespace
