// text_util needs ICU, which MinGW lacks here; the volume enumeration uses only
// its ASCII comparison, which the Windows test build gets from this file.
#include "text_util.h"

namespace trawlet {

bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    auto up = [](char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; };
    for (size_t i = 0; i < a.size(); ++i)
        if (up(a[i]) != up(b[i])) return false;
    return true;
}

}  // namespace trawlet
