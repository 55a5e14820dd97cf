/*
 * Finds and counts a string in UTF-16 text by testing one start offset after another. findInText
 * turns start, limit and direction into a range of offsets and returns the first one that passes
 * its tryAt test, which joins the unit compare with the word edge checks. countInText runs it
 * forward repeatedly. No state is kept between calls.
 */
#include "dialogs/find_in_text.h"

#ifdef _WIN32
#include <QChar>
using UChar32 = char32_t;
#else
#include <unicode/uchar.h>
#endif

#include "main/text/text_util.h"

namespace trawlet {

namespace {

// Code point that ends just before `i` (surrogate pairs joined).
UChar32 pointBefore(std::u16string_view t, int i) {
    char16_t c = t[i - 1];
    // For D83D DE00 and i = 2 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired
    // half falls through and is returned as it stands.
    if (c >= 0xDC00 && c <= 0xDFFF && i >= 2 && t[i - 2] >= 0xD800 && t[i - 2] <= 0xDBFF)
        return 0x10000 + ((t[i - 2] - 0xD800) << 10) + (c - 0xDC00);
    return c;
}

// Code point that starts at `i`, within `limit`.
UChar32 pointAt(std::u16string_view t, int i, int limit) {
    char16_t c = t[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < limit && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF)
        return 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
    return c;
}

#ifdef _WIN32
// Letters (L*) and decimal digits (Nd), the same classes as the ICU rule elsewhere.
bool isWordChar(UChar32 c) { return QChar::isLetter(c) || QChar::isDigit(c); }
#else
bool isWordChar(UChar32 c) { return u_isalpha(c) || u_isdigit(c); }
#endif

// The caller must keep p + what.size() within `text`; nothing is checked here. Comparing unit by
// unit makes a match exactly as long as `what`.
bool matchesAt(std::u16string_view text, int p, std::u16string_view what, bool caseSensitive) {
    for (size_t k = 0; k < what.size(); ++k) {
        char16_t a = text[p + k], b = what[k];
        if (a == b) continue;
        if (caseSensitive || upcaseChar(a) != upcaseChar(b)) return false;
    }
    return true;
}

}  // namespace

int findInText(std::u16string_view text, int limit, int start, int selLength, std::u16string_view what, bool forward,
               bool caseSensitive, bool wholeWord) {
    if (limit > int(text.size())) limit = int(text.size());
    const int m = int(what.size());
    if (m == 0 || limit <= 0) return -1;
    auto tryAt = [&](int p) {
        if (wholeWord) {
            if (p > 0 && isWordChar(pointBefore(text, p))) return false;
        }
        if (!matchesAt(text, p, what, caseSensitive)) return false;
        // `limit` counts as a word edge, so units past it have no say.
        if (wholeWord && p + m < limit && isWordChar(pointAt(text, p + m, limit))) return false;
        return true;
    };
    if (forward) {
        int from = start + selLength;
        if (from < 0) from = 0;
        for (int p = from; p <= limit - m; ++p)
            if (tryAt(p)) return p;
    } else {
        int from = start - m + 1;
        // With limit 10, m 3 and start 10, from is 8 and is cut to 7, the last offset where `what`
        // still fits.
        if (from > limit - m) from = limit - m;
        for (int p = from; p >= 0; --p)
            if (tryAt(p)) return p;
    }
    return -1;
}

int countInText(std::u16string_view text, std::u16string_view what, bool caseSensitive, bool wholeWord) {
    if (what.empty()) return 0;
    int n = 0;
    int p = findInText(text, int(text.size()), 0, 0, what, true, caseSensitive, wholeWord);
    while (p >= 0) {
        ++n;
        // Stepping to p + 1 instead of p + m is what lets overlapping matches count.
        p = findInText(text, int(text.size()), p + 1, 0, what, true, caseSensitive, wholeWord);
    }
    return n;
}

}  // namespace trawlet
