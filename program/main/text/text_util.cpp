/*
 * Trims, upper-cases, compares and splits UTF-16 text, and converts it to and from UTF-8.
 * Upper-casing maps one code unit to one, so a result has the length of its input; beyond ASCII it
 * reads a table that is filled at first use and then shared by all callers. The comparisons fold
 * ASCII letters only and never need that table.
 */
#include "main/text/text_util.h"

#include <array>
#include <memory>

#include "platform/locale_format_system.h"
#include "platform/platform.h"

namespace trawlet {

std::u16string trimText(std::u16string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= 32) ++b;
    while (e > b && s[e - 1] <= 32) --e;
    // Text made up of blanks alone ends with b equal to e and gives an empty string.
    return std::u16string(s.substr(b, e - b));
}

namespace {
struct UpperTable {
    // One entry for each value a char16_t can hold, so any code unit may index it unchecked.
    std::unique_ptr<char16_t[]> map{new char16_t[65536]};
    UpperTable() { localesys::fillUpperCase(map.get()); }
};
const UpperTable& upperTable() {
    // A local static is initialised once even when several threads arrive together; after that it
    // is only read.
    static const UpperTable t;
    return t;
}
}  // namespace

char16_t asciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// ASCII upper-cases alike everywhere: the table (and the system's casing
// behind it) is made only when other letters are met.
char16_t upcaseChar(char16_t c) { return c < 0x80 ? asciiUpper(c) : upperTable().map[c]; }

std::u16string upcaseText(std::u16string_view s) {
    std::u16string out(s.size(), u'\0');
    size_t i = 0;
    for (; i < s.size() && s[i] < 0x80; ++i) out[i] = asciiUpper(s[i]);
    if (i < s.size()) {
        const char16_t* m = upperTable().map.get();
        for (; i < s.size(); ++i) out[i] = m[s[i]];
    }
    return out;
}

// Letters beyond ASCII must be identical: é and É count as different here.
bool equalsIgnoreAsciiCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

bool startsWithIgnoreAsciiCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && equalsIgnoreAsciiCase(s.substr(0, prefix.size()), prefix);
}

// With ; as delimiter, the text "a""b"x; gives a"bx and an empty piece, or a"b, x and an empty
// piece when restIsOwnPiece. Empty input gives one empty piece, never an empty list.
std::vector<std::u16string> splitDelimited(std::u16string_view s, char16_t delim, bool restIsOwnPiece) {
    std::vector<std::u16string> out;
    size_t i = 0, n = s.size();
    for (;;) {
        std::u16string piece;
        if (i < n && s[i] == u'"') {
            bool closed = false;
            ++i;
            while (i < n) {
                if (s[i] == u'"') {
                    if (i + 1 < n && s[i + 1] == u'"') {
                        piece += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                piece += s[i++];
            }
            // A quote left open runs to the end of the text and is not split. When the delimiter
            // or the end follows the closing quote, the push below stores the piece; pushing here
            // too would add an empty one.
            if (closed && restIsOwnPiece && i < n && s[i] != delim) {
                out.push_back(std::move(piece));
                piece.clear();
            }
        }
        while (i < n && s[i] != delim) piece += s[i++];
        out.push_back(std::move(piece));
        if (i >= n) break;
        ++i;  // skip the delimiter; a trailing one leaves an empty last piece
    }
    return out;
}

std::u16string toU16(std::string_view s) { return platform::fromUtf8(s); }
std::string toU8(std::u16string_view s) { return platform::toUtf8(s); }

std::u16string decimalU16(int64_t n) {
    std::string s = std::to_string(n);
    // Digits and the minus sign are ASCII, so widening each char gives the right UTF-16.
    return std::u16string(s.begin(), s.end());
}

}  // namespace trawlet
