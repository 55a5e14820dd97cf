/*
 * Maps a locale name to a Windows code page number and that number to a converter name, with two
 * tests on the page's byte structure. The functions keep no state. A caller can take the number
 * from ofEnvironment or forLocaleName, open a converter under converterName, and off Windows pass
 * it to convertOne.
 */
#include "shared/codepage_map.h"

#include <cstdlib>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace codepage {

// The name is cut at the first '.' or '@', so a charset suffix has no say: "ru_RU.KOI8-R" gives
// 1251. The territory matters for Chinese alone: "zh_HK" gives 950, plain "zh" gives 936. Matching
// is case-sensitive, and "C" or an empty name falls through to 1252.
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
    if (lang == "cs" || lang == "sk" || lang == "pl" || lang == "hu" || lang == "sl" || lang == "hr" || lang == "ro" ||
        lang == "sq" || lang == "bs")
        return 1250;
    if (lang == "el") return 1253;
    if (lang == "tr" || lang == "az") return 1254;
    if (lang == "he" || lang == "yi") return 1255;
    if (lang == "ar" || lang == "fa" || lang == "ur") return 1256;
    if (lang == "et" || lang == "lv" || lang == "lt") return 1257;
    if (lang == "vi") return 1258;
    return 1252;
}

std::string converterName(int cp) {
    switch (cp) {
        case 936: return "GBK";
        case 950: return "BIG5";
        case 932: return "CP932";
        case 949: return "CP949";
        case 874: return "CP874";
        case 1250: return "CP1250";
        case 1251: return "CP1251";
        case 1252: return "CP1252";
        case 1253: return "CP1253";
        case 1254: return "CP1254";
        case 1255: return "CP1255";
        case 1256: return "CP1256";
        case 1257: return "CP1257";
        case 1258: return "CP1258";
        case 10000: return "MACINTOSH";
        case 20127: return "ASCII";
        case 28591: return "ISO-8859-1";
        case 65001: return "UTF-8";
        case 1200: return "UTF-16LE";
        case 1201: return "UTF-16BE";
        default: break;
    }
    // Other pages by number, as iconv spells them (CP437, CP866).
    return "CP" + std::to_string(cp);
}

#ifndef _WIN32
char16_t convertOne(void* converter, const unsigned char* bytes, size_t n) {
    auto cd = static_cast<iconv_t>(converter);
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
    unsigned char out[8];
    char* o = reinterpret_cast<char*>(out);
    size_t inLeft = n, outLeft = sizeof out;
    // Null arguments put the converter back in its initial state, so nothing from an earlier call
    // leaks into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The second iconv call has no input and writes out a character still held back. Exactly two
    // output bytes are accepted, so a surrogate pair (four bytes) gives 0xFFFF.
    if (iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1) || inLeft != 0 ||
        iconv(cd, nullptr, nullptr, &o, &outLeft) == size_t(-1) || sizeof out - outLeft != 2)
        return 0xFFFF;
    return char16_t(out[0] | (out[1] << 8));
}
#endif

bool keepsAscii(int cp) {
    return cp == 874 || cp == 932 || cp == 936 || cp == 949 || cp == 950 || (cp >= 1250 && cp <= 1258);
}

bool isDoubleByte(int cp) { return cp == 932 || cp == 936 || cp == 949 || cp == 950; }

int ofEnvironment() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(var);
        // An empty variable counts as unset: LC_ALL="" with LANG=el_GR gives 1253.
        if (v && *v) return forLocaleName(v);
    }
    return 1252;
}

}  // namespace codepage
