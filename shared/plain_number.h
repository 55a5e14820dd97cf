// Numbers in C notation ("1.5", "-2e3") read the same under every locale:
// strtod and atof follow LC_NUMERIC, which a decimal-comma locale breaks.
#pragma once
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace plainnum {

// Reads a number at the start of s (leading blanks and a '+' allowed, as
// strtod does); returns how many characters it took, 0 when none.
inline size_t readDouble(std::string_view s, double& out) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    if (i < s.size() && s[i] == '+' && (i + 1 >= s.size() || s[i + 1] != '-')) ++i;
    auto r = std::from_chars(s.data() + i, s.data() + s.size(), out, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) return 0;
    if (r.ec == std::errc::result_out_of_range) {
        // As strtod: +-HUGE_VAL when too large, 0 when too small.
        std::string_view num = s.substr(i, size_t(r.ptr - (s.data() + i)));
        const bool neg = !num.empty() && num[0] == '-';
        const size_t e = num.find_first_of("eE");
        const bool tiny = e != std::string_view::npos ? e + 1 < num.size() && num[e + 1] == '-'
                                                      : num.find_first_of("123456789") > num.find('.');
        out = tiny ? (neg ? -0.0 : 0.0) : (neg ? -HUGE_VAL : HUGE_VAL);
    }
    return size_t(r.ptr - s.data());
}

// The whole of s as a number; false when anything else is left.
inline bool parseDouble(std::string_view s, double& out) { return !s.empty() && readDouble(s, out) == s.size(); }

// Like atof: the leading number, 0 when there is none.
inline double leadingDouble(std::string_view s) {
    double v = 0;
    return readDouble(s, v) ? v : 0.0;
}

}  // namespace plainnum
