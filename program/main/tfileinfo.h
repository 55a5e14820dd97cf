#pragma once
#include <cstdint>
#include <string>

#include "locale_format.h"

namespace trawlet {

// One candidate or found file.
struct Tfileinfo {
    std::u16string filename;
    int64_t filesize = 0;
    DateTime createDateTime = 0;
    DateTime lastwritetime = 0;
};

}  // namespace trawlet
