// The byte-level look for regular expressions: PCRE2's half of the prefilter,
// apart so that the plain-term look builds without the engine.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "main/match/matching.h"
#include "main/match/prefilter.h"
#include "main/match/regex_literals.h"
#include "main/text/text_util.h"

namespace trawlet {

namespace {
// Every unit the engine can meet in a text: each BMP unit but the surrogates,
// then each supplementary character as a pair.
const std::u16string& everyUnit() {
    static const std::u16string all = [] {
        std::u16string s;
        s.reserve(0x10000 + 2 * 0x100000);
        for (uint32_t u = 0x20; u < 0x10000; ++u)
            if (u < 0xD800 || u > 0xDFFF) s += char16_t(u);
        for (uint32_t c = 0x10000; c < 0x110000; ++c) {
            s += char16_t(0xD800 + ((c - 0x10000) >> 10));
            s += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        return s;
    }();
    return all;
}

// Ignoring case, the engine's own idea of which units match `unit`, checked
// against the upper-case groups the byte-level look folds by.
bool engineMatesFoldAlike(char16_t unit) {
    static std::mutex lock;
    static std::unordered_map<char16_t, bool> known;
    {
        std::lock_guard<std::mutex> l(lock);
        auto it = known.find(unit);
        if (it != known.end()) return it->second;
    }
    static const char16_t hex[] = u"0123456789ABCDEF";
    std::u16string pattern = u"\\x{";
    for (int shift = 12; shift >= 0; shift -= 4) pattern += hex[(unit >> shift) & 0xF];
    pattern += u'}';
    bool alike = true;
    try {
        Regex re(pattern, false);
        const std::u16string& all = everyUnit();
        size_t at = 0, start = 0, length = 0;
        while (alike && re.find(all, at, start, length)) {
            alike = length == 1 && upcaseChar(all[start]) == upcaseChar(unit);
            at = start + (length ? length : 1);
        }
    } catch (const RegexError&) {
        alike = false;
    }
    std::lock_guard<std::mutex> l(lock);
    known[unit] = alike;
    return alike;
}
}  // namespace

bool regexUnitJudgeable(char16_t unit, bool caseless, int legacyCodePage) {
    if (unit < 0x20 || unit == 0xFFFD || (unit >= 0xD800 && unit <= 0xDFFF)) return false;
    if (!caseless) return true;
    return PlainTermPrefilter({std::u16string(1, unit)}, legacyCodePage, false).usable() && engineMatesFoldAlike(unit);
}

std::unique_ptr<PlainTermPrefilter> makeRegexPrefilter(std::u16string_view pattern, int legacyCodePage,
                                                       bool caseSensitive) {
    try {
        Regex compiles(pattern, caseSensitive);
    } catch (const RegexError&) {
        return nullptr;
    }
    auto literals = requiredLiterals(pattern, caseSensitive, [legacyCodePage](char16_t u, bool caseless) {
        return regexUnitJudgeable(u, caseless, legacyCodePage);
    });
    if (!literals) return nullptr;
    auto pre = std::make_unique<PlainTermPrefilter>(literals->anyOf, legacyCodePage, !literals->caseless);
    if (!pre->usable()) return nullptr;
    return pre;
}

}  // namespace trawlet
