// The Windows ("ANSI") code page of a locale, as Wine maps it: one table for
// the program's plain-text reader and the library's older Word and Excel
// files, so that the same bytes decode alike in both.
#pragma once
#include <string>
#include <string_view>

namespace codepage {

// "zh_CN.UTF-8@x" -> 936, "ru_RU" -> 1251; 1252 for anything else.
int forLocaleName(std::string_view localeName);

// The iconv name of a Windows code page: "GBK" for 936, "CP1251" for 1251,
// "CP<n>" for pages without a name of their own (iconv may not know them).
std::string converterName(int codePage);
// True for the Windows pages in which the bytes below 0x80 are ASCII itself, as
// single characters (never the second byte of a pair where no pair has begun).
bool keepsAscii(int codePage);
#ifndef _WIN32
// The one UTF-16 unit a converter to UTF-16LE (an iconv_t) makes of these bytes,
// or 0xFFFF when it makes none or more. What it holds back for a mark that may
// follow (1255, 1258) is taken too: each byte of those pages is one character,
// as on Windows. The converter is reset first.
char16_t convertOne(void* converter, const unsigned char* bytes, size_t n);
#endif
// True for the pages of one- and two-byte characters (932, 936, 949, 950).
bool isDoubleByte(int codePage);

// The code page of the user's locale from LC_ALL, LC_CTYPE or LANG (the first
// one set); 1252 when none is.
int ofEnvironment();

}  // namespace codepage
