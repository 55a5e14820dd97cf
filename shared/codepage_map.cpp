#include "shared/codepage_map.h"

#include <cstdlib>

namespace codepage {

int forLocaleName(std::string_view name) {
    // "zh_CN.UTF-8@x" -> language "zh", territory "CN"
    std::string_view s = name.substr(0, name.find_first_of(".@"));
    std::string_view lang = s.substr(0, s.find('_'));
    std::string_view terr = s.find('_') == std::string_view::npos ? std::string_view() : s.substr(s.find('_') + 1);
    if (lang == "zh") return (terr == "TW" || terr == "HK" || terr == "MO") ? 950 : 936;
    if (lang == "ja") return 932;
    if (lang == "ko") return 949;
    if (lang == "th") return 874;
    if (lang == "ru" || lang == "uk" || lang == "bg" || lang == "be" || lang == "sr" || lang == "mk") return 1251;
    if (lang == "cs" || lang == "sk" || lang == "pl" || lang == "hu" || lang == "sl" || lang == "hr" ||
        lang == "ro" || lang == "sq" || lang == "bs")
        return 1250;
    if (lang == "el") return 1253;
    if (lang == "tr" || lang == "az") return 1254;
    if (lang == "he" || lang == "yi") return 1255;
    if (lang == "ar" || lang == "fa" || lang == "ur") return 1256;
    if (lang == "et" || lang == "lv" || lang == "lt") return 1257;
    if (lang == "vi") return 1258;
    return 1252;
}

int ofEnvironment() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return forLocaleName(v);
    }
    return 1252;
}

}  // namespace codepage
