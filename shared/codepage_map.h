// The Windows ("ANSI") code page of a locale, as Wine maps it: one table for
// the program's plain-text reader and the library's older Word and Excel
// files, so that the same bytes decode alike in both.
#pragma once
#include <string_view>

namespace codepage {

// "zh_CN.UTF-8@x" -> 936, "ru_RU" -> 1251; 1252 for anything else.
int forLocaleName(std::string_view localeName);

// The code page of the user's locale from LC_ALL, LC_CTYPE or LANG (the first
// one set); 1252 when none is.
int ofEnvironment();

}  // namespace codepage
