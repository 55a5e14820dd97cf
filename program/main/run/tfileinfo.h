#pragma once
#include <cstdint>
#include <string>

#include "main/text/locale_format.h"

namespace trawlet {

// A time not known: shown as an empty cell.
inline constexpr DateTime kUnknownDateTime = 0;

// One candidate or found file.
struct Tfileinfo {
    std::u16string filename;
    int64_t filesize = 0;
    DateTime createDateTime = 0;
    DateTime lastwritetime = 0;
};

}  // namespace trawlet
