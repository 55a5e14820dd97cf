// The locale's answers from ICU (every system but Windows). ICU's libraries are
// opened at the first question that needs them rather than linked: loading them
// costs a search over a few text files more than the search itself. Its C
// interface is used, whose calls are the C++ classes' own.
#ifndef _WIN32
#include <dlfcn.h>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>
#include <unicode/uversion.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/locale_format_system.h"

// ICU's entry points carry its major version ("udat_open_72"): the macros the
// headers define for each name give the spelling to look up.
#define TRAWLET_ICU_TEXT2(x) #x
// The second step lets the header's macro expand before it is quoted: with ICU 72, u_toupper
// becomes "u_toupper_72". Quoting in one step would give the bare name.
#define TRAWLET_ICU_TEXT(x) TRAWLET_ICU_TEXT2(x)

namespace trawlet::localesys {

namespace {

// A null lib gives a null pointer and false, so a failed dlopen needs no check of its own.
template <class Fn>
bool bind(void* lib, const char* name, Fn& fn) {
    fn = lib ? reinterpret_cast<Fn>(::dlsym(lib, name)) : nullptr;
    return fn != nullptr;
}
#define TRAWLET_ICU_BIND(lib, fn) bind(lib, TRAWLET_ICU_TEXT(fn), fn)

// The common library: character properties and locale names.
struct IcuCommon {
    // decltype takes only the type from the header and makes no reference to the function, so
    // nothing has to be linked. The renaming macros apply to the member names too, consistently
    // wherever they are used.
    decltype(&::u_toupper) u_toupper = nullptr;
    decltype(&::uloc_getDefault) uloc_getDefault = nullptr;
    decltype(&::uloc_getVariant) uloc_getVariant = nullptr;
    bool ok = false;
    IcuCommon() {
        void* lib = ::dlopen("libicuuc.so." TRAWLET_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
        // Stops at the first name not found and leaves the later pointers null, so ok must be
        // checked before a pointer is called. The library is not closed, which keeps the pointers
        // valid.
        ok = TRAWLET_ICU_BIND(lib, u_toupper) && TRAWLET_ICU_BIND(lib, uloc_getDefault) &&
             TRAWLET_ICU_BIND(lib, uloc_getVariant);
    }
};

// Formats and collation.
struct IcuFormats {
    decltype(&::unum_open) unum_open = nullptr;
    decltype(&::unum_getSymbol) unum_getSymbol = nullptr;
    decltype(&::unum_close) unum_close = nullptr;
    decltype(&::udat_open) udat_open = nullptr;
    decltype(&::udat_toPattern) udat_toPattern = nullptr;
    decltype(&::udat_setLenient) udat_setLenient = nullptr;
    decltype(&::udat_format) udat_format = nullptr;
    decltype(&::udat_parse) udat_parse = nullptr;
    decltype(&::udat_close) udat_close = nullptr;
    decltype(&::ucol_open) ucol_open = nullptr;
    decltype(&::ucol_setStrength) ucol_setStrength = nullptr;
    decltype(&::ucol_getSortKey) ucol_getSortKey = nullptr;
    decltype(&::ucol_close) ucol_close = nullptr;
    bool ok = false;
    IcuFormats() {
        void* lib = ::dlopen("libicui18n.so." TRAWLET_ICU_TEXT(U_ICU_VERSION_MAJOR_NUM), RTLD_NOW | RTLD_LOCAL);
        ok = TRAWLET_ICU_BIND(lib, unum_open) && TRAWLET_ICU_BIND(lib, unum_getSymbol) &&
             TRAWLET_ICU_BIND(lib, unum_close) && TRAWLET_ICU_BIND(lib, udat_open) &&
             TRAWLET_ICU_BIND(lib, udat_toPattern) && TRAWLET_ICU_BIND(lib, udat_setLenient) &&
             TRAWLET_ICU_BIND(lib, udat_format) && TRAWLET_ICU_BIND(lib, udat_parse) &&
             TRAWLET_ICU_BIND(lib, udat_close) && TRAWLET_ICU_BIND(lib, ucol_open) &&
             TRAWLET_ICU_BIND(lib, ucol_setStrength) && TRAWLET_ICU_BIND(lib, ucol_getSortKey) &&
             TRAWLET_ICU_BIND(lib, ucol_close);
    }
};

// The static is built at the first call, once even when several threads arrive together; that is
// the moment the library is loaded. formatsLib works the same way, so a caller of one does not
// load the other.
const IcuCommon& common() {
    static const IcuCommon c;
    return c;
}
const IcuFormats& formatsLib() {
    static const IcuFormats f;
    return f;
}

// The first variable that is set and not empty decides. Encoding and modifier are cut off:
// "de_DE.UTF-8" gives "de_DE", and "C.UTF-8" becomes "C" and so "en_US".
std::string userLocale(const char* category) {
    for (const char* var : {"LC_ALL", category, "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            std::string name(v);
            name = name.substr(0, name.find_first_of(".@"));
            if (name == "C" || name == "POSIX") return "en_US";
            return name;
        }
    }
    return "en_US";
}

// The number 1970-01-01 has in the day count that parseDate returns; noon on 1970-01-02 is
// 25570.5.
constexpr double kUnixEpochDays = 25569.0;

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last.
    // For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
    // 719468 is 0.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted to round down: year -1
    // belongs to era -1, which keeps yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

// Opens a formatter only to ask for its pattern. The caller must have checked formatsLib().ok;
// empty text means failure.
std::u16string patternOf(UDateFormatStyle timeStyle, UDateFormatStyle dateStyle, const char* loc) {
    const IcuFormats& icu = formatsLib();
    UErrorCode st = U_ZERO_ERROR;
    UDateFormat* f = icu.udat_open(timeStyle, dateStyle, loc, nullptr, -1, nullptr, -1, &st);
    if (!f) return {};
    std::u16string p(128, u'\0');
    st = U_ZERO_ERROR;
    int32_t n = icu.udat_toPattern(f, false, p.data(), int32_t(p.size()), &st);
    // On overflow n is the length needed, so the second call fits exactly. The missing terminator
    // then gives only a warning, which U_FAILURE does not count.
    if (st == U_BUFFER_OVERFLOW_ERROR) {
        p.assign(size_t(n), u'\0');
        st = U_ZERO_ERROR;
        n = icu.udat_toPattern(f, false, p.data(), int32_t(p.size()), &st);
    }
    icu.udat_close(f);
    if (U_FAILURE(st)) return {};
    p.resize(size_t(n));
    return p;
}

// Goes on after the inserted text, so a replacement that contains from is not replaced again. from
// must not be empty, or the loop would not end.
void replaceAll(std::u16string& s, std::u16string_view from, std::u16string_view to) {
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::u16string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

// Formatters are not safe for concurrent use: one set per thread.
struct DateFormats {
    UDateFormat* date = nullptr;
    UDateFormat* dateTime = nullptr;
    DateFormats() {
        const IcuFormats& icu = formatsLib();
        // Both formatters stay null without ICU; formatDate then returns empty text and parseDate
        // false.
        if (!icu.ok) return;
        const std::string loc = userLocale("LC_TIME");
        std::u16string dp = patternOf(UDAT_NONE, UDAT_SHORT, loc.c_str());
        std::u16string tp = patternOf(UDAT_MEDIUM, UDAT_NONE, loc.c_str());
        if (dp.empty()) dp = u"yyyy/M/d";
        if (tp.empty()) tp = u"H:mm:ss";
        // Four-digit years, as the Windows short date shows them.
        if (dp.find(u"yyyy") == std::u16string::npos && dp.find(u"yy") != std::u16string::npos)
            replaceAll(dp, u"yy", u"y");
        // By now a pattern such as M/d/yy has become M/d/y, in which ICU writes the year in full:
        // 2024, not 24.
        const std::u16string dtp = dp + u" " + tp;
        // Values are wall-clock already: the formats work in GMT.
        static const UChar kGmt[] = u"GMT";
        UErrorCode st = U_ZERO_ERROR;
        date = icu.udat_open(UDAT_PATTERN, UDAT_PATTERN, loc.c_str(), kGmt, -1, dp.data(), int32_t(dp.size()), &st);
        st = U_ZERO_ERROR;
        dateTime =
            icu.udat_open(UDAT_PATTERN, UDAT_PATTERN, loc.c_str(), kGmt, -1, dtp.data(), int32_t(dtp.size()), &st);
        // Strict parsing refuses a month 13 instead of carrying it over into the next year.
        for (UDateFormat* f : {date, dateTime})
            if (f) icu.udat_setLenient(f, false);
    }
    ~DateFormats() {
        for (UDateFormat* f : {date, dateTime})
            if (f) formatsLib().udat_close(f);
    }
    DateFormats(const DateFormats&) = delete;
    DateFormats& operator=(const DateFormats&) = delete;
};

DateFormats& formats() {
    thread_local DateFormats f;
    return f;
}

}  // namespace

// table must have room for 65536 entries, one for each UTF-16 unit.
void fillUpperCase(char16_t* table) {
    const IcuCommon& icu = common();
    for (uint32_t c = 0; c < 65536; ++c) {
        // Halves of surrogate pairs map to themselves, since one unit alone is no character.
        // Without ICU only a to z change.
        if ((c >= 0xD800 && c <= 0xDFFF) || !icu.ok) {
            table[c] = c < 0x80 && c >= u'a' && c <= u'z' ? char16_t(c - 32) : char16_t(c);
            continue;
        }
        UChar32 u = icu.u_toupper(UChar32(c));
        // A capital outside the 16-bit range does not fit the table, so the character is kept.
        table[c] = u <= 0xFFFF ? char16_t(u) : char16_t(c);
    }
}

char16_t decimalSeparator() {
    const IcuFormats& icu = formatsLib();
    if (!icu.ok) return u'.';
    UErrorCode st = U_ZERO_ERROR;
    UNumberFormat* f = icu.unum_open(UNUM_DECIMAL, nullptr, 0, userLocale("LC_NUMERIC").c_str(), nullptr, &st);
    if (!f) return u'.';
    UChar s[8];
    const int32_t n = icu.unum_getSymbol(f, UNUM_DECIMAL_SEPARATOR_SYMBOL, s, 8, &st);
    icu.unum_close(f);
    // A separator longer than one UTF-16 unit cannot be returned and gives the point, as any
    // failure does.
    return (U_SUCCESS(st) && n == 1) ? char16_t(s[0]) : u'.';
}

std::u16string formatDate(const CivilTime& t, bool withTime) {
    // The fields are counted as if they were GMT, the zone of the formatters, so no offset shifts
    // them. 1970-01-02 01:00:00 gives 90000 seconds.
    const double secs = double(daysFromCivil(t.year, unsigned(t.month), unsigned(t.day))) * 86400.0 + t.hour * 3600.0 +
                        t.minute * 60.0 + t.second;
    UDate ms = secs * 1000.0;
    UDateFormat* f = withTime ? formats().dateTime : formats().date;
    if (!f) return {};
    const IcuFormats& icu = formatsLib();
    std::u16string out(64, u'\0');
    UErrorCode st = U_ZERO_ERROR;
    int32_t n = icu.udat_format(f, ms, out.data(), int32_t(out.size()), nullptr, &st);
    if (st == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(size_t(n), u'\0');
        st = U_ZERO_ERROR;
        n = icu.udat_format(f, ms, out.data(), int32_t(out.size()), nullptr, &st);
    }
    if (U_FAILURE(st)) return {};
    out.resize(size_t(n));
    return out;
}

bool parseDate(std::u16string_view text, double& out, bool* withTime) {
    auto& f = formats();
    const IcuFormats& icu = formatsLib();
    // The longer format is tried first, and the one that matches tells whether the text held a
    // time. When neither matches, out and withTime stay as they were.
    for (UDateFormat* fmt : {f.dateTime, f.date}) {
        if (!fmt) continue;
        UErrorCode st = U_ZERO_ERROR;
        int32_t pos = 0;
        UDate v = icu.udat_parse(fmt, text.data(), int32_t(text.size()), &pos, &st);
        // The whole text must be used up; a date followed by anything else is refused by the date
        // format.
        if (U_SUCCESS(st) && pos == int32_t(text.size())) {
            out = v / 86400000.0 + kUnixEpochDays;
            if (withTime) *withTime = fmt == f.dateTime;
            return true;
        }
    }
    return false;
}

// All keys are joined in keys, and entry i spans start[i] to start[i + 1]. Keys of 3 and 5 bytes
// give start {0, 3, 8}. Throws when no collator can be had, before either output is changed.
void sortKeys(const std::vector<std::u16string>& list, std::string& keys, std::vector<size_t>& start) {
    const IcuCommon& uc = common();
    const IcuFormats& icu = formatsLib();
    if (!uc.ok || !icu.ok) throw std::runtime_error("collator");
    UErrorCode status = U_ZERO_ERROR;
    std::string locale = uc.uloc_getDefault();
    char variant[64] = {};
    // One byte less than the array is offered, so its last zero always ends the text for strcmp.
    uc.uloc_getVariant(locale.c_str(), variant, sizeof variant - 1, &status);
    // The C/POSIX locale orders by code point, capitals first; its case would then count.
    if (U_SUCCESS(status) && std::strcmp(variant, "POSIX") == 0) locale.clear();  // the root
    status = U_ZERO_ERROR;
    UCollator* coll = icu.ucol_open(locale.c_str(), &status);
    if (U_FAILURE(status) || !coll) {
        if (coll) icu.ucol_close(coll);
        throw std::runtime_error("collator");
    }
    // Accents still count at this strength. It must be set before the first key is made, as keys
    // of different strengths do not compare.
    icu.ucol_setStrength(coll, UCOL_SECONDARY);  // letter case ignored
    keys.clear();
    start.assign(list.size() + 1, 0);
    std::vector<uint8_t> buf(256);
    for (size_t i = 0; i < list.size(); ++i) {
        const UChar* s = list[i].data();
        const int32_t n = int32_t(list[i].size());
        int32_t len = icu.ucol_getSortKey(coll, s, n, buf.data(), int32_t(buf.size()));
        // ucol_getSortKey returns the length needed even when the buffer is too small. The
        // enlarged buffer is kept for the entries that follow.
        if (len > int32_t(buf.size())) {
            buf.resize(size_t(len));
            len = icu.ucol_getSortKey(coll, s, n, buf.data(), int32_t(buf.size()));
        }
        start[i] = keys.size();
        keys.append(reinterpret_cast<const char*>(buf.data()), size_t(len));
    }
    // The closing entry gives the last key its end, and is 0 for an empty list.
    start[list.size()] = keys.size();
    icu.ucol_close(coll);
}

}  // namespace trawlet::localesys
#endif
