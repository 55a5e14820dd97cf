// The locale's answers from the Windows locale API.
#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/locale_format_system.h"

namespace trawlet::localesys {

namespace {

std::u16string fromWide(const wchar_t* s, int n) {
    return std::u16string(reinterpret_cast<const char16_t*>(s), size_t(n > 0 ? n : 0));
}

SYSTEMTIME systemTime(const CivilTime& t) {
    SYSTEMTIME st{};
    st.wYear = WORD(t.year);
    st.wMonth = WORD(t.month);
    st.wDay = WORD(t.day);
    st.wHour = WORD(t.hour);
    st.wMinute = WORD(t.minute);
    st.wSecond = WORD(t.second);
    // Day of the week from the days since 1970-01-01, a Thursday.
    int y = t.year - (t.month <= 2);
    int era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = unsigned((153 * (t.month + (t.month > 2 ? -3 : 9)) + 2) / 5 + t.day - 1);
    long long days = era * 146097LL + (yoe * 365 + yoe / 4 - yoe / 100 + doy) - 719468;
    st.wDayOfWeek = WORD(((days % 7) + 11) % 7);
    return st;
}

}  // namespace

void fillUpperCase(char16_t* table) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    std::wstring units(65536, L'\0');
    for (uint32_t c = 0; c < 65536; ++c) units[c] = wchar_t(c);
    auto* w = reinterpret_cast<wchar_t*>(table);
    // The invariant locale without linguistic casing: one unit to one unit, the
    // same for every user locale (no Turkish dotted I).
    if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, units.data(), 65536, w, 65536, nullptr, nullptr, 0) !=
        65536) {
        for (uint32_t c = 0; c < 65536; ++c) w[c] = units[c];
        CharUpperBuffW(w, 65536);
    }
    for (uint32_t c = 0xD800; c <= 0xDFFF; ++c) w[c] = wchar_t(c);
}

char16_t decimalSeparator() {
    wchar_t buf[8];
    int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buf, 8);
    return n == 2 ? char16_t(buf[0]) : u'.';  // n counts the terminating zero
}

std::u16string formatDate(const CivilTime& t, bool withTime) {
    SYSTEMTIME st = systemTime(t);
    wchar_t date[128], time[128];
    int nd = GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128, nullptr);
    int nt = withTime ? GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, time, 128) : 1;
    if (nd <= 0 || nt <= 0) {
        // Years the system cannot show (before 1601): the ISO form, which is read back too.
        char buf[64];
        if (withTime)
            std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                          t.second);
        else std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
        return std::u16string(buf, buf + std::strlen(buf));
    }
    std::u16string s = fromWide(date, nd - 1);
    if (withTime) s += u' ' + fromWide(time, nt - 1);
    return s;
}

bool parseDate(std::u16string_view text, double& out, bool* withTime) {
    std::wstring w(text.begin(), text.end());
    DATE d = 0;
    if (FAILED(VarDateFromStr(w.data(), LOCALE_USER_DEFAULT, 0, &d))) return false;
    // Before 1899-12-30 an OLE date counts the day down and the time up: -1.25 is
    // 1899-12-29 06:00, which is -0.75 as a continuous day count.
    double day = std::trunc(d);
    out = day + std::fabs(d - day);
    // The API does not say what the text held: a time of day is one that is not midnight.
    if (withTime) *withTime = out != std::floor(out);
    return true;
}

void sortKeys(const std::vector<std::u16string>& list, std::string& keys, std::vector<size_t>& start) {
    keys.clear();
    start.assign(list.size() + 1, 0);
    std::string buf(256, '\0');
    for (size_t i = 0; i < list.size(); ++i) {
        start[i] = keys.size();
        const auto& s = list[i];
        if (s.empty()) continue;  // an empty key sorts first
        auto src = reinterpret_cast<const wchar_t*>(s.data());
        const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
        int n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, src, int(s.size()), reinterpret_cast<LPWSTR>(buf.data()),
                              int(buf.size()), nullptr, nullptr, 0);
        if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
            n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, src, int(s.size()), nullptr, 0, nullptr, nullptr, 0);
            if (n > 0) {
                buf.resize(size_t(n));
                n = LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, src, int(s.size()),
                                  reinterpret_cast<LPWSTR>(buf.data()), n, nullptr, nullptr, 0);
            }
        }
        if (n <= 0) throw std::runtime_error("collation");
        keys.append(buf.data(), size_t(n));  // sizes are bytes for sort keys
    }
    start[list.size()] = keys.size();
}

}  // namespace trawlet::localesys
#endif
