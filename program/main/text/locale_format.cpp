/*
 * Turns byte counts, elapsed milliseconds and date-times into display text, and reads sizes and
 * date-times back. Size text is built with a plain dot, which is then swapped for the user's
 * separator; reading folds either separator back to a dot before the number is parsed. Dates go
 * through integer calendar arithmetic here, while the locale layer does the final layout and gets
 * the first try at parsing. The separator is the one piece of shared state.
 */
#include "main/text/locale_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/locale_format_system.h"
#include "shared/plain_number.h"
#include "main/text/text_util.h"

namespace trawlet {

namespace {
constexpr double kUnixEpochDays = 25569.0;
}  // namespace

char16_t decimalSeparator() {
    // Asked once and kept for the life of the process, so a later change of the system setting is
    // not picked up.
    static const char16_t sep = localesys::decimalSeparator();
    return sep;
}

std::u16string sizeText(uint64_t bytes) {
    char buf[64];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%lluB", (unsigned long long)bytes);
    } else {
        const char* unit = "KB";
        double v = double(bytes) / 1024.0;
        // The unit follows the exact byte count, not the rounded figure: 1048575 bytes still gives
        // "1024.00KB".
        if (bytes >= 1073741824ull) {
            v = double(bytes) / 1073741824.0;
            unit = "GB";
        } else if (bytes >= 1048576ull) {
            v = double(bytes) / 1048576.0;
            unit = "MB";
        }
        // C notation first (printf would already use LC_NUMERIC's separator), then the user's.
        auto r = std::to_chars(buf, buf + sizeof buf - 3, v, std::chars_format::fixed, 2);
        // to_chars writes no terminator; the three bytes held back from it leave room for the
        // two-letter unit and the NUL.
        std::snprintf(r.ptr, size_t(buf + sizeof buf - r.ptr), "%s", unit);
    }
    std::u16string s = toU16(buf);
    for (auto& c : s)
        if (c == u'.') c = decimalSeparator();
    return s;
}

bool parseDecimal(std::u16string_view s, double& out) {
    // Either separator, whatever the locale: sizes written under one locale
    // are read back under another, and users type both.
    std::string a;
    for (char16_t c : s) {
        if (c == decimalSeparator() || c == u'.' || c == u',') a += '.';
        else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+') a += char(c);
        else if (c == u' ') continue;
        else return false;
    }
    return plainnum::parseDouble(a, out);
}

int64_t parseSizeText(std::u16string_view s) {
    double mul = 1;
    std::u16string_view num;
    auto ends = [&](std::u16string_view suf) {
        return s.size() >= suf.size() && s.substr(s.size() - suf.size()) == suf;
    };
    // The two-letter units must be tried before the bare "B", which they all end with.
    if (ends(u"GB")) {
        mul = 1073741824.0;
        num = s.substr(0, s.size() - 2);
    } else if (ends(u"MB")) {
        mul = 1048576.0;
        num = s.substr(0, s.size() - 2);
    } else if (ends(u"KB")) {
        mul = 1024.0;
        num = s.substr(0, s.size() - 2);
    } else if (ends(u"B")) {
        num = s.substr(0, s.size() - 1);
    } else return 0;
    double v;
    if (!parseDecimal(num, v)) return 0;
    double p = v * mul;
    // Written as negated comparisons so that NaN is refused too; the bounds lie just inside
    // int64_t, which keeps the cast below defined.
    if (!(p < 9.2e18) || !(p > -9.2e18)) return 0;
    // Two decimals lose bytes: 1537 is shown as 1.50KB and comes back as 1536.
    return int64_t(p);
}

std::u16string formatElapsed(uint32_t ms) {
    uint64_t s = uint64_t(std::nearbyint(double(ms) / 1000.0));  // default mode: ties to even
    char buf[64];
    // Hours are not wrapped into days; the largest input gives 1193:02:47.
    std::snprintf(buf, sizeof buf, "%.2llu:%.2llu:%.2llu", (unsigned long long)(s / 3600),
                  (unsigned long long)((s / 60) % 60), (unsigned long long)(s % 60));
    return toU16(buf);
}

std::u16string formatDateTime(DateTime dt) {
    if (!(std::fabs(dt) < 1e9)) return {};  // no calendar date (NaN, or millions of years away)
    double ms = std::round((dt - kUnixEpochDays) * 86400000.0);
    double dayMs = std::fmod(ms, 86400000.0);
    // Civil date from the days since 1970-01-01 (proleptic Gregorian).
    double dayCount = std::floor(ms / 86400000.0);
    // The floored day count keeps this non-negative before 1970: ms = -1 gives day -1 and second
    // 86399, so 23:59:59.
    int64_t secs = int64_t(std::floor((ms - dayCount * 86400000.0) / 1000.0));
    // Days now count from 0000-03-01. With years starting in March, the leap day falls last and
    // month lengths follow one formula.
    int64_t z = int64_t(dayCount) + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    localesys::CivilTime t;
    t.day = int(doy - (153 * mp + 2) / 5 + 1);
    t.month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, hence the added one.
    t.year = int(int64_t(yoe) + era * 400 + (t.month <= 2));
    t.hour = int(secs / 3600);
    t.minute = int(secs / 60 % 60);
    t.second = int(secs % 60);
    return localesys::formatDate(t, dayMs != 0);
}

DateTime encodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    // Days from civil (proleptic Gregorian), relative to 1970-01-01.
    y -= mo <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = unsigned((153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    double days = double(era * 146097 + int(doe) - 719468);
    // The time always counts forward, even for negative days: 1899-12-29 06:00 is -0.75.
    return days + kUnixEpochDays + (h * 3600000.0 + mi * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

static bool parseIso(std::u16string_view s, DateTime& out, bool& hasTime) {
    std::string a = toU8(s);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    char tail = 0;
    // The skipped blank or T is not counted, so n is the number of fields read; 7 means something
    // followed the seconds.
    int n = std::sscanf(a.c_str(), "%d-%d-%d%*[ T]%d:%d:%d%c", &y, &mo, &d, &h, &mi, &sec, &tail);
    if (n < 3 || n == 7 || y < 1 || y > 9999 || mo < 1 || mo > 12 || h < 0 || h > 23 || mi < 0 || mi > 59 || sec < 0 ||
        sec > 59)
        return false;
    // A day the month does not have (2024-02-30) is refused, not moved into the next month.
    static const int kDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d < 1 || d > kDays[mo - 1] || (mo == 2 && d == 29 && !leap)) return false;
    // sscanf stops quietly at what it cannot read, so "2024-01-02x" also yields three fields.
    if (n == 3 && a.find_first_not_of("0123456789-") != std::string::npos) return false;
    out = encodeDateTime(y, mo, d, n >= 4 ? h : 0, n >= 5 ? mi : 0, n >= 6 ? sec : 0);
    hasTime = n >= 4;
    return true;
}

bool parseDateTime(std::u16string_view s, DateTime& out, bool& hasTime) {
    std::u16string t = trimText(s);
    if (t.empty()) return false;
    hasTime = false;
    // The user's own format wins; ISO is tried only when that fails.
    if (localesys::parseDate(t, out, &hasTime)) return true;
    return parseIso(t, out, hasTime);
}

bool parseDateTime(std::u16string_view s, DateTime& out) {
    bool hasTime;
    return parseDateTime(s, out, hasTime);
}

}  // namespace trawlet
