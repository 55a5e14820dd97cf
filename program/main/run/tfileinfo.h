#pragma once
#include <cstdint>
#include <string>

#include "main/text/locale_format.h"
#include "platform/platform.h"

namespace trawlet {

// A time not known: shown as an empty cell.
inline constexpr DateTime kUnknownDateTime = 0;

// One candidate or found file.
struct Tfileinfo {
    std::u16string filename;
    int64_t filesize = 0;
    DateTime createDateTime = 0;
    DateTime lastwritetime = 0;
    // The walk's stamp of it, when the walk had one: a repeat search asks the
    // text cache with it instead of looking at the file again.
    bool stamped = false;
    platform::FileStamp stamp{};
};

}  // namespace trawlet
