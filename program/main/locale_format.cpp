/*
 * Turns sizes, elapsed times and dates into text and back, following the locale named in the
 * environment variables. A DateTime is a count of days whose fraction is the time of day, without
 * a time zone; ICU works in milliseconds from 1970, so formatting and parsing convert between the
 * two. The date formatters are built on a thread's first use and the decimal separator once per
 * process, so a later change of the environment does not reach them. Date input is tried against
 * the locale's patterns first and then as year-month-day.
 */
#include "locale_format.h"

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "text_util.h"

namespace trawlet {

namespace {

icu::Locale userLocale(const char* category) {
    // LC_ALL overrides the category's own variable, and LANG is the last resort. A variable that
    // is set but empty is passed over.
    for (const char* var : {"LC_ALL", category, "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            std::string name(v);
            // ICU needs only language and region: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8"
            // becomes "C", which the next line maps to en_US.
            name = name.substr(0, name.find_first_of(".@"));
            if (name == "C" || name == "POSIX") return icu::Locale("en_US");
            return icu::Locale(name.c_str());
        }
    }
    return icu::Locale("en_US");
}

constexpr double kUnixEpochDays = 25569.0;

// Formatters are not safe for concurrent use: one set per thread.
struct DateFormats {
    std::unique_ptr<icu::SimpleDateFormat> date, dateTime;
    DateFormats() {
        icu::Locale loc = userLocale("LC_TIME");
        UErrorCode st = U_ZERO_ERROR;
        std::unique_ptr<icu::DateFormat> d(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, loc));
        std::unique_ptr<icu::DateFormat> t(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, loc));
        icu::UnicodeString dp, tp;
        if (auto* sd = dynamic_cast<icu::SimpleDateFormat*>(d.get())) sd->toPattern(dp);
        if (auto* stp = dynamic_cast<icu::SimpleDateFormat*>(t.get())) stp->toPattern(tp);
        // The pattern is still empty when ICU gave no format, or one that is not a
        // SimpleDateFormat.
        if (dp.isEmpty()) dp = "yyyy/M/d";
        if (tp.isEmpty()) tp = "H:mm:ss";
        // Four-digit years, as the Windows short date shows them.
        if (dp.indexOf("yyyy") < 0 && dp.indexOf("yy") >= 0) dp.findAndReplace("yy", "y");
        date = std::make_unique<icu::SimpleDateFormat>(dp, loc, st);
        // ICU calls do nothing when handed a failed status, so an error from the first formatter
        // must not reach the second.
        st = U_ZERO_ERROR;
        dateTime = std::make_unique<icu::SimpleDateFormat>(dp + " " + tp, loc, st);
        for (auto* f : {date.get(), dateTime.get()}) {
            f->setTimeZone(*icu::TimeZone::getGMT());  // values are wall-clock already
            // Strict parsing refuses a day such as February 30 instead of rolling it over into
            // March.
            f->setLenient(false);
        }
    }
};

DateFormats& formats() {
    thread_local DateFormats f;
    return f;
}

std::u16string fromIcu(const icu::UnicodeString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.getBuffer()), size_t(s.length()));
}

}  // namespace

char16_t decimalSeparator() {
    static const char16_t sep = [] {
        UErrorCode st = U_ZERO_ERROR;
        icu::DecimalFormatSymbols sym(userLocale("LC_NUMERIC"), st);
        icu::UnicodeString s = sym.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
        // The result is a single char16_t, so a locale whose separator is longer gets the point.
        return (U_SUCCESS(st) && s.length() == 1) ? char16_t(s.charAt(0)) : u'.';
    }();
    return sep;
}

std::u16string sizeText(uint64_t bytes) {
    char buf[64];
    if (bytes < 1024) {
        std::snprintf(buf, sizeof buf, "%lluB", (unsigned long long)bytes);
    } else {
        const char* unit = "KB";
        double v = double(bytes) / 1024.0;
        // The unit is chosen from the byte count: 1536 gives "1.50KB", or "1,50KB" once the point
        // is replaced below.
        if (bytes >= 1073741824ull) { v = double(bytes) / 1073741824.0; unit = "GB"; }
        else if (bytes >= 1048576ull) { v = double(bytes) / 1048576.0; unit = "MB"; }
        std::snprintf(buf, sizeof buf, "%.2f%s", v, unit);
    }
    std::u16string s = toU16(buf);
    for (auto& c : s)
        if (c == u'.') c = decimalSeparator();
    return s;
}

bool parseDecimal(std::u16string_view s, double& out) {
    std::string a;
    for (char16_t c : s) {
        if (c == decimalSeparator() || c == u'.') a += '.';
        else if ((c >= u'0' && c <= u'9') || c == u'-' || c == u'+') a += char(c);
        else if (c == u' ') continue;
        else return false;
    }
    if (a.empty()) return false;
    char* end = nullptr;
    out = std::strtod(a.c_str(), &end);
    // strtod has to use up the whole string, so "1-2" and "1.2.3" are refused. out may already
    // have been changed when the result is false.
    return end && *end == 0;
}

int64_t parseSizeText(std::u16string_view s) {
    double mul = 1;
    std::u16string_view num;
    auto ends = [&](std::u16string_view suf) {
        return s.size() >= suf.size() && s.substr(s.size() - suf.size()) == suf;
    };
    // "B" is tested last because the other suffixes end in it too. "1.50KB" gives 1.5 * 1024 =
    // 1536.
    if (ends(u"GB")) { mul = 1073741824.0; num = s.substr(0, s.size() - 2); }
    else if (ends(u"MB")) { mul = 1048576.0; num = s.substr(0, s.size() - 2); }
    else if (ends(u"KB")) { mul = 1024.0; num = s.substr(0, s.size() - 2); }
    else if (ends(u"B")) { num = s.substr(0, s.size() - 1); }
    else return 0;
    double v;
    if (!parseDecimal(num, v)) return 0;
    double p = v * mul;
    // Casting a double beyond the int64_t range is undefined, so such a product, infinity
    // included, gives 0.
    if (!(p < 9.2e18) || !(p > -9.2e18)) return 0;
    return int64_t(p);
}

std::u16string formatElapsed(uint32_t ms) {
    uint64_t s = uint64_t(std::nearbyint(double(ms) / 1000.0));  // default mode: ties to even
    char buf[64];
    // Hours are not wrapped at 24: the largest ms value gives "1193:02:47".
    std::snprintf(buf, sizeof buf, "%.2llu:%.2llu:%.2llu", (unsigned long long)(s / 3600),
                  (unsigned long long)((s / 60) % 60), (unsigned long long)(s % 60));
    return toU16(buf);
}

std::u16string formatDateTime(DateTime dt) {
    // Rounding to whole milliseconds first removes the error of the day fraction, so midnight
    // leaves a remainder of exactly 0 and is shown as a date alone.
    double ms = std::round((dt - kUnixEpochDays) * 86400000.0);
    double dayMs = std::fmod(ms, 86400000.0);
    auto& f = formats();
    icu::UnicodeString out;
    if (dayMs == 0) f.date->format(UDate(ms), out);
    else f.dateTime->format(UDate(ms), out);
    return fromIcu(out);
}

// Years are counted from March, which puts the leap day last. 2024-03-01 has era 5, yoe 24, doy 0
// and doe 8766, so days is 730485 + 8766 - 719468 = 19783 and the result 45352.
DateTime encodeDateTime(int y, int mo, int d, int h, int mi, int s, int ms) {
    // Days from civil (proleptic Gregorian), relative to 1970-01-01.
    y -= mo <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = unsigned((153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    double days = double(era * 146097 + int(doe) - 719468);
    return days + kUnixEpochDays + (h * 3600000.0 + mi * 60000.0 + s * 1000.0 + ms) / 86400000.0;
}

static bool parseIso(std::u16string_view s, DateTime& out) {
    std::string a = toU8(s);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    char tail = 0;
    // n is the number of fields read; the separator taken by %*[ T] is not counted. A date alone
    // gives 3, hours and minutes 5, seconds 6, and a character after the seconds 7, which is
    // refused.
    int n = std::sscanf(a.c_str(), "%d-%d-%d%*[ T]%d:%d:%d%c", &y, &mo, &d, &h, &mi, &sec, &tail);
    if (n < 3 || n == 7 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return false;
    if (n == 3 && a.find_first_not_of("0123456789-") != std::string::npos) return false;
    out = encodeDateTime(y, mo, d, n >= 4 ? h : 0, n >= 5 ? mi : 0, n >= 6 ? sec : 0);
    return true;
}

bool parseDateTime(std::u16string_view s, DateTime& out) {
    std::u16string t = trimText(s);
    if (t.empty()) return false;
    auto& f = formats();
    // This constructor refers to t's characters without copying them, so t has to outlive u.
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(t.data()), int32_t(t.size()));
    for (auto* fmt : {f.dateTime.get(), f.date.get()}) {
        icu::ParsePosition pos(0);
        UDate v = fmt->parse(u, pos);
        // A pattern counts only if it used up the whole text, so a date followed by something else
        // is not accepted as a date alone.
        if (pos.getErrorIndex() < 0 && pos.getIndex() == u.length()) {
            out = v / 86400000.0 + kUnixEpochDays;
            return true;
        }
    }
    return parseIso(t, out);
}

}  // namespace trawlet
