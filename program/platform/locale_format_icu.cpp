// The locale's answers from ICU (every system but Windows).
#ifndef _WIN32
#include <unicode/coll.h>
#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "platform/locale_format_system.h"

namespace trawlet::localesys {

namespace {

icu::Locale userLocale(const char* category) {
    for (const char* var : {"LC_ALL", category, "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) {
            std::string name(v);
            name = name.substr(0, name.find_first_of(".@"));
            if (name == "C" || name == "POSIX") return icu::Locale("en_US");
            return icu::Locale(name.c_str());
        }
    }
    return icu::Locale("en_US");
}

constexpr double kUnixEpochDays = 25569.0;

// Days since 1970-01-01 of a proleptic Gregorian date.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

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
        if (dp.isEmpty()) dp = "yyyy/M/d";
        if (tp.isEmpty()) tp = "H:mm:ss";
        // Four-digit years, as the Windows short date shows them.
        if (dp.indexOf("yyyy") < 0 && dp.indexOf("yy") >= 0) dp.findAndReplace("yy", "y");
        date = std::make_unique<icu::SimpleDateFormat>(dp, loc, st);
        st = U_ZERO_ERROR;
        dateTime = std::make_unique<icu::SimpleDateFormat>(dp + " " + tp, loc, st);
        for (auto* f : {date.get(), dateTime.get()}) {
            f->setTimeZone(*icu::TimeZone::getGMT());  // values are wall-clock already
            f->setLenient(false);
        }
    }
};

DateFormats& formats() {
    thread_local DateFormats f;
    return f;
}

}  // namespace

void fillUpperCase(char16_t* table) {
    for (uint32_t c = 0; c < 65536; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) {
            table[c] = char16_t(c);
            continue;
        }
        UChar32 u = u_toupper(UChar32(c));
        table[c] = u <= 0xFFFF ? char16_t(u) : char16_t(c);
    }
}

char16_t decimalSeparator() {
    UErrorCode st = U_ZERO_ERROR;
    icu::DecimalFormatSymbols sym(userLocale("LC_NUMERIC"), st);
    icu::UnicodeString s = sym.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    return (U_SUCCESS(st) && s.length() == 1) ? char16_t(s.charAt(0)) : u'.';
}

std::u16string formatDate(const CivilTime& t, bool withTime) {
    const double secs = double(daysFromCivil(t.year, unsigned(t.month), unsigned(t.day))) * 86400.0 + t.hour * 3600.0 +
                        t.minute * 60.0 + t.second;
    UDate ms = secs * 1000.0;
    auto& f = formats();
    icu::UnicodeString out;
    (withTime ? f.dateTime : f.date)->format(ms, out);
    return std::u16string(reinterpret_cast<const char16_t*>(out.getBuffer()), size_t(out.length()));
}

bool parseDate(std::u16string_view text, double& out) {
    auto& f = formats();
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()));
    for (auto* fmt : {f.dateTime.get(), f.date.get()}) {
        icu::ParsePosition pos(0);
        UDate v = fmt->parse(u, pos);
        if (pos.getErrorIndex() < 0 && pos.getIndex() == u.length()) {
            out = v / 86400000.0 + kUnixEpochDays;
            return true;
        }
    }
    return false;
}

void sortKeys(const std::vector<std::u16string>& list, std::string& keys, std::vector<size_t>& start) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::getDefault();
    // The C/POSIX locale orders by code point, capitals first; its case would then count.
    if (std::strcmp(locale.getVariant(), "POSIX") == 0) locale = icu::Locale::getRoot();
    std::unique_ptr<icu::Collator> coll(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !coll) throw std::runtime_error("collator");
    coll->setStrength(icu::Collator::SECONDARY);  // letter case ignored
    keys.clear();
    start.assign(list.size() + 1, 0);
    std::vector<uint8_t> buf(256);
    for (size_t i = 0; i < list.size(); ++i) {
        icu::UnicodeString s(false, list[i].data(), int32_t(list[i].size()));
        int32_t len = coll->getSortKey(s, buf.data(), int32_t(buf.size()));
        if (len > int32_t(buf.size())) {
            buf.resize(size_t(len));
            len = coll->getSortKey(s, buf.data(), int32_t(buf.size()));
        }
        start[i] = keys.size();
        keys.append(reinterpret_cast<const char*>(buf.data()), size_t(len));
    }
    start[list.size()] = keys.size();
}

}  // namespace trawlet::localesys
#endif
