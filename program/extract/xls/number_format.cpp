/*
 * Turns a cell's stored number or text into the characters its format code asks for. formatNumber
 * and formatText take a code's sections from sectionsOf, which parses a code on first use and
 * caches the result per thread. formatNumber picks one section by condition, sign or zero, then
 * hands it to formatDate or formatNumberSection, and the latter passes fractions on to
 * formatFraction. Digits are worked out as decimal strings by toDecimal and fixedDigits, so
 * rounding happens on decimal digits. formatBuiltin first turns a numeric id and a region into a
 * code, and formatGeneral serves values that no section can show.
 */
#include "extract/xls/number_format.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "shared/plain_number.h"

namespace trawlet::xls {

namespace {

// Widens byte by byte, so a multi-byte UTF-8 character would come out as several wrong characters.
// Chinese text and currency signs have to go through fromUtf8Literal instead.
std::u16string ascii(const char* s) {
    std::u16string out;
    while (*s) out += char16_t(static_cast<unsigned char>(*s++));
    return out;
}

// The lead byte tells the length: 0xE0 and up takes two more bytes, 0xC0 to 0xDF one. The bytes E5
// B9 B4 give 0x5000 + 0xE40 + 0x34 = 0x5E74, which is 年. Continuation bytes are read unchecked, so
// the input must hold whole characters of at most three bytes.
std::u16string fromUtf8Literal(const char* s) {
    // Only used for the built-in table; plain BMP UTF-8 decoding.
    std::u16string out;
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    while (*p) {
        uint32_t c = *p++;
        if (c >= 0xE0) {
            c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (c >= 0xC0) {
            c = ((c & 0x1F) << 6) | (p[0] & 0x3F);
            p += 1;
        }
        out += char16_t(c);
    }
    return out;
}

// Folds ASCII letters alone; every other character, Chinese included, comes back unchanged.
char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

// A string that ends before the word does counts as no match, so callers may ask at any position
// without checking the length left.
bool startsWithCi(const std::u16string& s, size_t pos, const char* word) {
    for (size_t i = 0; word[i]; ++i) {
        if (pos + i >= s.size() || lower(s[pos + i]) != lower(char16_t(word[i]))) return false;
    }
    return true;
}

// ---------- decimal digits of a double, rounded the way the spreadsheet does ----------

// value = 0.d1d2d3... * 10^point (digits without leading zeros; empty for zero)
struct Decimal {
    std::string digits;
    // Position of the decimal point relative to the first digit: 123.45 is "12345" with point 3,
    // and 0.00123 is "123" with point -2.
    int point = 0;
};

// The spreadsheet keeps 15 significant digits; rounding happens on those.
Decimal toDecimal(double v) {
    // The sign is dropped here and callers put the minus back themselves. Zero and non-finite
    // values return no digits with point 0, which fixedDigits then fills up with zeros.
    Decimal d;
    v = std::fabs(v);
    if (v == 0 || !std::isfinite(v)) return d;
    char buf[64];
    // 17 digits first, then half-up to 15: 339.3878173828125 shows as ...813.
    std::snprintf(buf, sizeof buf, "%.16e", v);
    std::string s(buf);
    size_t e = s.find('e');
    int exp10 = std::atoi(s.c_str() + e + 1);
    // The text reads d.dddde+XX, so the first digit is joined to what lies between the dot and the
    // "e". That leaves 17 digits, of which index 15 is the first one beyond the fifteen kept.
    std::string digs = s.substr(0, 1) + s.substr(2, e - 2);
    bool up = digs[15] >= '5';
    digs.resize(15);
    if (up) {
        int i = 14;
        while (i >= 0 && digs[size_t(i)] == '9') digs[size_t(i--)] = '0';
        // A carry that stops at some digit just raises it. If all fifteen were nines they are now
        // zeros, so a 1 goes in front, one zero is dropped to stay at fifteen digits, and the
        // exponent rises: 0.9999999999999999 becomes 1.
        if (i >= 0) {
            ++digs[size_t(i)];
        } else {
            digs.insert(digs.begin(), '1');
            digs.pop_back();
            ++exp10;
        }
    }
    d.digits = digs;
    // The exponent counts from after the first digit, while point counts from before it, hence the
    // extra one. Trailing zeros are then removed, so 100 is kept as "1" with point 3.
    d.point = exp10 + 1;
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Integer and fraction digits with fracCount decimals, rounded half away from zero.
void fixedDigits(const Decimal& d, int fracCount, std::string& intPart, std::string& fracPart) {
    // Digits up to the rounding position.
    int keep = d.point + fracCount;  // number of digits kept from d.digits
    std::string digs;
    // With a negative count the value lies below a tenth of the last shown place, so it cannot
    // round up and the result is plain zeros. A count of 0 is different: 0.05 with one decimal
    // keeps no digit, yet its 5 rounds up to 0.1.
    if (keep < 0) {
        digs.clear();
    } else {
        // For 12.345 with two decimals, keep is 4: "1234" is kept, the following 5 rounds it to
        // "1235", and the split gives "12" and "35". Values with fewer digits than keep are filled
        // with zeros on the right.
        digs = d.digits.substr(0, std::min<size_t>(d.digits.size(), size_t(keep)));
        bool roundUp = size_t(keep) < d.digits.size() && d.digits[size_t(keep)] >= '5';
        digs.resize(size_t(keep), '0');
        int point = d.point;
        if (roundUp) {
            int i = int(digs.size()) - 1;
            while (i >= 0 && digs[size_t(i)] == '9') digs[size_t(i--)] = '0';
            if (i >= 0) {
                ++digs[size_t(i)];
            } else {
                digs.insert(digs.begin(), '1');
                // The extra leading digit belongs to the integer side, so the point moves with it.
                // 9.96 with one decimal goes from "99" to "100" with point 2, which splits into
                // "10" and "0".
                ++point;
            }
        }
        // digs now holds (point + fracCount) digits: integer digits, then fraction digits.
        int intLen = point;
        if (intLen > 0) {
            intPart = digs.substr(0, size_t(intLen));
            fracPart = digs.substr(size_t(intLen));
        } else {
            intPart.clear();
            // Values under 1 need the zeros between the point and their first digit: 0.0012 with
            // four decimals has point -2, so "00" goes before "12".
            fracPart = std::string(size_t(-intLen), '0') + digs;
        }
        // Both exits leave fracPart at exactly fracCount characters. formatNumberSection depends
        // on that, because it walks fraction digits and fraction placeholders with the same index.
        fracPart.resize(size_t(fracCount), '0');
        // An integer part of zero becomes the empty string. That lets "#" print nothing for 0.5,
        // while a "0" placeholder supplies its own zero.
        size_t nz = intPart.find_first_not_of('0');
        intPart = nz == std::string::npos ? std::string() : intPart.substr(nz);
        return;
    }
    intPart.clear();
    fracPart.assign(size_t(fracCount), '0');
}

// Also true for an empty string, which is how fixedDigits returns an integer part of zero.
bool allZero(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

// ---------- format code tokens ----------

enum class K {
    Lit,
    Digit,
    Point,
    Comma,
    Percent,
    Exp,
    Slash,
    At,
    General,
    Year,
    Month,
    Day,
    Hour,
    // Not produced while reading characters: "m" is first read as Month and parseSections changes
    // it once the neighbouring date parts are known.
    Minute,
    Second,
    // Created in the last pass over date sections, from a point followed by "0" placeholders.
    FracSec,
    AmPm,
    ElapsedH,
    ElapsedM,
    ElapsedS,
    // Weekday written as 日 to 六: a count of 3 gives the bare character, longer counts put 星期
    // before it. A negative count is a temporary marker that expandSystemFormats replaces.
    WeekdayCn
};

// One element of a section. Which of the other fields means something depends on k; the rest keep
// their defaults.
struct Tok {
    K k;
    std::u16string text{};  // literal text; for AmPm the "AM/PM" spelling
    char16_t c = 0;         // digit placeholder character; exponent sign
    // For FracSec this is the number of zeros after the point, and for the elapsed kinds the
    // minimum width.
    int n = 0;              // repeat count for date parts
};

// One part of a format code between semicolons. The flags are filled in by parseSections after the
// tokens are complete, and formatNumber and formatText choose a section and a formatter from them.
struct Section {
    std::vector<Tok> toks;
    bool hasCondition = false;
    // Up to two operator characters. The third element stays 0 so that conditionHolds can read the
    // array as a C string.
    char cond[3] = {0, 0, 0};
    double condValue = 0;
    bool isDate = false;
    bool hasText = false;
    bool hasNumber = false;  // any digit placeholder or General
    bool chinese = false;    // locale [$-804] and friends
    int dbnum = 0;           // [DBNum1]: Chinese numerals in dates
    // Stays true when nothing at all stands between two semicolons, as in the second section of
    // "0;;". formatNumber shows such a value as an empty string.
    bool empty = true;
};

// Neighbouring literals are joined into one token. formatFraction needs this: the 1 and 6 of "#
// ?/16" arrive one character at a time and must end up as a single "16".
void addLit(std::vector<Tok>& toks, const std::u16string& s) {
    if (s.empty()) return;
    if (!toks.empty() && toks.back().k == K::Lit) {
        toks.back().text += s;
    } else {
        toks.push_back({K::Lit, s});
    }
}

bool isChineseLcid(unsigned lcid) {
    // The low ten bits of a language id hold the language without its region, so 0x804 and 0x404
    // both reduce to 4. Bits above the low sixteen are cut off first.
    lcid &= 0xFFFF;
    unsigned primary = lcid & 0x3FF;
    return primary == 0x04;  // zh-CN, zh-TW, zh-HK, zh-SG, zh-MO
}

// Takes the text between the brackets and handles conditions, currency and locale tags, elapsed
// time and number-shape switches. Anything else, such as a colour name, leaves the section
// unchanged.
void parseBracket(const std::u16string& body, Section& sec) {
    if (body.empty()) return;
    char16_t c0 = lower(body[0]);
    if (c0 == u'<' || c0 == u'>' || c0 == u'=') {
        size_t i = 0;
        // For ">=100" the loop stores ">=" in cond, and the remaining "100" is read as the bound.
        while (i < body.size() && i < 2 && (body[i] == u'<' || body[i] == u'>' || body[i] == u'=')) {
            sec.cond[i] = char(body[i]);
            ++i;
        }
        std::string num;
        for (; i < body.size(); ++i) num += char(body[i]);
        sec.hasCondition = true;
        sec.condValue = plainnum::leadingDouble(num);
        return;
    }
    if (c0 == u'$') {
        size_t dash = body.find(u'-', 1);
        // The symbol runs from after the dollar sign to the dash: "$€-407" gives "€" and then
        // locale 407. For "$-804" it is empty and addLit ignores it.
        std::u16string symbol = body.substr(1, dash == std::u16string::npos ? std::u16string::npos : dash - 1);
        addLit(sec.toks, symbol);
        if (dash != std::u16string::npos) {
            std::string hex;
            for (size_t i = dash + 1; i < body.size(); ++i) hex += char(body[i]);
            unsigned long lcid = std::strtoul(hex.c_str(), nullptr, 16);
            if (isChineseLcid(unsigned(lcid))) sec.chinese = true;
            // System long date and system time.
            if ((lcid & 0xFFFF) == 0xF800) {
                // Borrowing the weekday kind is unambiguous, because real weekday tokens carry a
                // count of at least 1 while the markers are negative: -4 for the date, -5 for the
                // time.
                sec.toks.push_back({K::WeekdayCn, {}, 0, -4});  // marker: replaced below
            } else if ((lcid & 0xFFFF) == 0xF400) {
                sec.toks.push_back({K::WeekdayCn, {}, 0, -5});
            }
        }
        return;
    }
    bool allSame = true;
    // Elapsed parts consist of one repeated letter, as in "h" or "mm". Comparing all letters keeps
    // longer words that merely begin with h, m or s from being taken for a duration.
    for (char16_t c : body) allSame = allSame && lower(c) == c0;
    if (allSame && (c0 == u'h' || c0 == u'm' || c0 == u's')) {
        K k = c0 == u'h' ? K::ElapsedH : c0 == u'm' ? K::ElapsedM : K::ElapsedS;
        sec.toks.push_back({k, {}, 0, int(body.size())});
        return;
    }
    if (body.size() == 6 && startsWithCi(body, 0, "DBNum")) {
        sec.dbnum = body[5] - u'0';
        return;
    }
    // Colours, [NatNum*] and other switches do not change the text we produce.
}

// Declared early because expandSystemFormats parses its replacement codes with this function,
// which in turn calls expandSystemFormats. The recursion ends after one level, since those
// replacement codes hold no brackets and so no new markers.
std::vector<Section> parseSections(const std::u16string& code);

void expandSystemFormats(Section& sec) {
    // [$-F800] system long date, [$-F400] system time: expand to the en-US forms.
    for (size_t i = 0; i < sec.toks.size(); ++i) {
        if (sec.toks[i].k == K::WeekdayCn && sec.toks[i].n < 0) {
            std::u16string code = sec.toks[i].n == -4 ? ascii("dddd, mmmm d, yyyy") : ascii("hh:mm:ss AM/PM");
            // The system format ids have no language bits of their own, so the Chinese form is
            // used when another tag in the same section, such as [$-804], has set the flag.
            if (sec.chinese) {
                code = sec.toks[i].n == -4 ? fromUtf8Literal("yyyy\"年\"m\"月\"d\"日\"") : ascii("h:mm:ss");
            }
            std::vector<Section> sub = parseSections(code);
            sec.toks.erase(sec.toks.begin() + long(i));
            // The rest of the section after the marker is the same format repeated; drop it.
            sec.toks.resize(i);
            // The replacement codes contain no semicolon, so their whole content is in the first
            // parsed section. Tokens that stood before the marker are kept.
            sec.toks.insert(sec.toks.begin() + long(i), sub[0].toks.begin(), sub[0].toks.end());
            return;
        }
    }
}

// Returns at least one section, even for an empty code. A first loop cuts the code into tokens. A
// second loop then expands system formats, sets the flags and, for dates, settles month against
// minute and turns leftover number symbols into literals.
std::vector<Section> parseSections(const std::u16string& code) {
    std::vector<Section> out(1);
    size_t i = 0;
    const size_t n = code.size();
    while (i < n) {
        // Taken anew on every round, because emplace_back may move the sections and leave an older
        // reference dangling.
        Section& sec = out.back();
        char16_t c = code[i];
        char16_t lc = lower(c);
        if (c == u';') {
            out.emplace_back();
            ++i;
            continue;
        }
        // Any character other than a semicolon counts, even one that adds no token. A section
        // holding just a colour is therefore not empty and is not treated as hidden.
        sec.empty = false;
        if (c == u'"') {
            // Quoted text is consumed whole, so a semicolon or date letter inside it has no
            // effect. If the closing quote is missing, the literal runs to the end of the code.
            size_t end = code.find(u'"', i + 1);
            if (end == std::u16string::npos) end = n;
            addLit(sec.toks, code.substr(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == u'\\') {
            if (i + 1 < n) addLit(sec.toks, code.substr(i + 1, 1));
            i += 2;
        } else if (c == u'_') {
            // The underscore reserves the width of the character after it; here that becomes one
            // space, so "_)" prints a blank and no bracket.
            addLit(sec.toks, u" ");
            i += 2;
        } else if (c == u'*') {
            i += 2;  // fill character: a column-width effect, nothing in plain text
        } else if (c == u'[') {
            size_t end = code.find(u']', i + 1);
            if (end == std::u16string::npos) end = n;
            parseBracket(code.substr(i + 1, end - i - 1), sec);
            i = end + 1;
        } else if (c == u'0' || c == u'#' || c == u'?') {
            sec.toks.push_back({K::Digit, {}, c});
            ++i;
        } else if (c == u'.') {
            sec.toks.push_back({K::Point});
            ++i;
        } else if (c == u',') {
            sec.toks.push_back({K::Comma});
            ++i;
        } else if (c == u'%') {
            sec.toks.push_back({K::Percent});
            ++i;
        } else if (lc == u'e' && i + 1 < n && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
            // This has to be tried before the date letters, where an "e" means a year. The sign is
            // kept because "E+" prints a plus for exponents that are not negative and "E-" does
            // not.
            sec.toks.push_back({K::Exp, {}, code[i + 1]});
            i += 2;
        } else if (c == u'/') {
            sec.toks.push_back({K::Slash});
            ++i;
        } else if (c == u'@') {
            sec.toks.push_back({K::At});
            ++i;
        } else if (startsWithCi(code, i, "General")) {
            // Matched as a whole word ahead of the single letters; otherwise the G would be
            // skipped as an era mark and the following e read as a year.
            sec.toks.push_back({K::General});
            i += 7;
        } else if (startsWithCi(code, i, "AM/PM")) {
            // Also ahead of the date letters, or the M would turn into a month. The original
            // spelling is kept, since formatDate takes its case from it.
            sec.toks.push_back({K::AmPm, code.substr(i, 5)});
            i += 5;
        } else if (startsWithCi(code, i, "A/P")) {
            sec.toks.push_back({K::AmPm, code.substr(i, 3)});
            i += 3;
        } else if (code.compare(i, 5, u"上午/下午") == 0) {
            sec.toks.push_back({K::AmPm, code.substr(i, 5)});
            i += 5;
        } else if (lc == u'y' || lc == u'm' || lc == u'd' || lc == u'h' || lc == u's' || lc == u'e' ||
                   (lc == u'a' && i + 2 < n && lower(code[i + 1]) == u'a' && lower(code[i + 2]) == u'a')) {
            // A run of the same letter in either case forms one token, and its length selects the
            // form: "d" the number, "ddd" the short name, "dddd" the full one.
            size_t j = i;
            while (j < n && lower(code[j]) == lc) ++j;
            int cnt = int(j - i);
            K k = lc == u'y' || lc == u'e' ? K::Year
                  : lc == u'm'             ? K::Month
                  : lc == u'd'             ? K::Day
                  : lc == u'h'             ? K::Hour
                  : lc == u's'             ? K::Second
                                           : K::WeekdayCn;
            // Any run of "e" stands for the full year, whatever its length.
            if (lc == u'e') cnt = 4;
            sec.toks.push_back({k, {}, 0, cnt});
            i = j;
        } else if (lc == u'g' || lc == u'b') {
            ++i;  // era names and Buddhist years: not shown
        } else {
            addLit(sec.toks, code.substr(i, 1));
            ++i;
        }
    }
    for (Section& sec : out) {
        // Expansion comes first so that the flags and the month or minute decision below work on
        // the real date parts and not on a marker.
        expandSystemFormats(sec);
        for (const Tok& t : sec.toks) {
            switch (t.k) {
                case K::Year:
                case K::Month:
                case K::Day:
                case K::Hour:
                case K::Minute:
                case K::Second:
                case K::AmPm:
                case K::ElapsedH:
                case K::ElapsedM:
                case K::ElapsedS:
                case K::WeekdayCn: sec.isDate = true; break;
                case K::At: sec.hasText = true; break;
                case K::Digit:
                case K::General: sec.hasNumber = true; break;
                default: break;
            }
        }
        // Number sections stop here, because there the point, comma, slash and percent tokens keep
        // their special meaning.
        if (!sec.isDate) continue;
        // Month or minute: "m" right after an hour or right before a second is minutes.
        std::vector<size_t> parts;
        // Collecting just the date and time parts lets the next loop look past literals: in "h:mm"
        // the hour and the minute become neighbours despite the colon.
        for (size_t k = 0; k < sec.toks.size(); ++k) {
            K kk = sec.toks[k].k;
            if (kk == K::Year || kk == K::Month || kk == K::Day || kk == K::Hour || kk == K::Second ||
                kk == K::ElapsedH || kk == K::ElapsedM || kk == K::ElapsedS)
                parts.push_back(k);
        }
        for (size_t p = 0; p < parts.size(); ++p) {
            Tok& t = sec.toks[parts[p]];
            // Three or more letters are a month name in any position. In "m/d/yyyy h:mm" the first
            // m has no hour before it and no second after it, so it stays a month, while "mm"
            // follows an hour and becomes minutes.
            if (t.k != K::Month || t.n > 2) continue;
            bool afterHour = p > 0 && (sec.toks[parts[p - 1]].k == K::Hour || sec.toks[parts[p - 1]].k == K::ElapsedH);
            bool beforeSecond = p + 1 < parts.size() &&
                                (sec.toks[parts[p + 1]].k == K::Second || sec.toks[parts[p + 1]].k == K::ElapsedS);
            if (afterHour || beforeSecond) t.k = K::Minute;
        }
        // ".0", ".00" after seconds are fractions of a second; other placeholders are literals.
        std::vector<Tok> merged;
        for (size_t k = 0; k < sec.toks.size(); ++k) {
            const Tok& t = sec.toks[k];
            if (t.k == K::Point && k + 1 < sec.toks.size() && sec.toks[k + 1].k == K::Digit &&
                sec.toks[k + 1].c == u'0') {
                int cnt = 0;
                size_t j = k + 1;
                while (j < sec.toks.size() && sec.toks[j].k == K::Digit && sec.toks[j].c == u'0') ++cnt, ++j;
                // One token replaces the point and its zeros, so "ss.00" ends in a FracSec with
                // count 2. The loop counter then goes to the last zero taken, because the for
                // statement adds one more.
                merged.push_back({K::FracSec, {}, 0, cnt});
                k = j - 1;
            } else if (t.k == K::Point) {
                addLit(merged, u".");
            } else if (t.k == K::Comma) {
                addLit(merged, u",");
            } else if (t.k == K::Slash) {
                addLit(merged, u"/");
            } else if (t.k == K::Percent) {
                addLit(merged, u"%");
            } else if (t.k == K::Digit) {
                addLit(merged, std::u16string(1, t.c));
            } else if (t.k == K::Lit) {
                addLit(merged, t.text);
            } else {
                merged.push_back(t);
            }
        }
        sec.toks = std::move(merged);
    }
    return out;
}

// Parsed codes per thread: a sheet uses few formats over many cells.
const std::vector<Section>& sectionsOf(const std::u16string& code) {
    // One map per thread needs no lock. It is emptied once it holds more than 512 codes, to bound
    // memory. The returned reference, and pointers into it, are good until a later call on the
    // same thread empties the map, so callers must not look up another code while still using the
    // sections.
    thread_local std::map<std::u16string, std::vector<Section>> cache;
    auto it = cache.find(code);
    if (it != cache.end()) return it->second;
    if (cache.size() > 512) cache.clear();
    return cache.emplace(code, parseSections(code)).first->second;
}

// ---------- dates ----------

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    // Days since 1970-01-01 to a Gregorian date.
    z += 719468;
    // Years are counted from 1 March here, which puts the leap day at the end of a year, and are
    // grouped into 400-year spans of 146097 days. The adjustment for negative input makes the
    // division round down instead of towards zero.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t yy = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the shifted year, so they belong to the next calendar year. Day 0
    // works out as month 1 of shifted year 1969 and thus gives 1970-01-01.
    y = int(yy + (m <= 2));
}

const char* const kMonthsEn[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
// Index 0 is Sunday here and in kDaysZh, matching the weekday number that formatDate computes.
const char* const kDaysEn[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonthsZh[] = {"一月", "二月", "三月", "四月", "五月",   "六月",
                                 "七月", "八月", "九月", "十月", "十一月", "十二月"};
const char* const kDaysZh[] = {"日", "一", "二", "三", "四", "五", "六"};

// The width is a minimum: a longer number is printed in full, as elapsed hours beyond 99 require.
std::u16string pad(int64_t v, int width) {
    std::string s = std::to_string(v);
    while (int(s.size()) < width) s.insert(s.begin(), '0');
    return ascii(s.c_str());
}

// Splits the serial into whole days and a time of day, turns the days into a calendar date, then
// writes the tokens in order. The section must already have been through parseSections, which
// settles minutes and fractions of a second.
std::u16string formatDate(double serial, const Section& sec, bool date1904) {
    int fracDigits = 0;
    bool ampm = false;
    for (const Tok& t : sec.toks) {
        // The widest fraction in the section sets the resolution for the whole time, capped at
        // milliseconds. AM/PM has to be known before the hour is written, and it usually stands
        // after it.
        if (t.k == K::FracSec) fracDigits = std::max(fracDigits, std::min(t.n, 3));
        if (t.k == K::AmPm) ampm = true;
    }
    int64_t unitsPerSecond = 1;
    for (int i = 0; i < fracDigits; ++i) unitsPerSecond *= 10;
    const int64_t unitsPerDay = 86400 * unitsPerSecond;
    bool negative = serial < 0;
    double a = std::fabs(serial);
    if (a > 2958465.99999999) return ascii("###");  // past 9999-12-31: not a date
    // Whole milliseconds first (binary noise), then cut to the shown resolution:
    // the spreadsheet does not round 14:17:45.6 up to 14:17:46.
    int64_t ticks = int64_t(std::llround(a * 8640000000.0));  // 10-microsecond ticks
    // The divisor is the number of ticks in one shown unit: 100000 for whole seconds, 10000 for
    // tenths. At 45.67 seconds with one decimal, 4567000 ticks give 456 units, so 45 seconds and 6
    // tenths, with the rest cut off.
    int64_t units = ticks / (100000 / unitsPerSecond);
    int64_t days = units / unitsPerDay;
    int64_t dayUnits = units % unitsPerDay;
    int64_t secs = dayUnits / unitsPerSecond;
    int64_t frac = dayUnits % unitsPerSecond;
    int hour = int(secs / 3600), minute = int(secs / 60 % 60), second = int(secs % 60);

    int y, m, d, weekday;
    // Elapsed parts count from the stored value; the calendar from the date system's epoch.
    const int64_t elapsedDays = days;
    int64_t signedDays = negative ? -days : days;
    if (date1904) {
        // Day 0 of the 1904 system is day 1462 of the 1900 system. After the shift both share the
        // conversion below, and the sign is worked out again because a small negative serial can
        // become a positive day.
        signedDays += 1462;
        negative = signedDays < 0;
        days = negative ? -signedDays : signedDays;
    }
    if (!negative && !date1904 && days < 61) {
        // The 1900 date system counts a 29 February 1900 that never was.
        if (days == 0) {
            // Serial 0, as in a cell that holds just a time of day, has no calendar date; it is
            // shown as day 0 of January 1900.
            y = 1900;
            m = 1;
            d = 0;
        } else if (days == 60) {
            // This day does not exist in the Gregorian calendar, so civilFromDays could not return
            // it and the parts are set by hand.
            y = 1900;
            m = 2;
            d = 29;
        } else {
            civilFromDays(days - 25568 - 1, y, m, d);
        }
        // Weekdays follow the serial itself, which keeps the week unbroken across the extra day:
        // 60 gives 3, Wednesday, and 61 gives 4, Thursday, through the other branch.
        weekday = int((days + 6) % 7);
    } else {
        civilFromDays(signedDays - 25569, y, m, d);
        // The remainder of a negative number is negative in C++, so 7 is added and the remainder
        // taken again. Without that, dates before 1970 could index in front of the day names.
        weekday = int(((signedDays - 25569 + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
    }

    // [DBNum1]: years digit by digit (二〇二四), other parts as numbers (十二, 三十一).
    const bool cnNumerals = sec.dbnum == 1;
    static const char16_t kCnDigits[] = u"〇一二三四五六七八九";
    // Chinese numerals cover 0 to 99 and ignore the width; anything else is written in plain
    // digits. 12 gives 十二, 20 gives 二十 and 31 gives 三十一.
    auto num = [&](int64_t v, int width) -> std::u16string {
        if (!cnNumerals || v < 0 || v > 99) return pad(v, width);
        std::u16string r;
        // The tens digit is written from 20 on, so that 12 does not read 一十二.
        if (v >= 20) r += kCnDigits[v / 10];
        if (v >= 10) r += u'十';
        if (v % 10 || v == 0) r += kCnDigits[v % 10];
        return r;
    };
    // Zero filling comes before the digits are swapped, so each position of the year gets its own
    // Chinese digit.
    auto yearText = [&](int64_t v, int width) -> std::u16string {
        std::u16string p = pad(v, width);
        if (!cnNumerals) return p;
        for (char16_t& c : p)
            if (c >= u'0' && c <= u'9') c = kCnDigits[c - u'0'];
        return p;
    };
    std::u16string out;
    for (const Tok& t : sec.toks) {
        switch (t.k) {
            case K::Lit: out += t.text; break;
            // One or two letters show the last two digits of the year, any longer run at least
            // four.
            case K::Year: out += t.n <= 2 ? yearText(((y % 100) + 100) % 100, 2) : yearText(y, 4); break;
            case K::Month:
                // Up to two letters print the number, with the letter count as minimum width.
                // Beyond that, a Chinese section writes 5月 for three letters and 五月 for more;
                // otherwise three letters give "May" style abbreviations, four the full name and
                // five the initial.
                if (t.n <= 2) out += num(m, t.n);
                else if (sec.chinese) out += t.n == 3 ? pad(m, 1) + u"月" : fromUtf8Literal(kMonthsZh[m - 1]);
                else if (t.n == 3) out += ascii(std::string(kMonthsEn[m - 1], 3).c_str());
                else if (t.n == 4) out += ascii(kMonthsEn[m - 1]);
                else out += char16_t(kMonthsEn[m - 1][0]);
                break;
            case K::Day:
                if (t.n <= 2) out += num(d, t.n);
                else if (sec.chinese) out += (t.n == 3 ? u"" : u"星期") + fromUtf8Literal(kDaysZh[weekday]);
                else if (t.n == 3) out += ascii(std::string(kDaysEn[weekday], 3).c_str());
                else out += ascii(kDaysEn[weekday]);
                break;
            case K::WeekdayCn: out += (t.n == 3 ? u"" : u"星期") + fromUtf8Literal(kDaysZh[weekday]); break;
            case K::Hour: {
                int h = hour;
                // On the twelve-hour clock both 0 and 12 are written as 12, and 13 becomes 1.
                if (ampm) h = h % 12 == 0 ? 12 : h % 12;
                out += num(h, std::min(t.n, 2));
                break;
            }
            case K::Minute: out += num(minute, std::min(t.n, 2)); break;
            case K::Second: out += num(second, std::min(t.n, 2)); break;
            case K::FracSec: {
                // The fraction is first padded to the section's resolution, so 5 hundredths read
                // "05", and then cut to this token's own count. With the cap above, a longer run
                // of zeros still shows three digits.
                std::u16string f = pad(frac, fracDigits);
                out += u"." + f.substr(0, size_t(t.n));
                break;
            }
            // Elapsed parts hold the whole duration and not the remainder within a day: a serial
            // of 1.5 gives 36 for hours and 2160 for minutes.
            case K::ElapsedH: out += pad(elapsedDays * 24 + hour, t.n); break;
            case K::ElapsedM: out += pad((elapsedDays * 24 + hour) * 60 + minute, t.n); break;
            case K::ElapsedS: out += pad(((elapsedDays * 24 + hour) * 60 + minute) * 60 + second, t.n); break;
            case K::AmPm: {
                bool pm = hour >= 12;
                const std::u16string& s = t.text;
                // The Chinese words are used if the code spells them or the section has a Chinese
                // locale. A three-character "A/P" prints its own first or last letter, and
                // otherwise the case of the first letter decides between "am" and "AM".
                if (s[0] == u'上' || sec.chinese) out += pm ? u"下午" : u"上午";
                else if (s.size() == 3) out += pm ? s.substr(2, 1) : s.substr(0, 1);
                else out += pm ? (s[0] == u'a' ? u"pm" : u"PM") : (s[0] == u'a' ? u"am" : u"AM");
                break;
            }
            case K::General: out += formatGeneral(serial); break;
            default: break;
        }
    }
    return out;
}

// ---------- numbers ----------

std::u16string digitsToU16(const std::string& s) { return ascii(s.c_str()); }

// Best fraction num/den for 0 <= x < 1 with den up to maxDen.
void bestFraction(double x, int maxDen, int64_t& num, int64_t& den) {
    // Starts from 0/1, whose error is x itself. A later denominator must be better by more than
    // 1e-12, so the smallest one wins and 0.5 stays 1/2 instead of 2/4. The result can be 1/1, as
    // for 0.99 with one digit, and the caller carries that into the integer part.
    num = 0;
    den = 1;
    double bestErr = x;
    for (int q = 1; q <= maxDen; ++q) {
        int64_t p = int64_t(std::llround(x * q));
        double err = std::fabs(x - double(p) / q);
        if (err < bestErr - 1e-12) {
            bestErr = err;
            num = p;
            den = q;
        }
    }
}

std::u16string fillPlaceholders(const std::vector<char16_t>& ph, const std::string& digits, bool leftAlign) {
    // Numerator/denominator style filling: digits right-aligned (or left for denominators).
    std::u16string out;
    size_t n = ph.size();
    if (digits.size() >= n) return digitsToU16(digits);
    size_t padCount = n - digits.size();
    std::u16string padStr;
    for (size_t i = 0; i < padCount; ++i) {
        char16_t c = leftAlign ? ph[digits.size() + i] : ph[i];
        padStr += c == u'0' ? u"0" : c == u'?' ? u" " : u"";
    }
    return leftAlign ? digitsToU16(digits) + padStr : padStr + digitsToU16(digits);
}

// Finds the first slash, reads the denominator to its right and the numerator to its left, and
// treats placeholders further left as the integer part. The caller has checked that a slash exists
// with a placeholder before it, and passes the absolute value if the minus is not wanted.
std::u16string formatFraction(double v, const Section& sec) {
    // Layout: [integer placeholders] literal numerator placeholders / denominator
    size_t slash = 0;
    for (size_t i = 0; i < sec.toks.size(); ++i)
        if (sec.toks[i].k == K::Slash) {
            slash = i;
            break;
        }
    // Denominator: placeholders or a fixed number after the slash.
    std::vector<char16_t> denPh;
    int fixedDen = 0;
    size_t i = slash + 1;
    for (; i < sec.toks.size(); ++i) {
        const Tok& t = sec.toks[i];
        if (t.k == K::Digit) {
            if (fixedDen) break;
            denPh.push_back(t.c);
        } else if (t.k == K::Lit && denPh.empty() && !t.text.empty() && t.text[0] >= u'1' && t.text[0] <= u'9') {
            size_t j = 0;
            while (j < t.text.size() && t.text[j] >= u'0' && t.text[j] <= u'9')
                fixedDen = fixedDen * 10 + (t.text[j++] - u'0');
            break;
        } else {
            break;
        }
    }
    // The first token that is not part of the denominator placeholders. For a fixed denominator it
    // is the literal holding the number itself, since text may follow the digits in the same
    // token.
    size_t tailStart = i;
    // Numerator placeholders directly before the slash, integer placeholders before a literal gap.
    size_t j = slash;
    std::vector<char16_t> numPh;
    while (j > 0 && sec.toks[j - 1].k == K::Digit) numPh.insert(numPh.begin(), sec.toks[--j].c);
    size_t numStart = j;
    bool hasInt = false;
    // In "# ?/?" the space separates the two groups: "?" is the numerator and "#" makes an integer
    // part. "?/?" has none.
    for (size_t k = 0; k < numStart; ++k) hasInt = hasInt || sec.toks[k].k == K::Digit;

    double a = std::fabs(v);
    // Returning early also keeps the conversion to a 64-bit integer below in range.
    if (a >= 1e15) return formatGeneral(v);  // no fraction part left to show
    // Without an integer placeholder the whole value goes into the numerator, so 1.5 under "?/?"
    // shows as 3/2.
    int64_t ip = hasInt ? int64_t(std::floor(a)) : 0;
    double fr = a - double(ip);
    int64_t num, den;
    if (fixedDen > 0) {
        den = fixedDen;
        // A fixed denominator is not reduced: 0.5 under "# ?/16" gives 8/16.
        num = int64_t(std::llround(fr * double(den)));
    } else {
        int maxDen = 1;
        for (size_t k = 0; k < denPh.size() && k < 4; ++k) maxDen *= 10;
        // The number of placeholders limits the denominator: one allows up to 9, two up to 99, and
        // beyond four there is no further gain. With no placeholders at all, 9 is used.
        bestFraction(fr, maxDen - 1 > 0 ? maxDen - 1 : 9, num, den);
    }
    // The fraction has rounded up to a whole: 2.99 under "# ?/?" finds 1/1 and must show 3, not 2
    // 1/1.
    if (hasInt && num == den) {
        ++ip;
        num = 0;
    }
    std::u16string out;
    if (v < 0) out += u"-";
    bool intDone = false;
    for (size_t k = 0; k < numStart; ++k) {
        const Tok& t = sec.toks[k];
        if (t.k == K::Digit) {
            // The first integer placeholder writes the complete integer part, so the others are
            // passed over.
            if (intDone) continue;
            intDone = true;
            std::vector<char16_t> ph;
            size_t m = k;
            while (m < numStart && sec.toks[m].k == K::Digit) ph.push_back(sec.toks[m++].c);
            std::string ds = ip ? std::to_string(ip) : "";
            // An integer part of zero stays blank next to a fraction, as in 1/2 for 0.5, but a
            // value of zero still needs one visible digit.
            if (ip == 0 && num == 0) ds = "0";
            out += fillPlaceholders(ph, ds, false);
        } else if (t.k == K::Lit) {
            out += t.text;
        } else if (t.k == K::Percent) {
            out += u"%";
        }
    }
    if (hasInt && num == 0) {
        // Whole number: the fraction part turns into blanks.
        std::u16string blanks(numPh.size() + 1 + (fixedDen ? std::to_string(fixedDen).size() : denPh.size()), u' ');
        // The blanks are as wide as numerator, slash and denominator together, which keeps whole
        // numbers aligned with fractions. Without an integer part nothing else would show the
        // value, so that case takes the other branch and 0 under "?/?" prints 0/1.
        out += blanks;
    } else {
        out += fillPlaceholders(numPh, std::to_string(num), false);
        out += u"/";
        if (fixedDen) out += digitsToU16(std::to_string(fixedDen));
        else out += fillPlaceholders(denPh, std::to_string(den), true);
    }
    for (size_t k = tailStart; k < sec.toks.size(); ++k) {
        const Tok& t = sec.toks[k];
        if (t.k == K::Lit) {
            // A fixed denominator's digits were taken above.
            if (k == tailStart && fixedDen) {
                size_t d = 0;
                while (d < t.text.size() && t.text[d] >= u'0' && t.text[d] <= u'9') ++d;
                // Prints just what follows the digits of the fixed denominator, such as a unit.
                out += t.text.substr(d);
            } else {
                out += t.text;
            }
        } else if (t.k == K::Percent) {
            out += u"%";
        }
    }
    return out;
}

// Works in stages: locate point and exponent, sort the placeholders into three groups, read the
// commas, scale the value, round it to digits, then walk the tokens once and place the digits.
// With showMinus false the section's own text is expected to mark the sign.
std::u16string formatNumberSection(double v, const Section& sec, bool showMinus) {
    bool hasSlash = false, hasDigitBeforeSlash = false;
    for (const Tok& t : sec.toks) {
        if (t.k == K::Slash) hasSlash = true;
        // A slash with no placeholder before it is no fraction; it is printed as it stands in the
        // loop below.
        if (t.k == K::Digit && !hasSlash) hasDigitBeforeSlash = true;
    }
    if (hasSlash && hasDigitBeforeSlash) return formatFraction(showMinus ? v : std::fabs(v), sec);

    // Split into integer, fraction and exponent parts.
    int pointAt = -1, expAt = -1;
    // The first point ahead of any exponent splits the number. Further points print as ordinary
    // characters.
    for (size_t i = 0; i < sec.toks.size(); ++i) {
        if (sec.toks[i].k == K::Point && pointAt < 0 && expAt < 0) pointAt = int(i);
        if (sec.toks[i].k == K::Exp && expAt < 0) expAt = int(i);
    }
    const int n = int(sec.toks.size());
    int intEnd = pointAt >= 0 ? pointAt : (expAt >= 0 ? expAt : n);
    int fracEnd = expAt >= 0 ? expAt : n;

    // These hold token positions, not characters, so that the kind of each placeholder can be
    // looked up later.
    std::vector<int> intPh, fracPh, expPh;
    for (int i = 0; i < intEnd; ++i)
        if (sec.toks[size_t(i)].k == K::Digit) intPh.push_back(i);
    if (pointAt >= 0)
        for (int i = pointAt + 1; i < fracEnd; ++i)
            if (sec.toks[size_t(i)].k == K::Digit) fracPh.push_back(i);
    if (expAt >= 0)
        for (int i = expAt + 1; i < n; ++i)
            if (sec.toks[size_t(i)].k == K::Digit) expPh.push_back(i);

    // Commas: between integer placeholders they group thousands, after the last one they scale.
    bool grouping = false;
    int scale = 0;
    std::vector<bool> isScaleComma(size_t(n), false);
    for (int i = 0; i < n; ++i) {
        if (sec.toks[size_t(i)].k != K::Comma) continue;
        bool digitAfterInInt = false;
        bool digitBefore = false;
        for (int k = i + 1; k < intEnd; ++k) digitAfterInInt = digitAfterInInt || sec.toks[size_t(k)].k == K::Digit;
        for (int k = 0; k < i; ++k) digitBefore = digitBefore || sec.toks[size_t(k)].k == K::Digit;
        // In "#,##0" the comma has placeholders on both sides and turns on grouping. In "#,##0,,"
        // the last two have none after them, so each divides by 1000 and 1234567 shows as 1.
        if (i < intEnd && digitAfterInInt && digitBefore) {
            grouping = true;
        } else if (digitBefore && !digitAfterInInt) {
            ++scale;
            isScaleComma[size_t(i)] = true;
        }
    }

    double a = std::fabs(v);
    // Any number of percent signs scales once.
    for (const Tok& t : sec.toks)
        if (t.k == K::Percent) {
            a *= 100;
            break;
        }
    for (int s = 0; s < scale; ++s) a /= 1000;

    bool hasGeneral = false;
    for (const Tok& t : sec.toks) hasGeneral = hasGeneral || t.k == K::General;

    int exponent = 0;
    // Zero has no logarithm, so it keeps exponent 0.
    if (expAt >= 0 && a != 0) {
        int e10 = int(std::floor(std::log10(a)));
        int ni = int(intPh.size());
        // Several integer placeholders starting with "#" ask for exponents in steps of their
        // count. Under "##0.0E+0", 12345 has e10 = 4, which rounds down to 3, and shows as
        // 12.3E+3.
        bool engineering = ni > 1 && sec.toks[size_t(intPh[0])].c == u'#';
        if (engineering) {
            exponent = int(std::floor(double(e10) / ni)) * ni;
        } else {
            // Otherwise all integer placeholders are filled: 12345 under "0.00E+00" has exponent 4
            // and shows as 1.23E+04.
            exponent = e10 - std::max(ni, 1) + 1;
        }
        a = a / std::pow(10.0, exponent);
        // Rounding may carry into a new digit (9.99 -> 10.0).
        Decimal d = toDecimal(a);
        // A trial rounding to see whether the integer part outgrows its placeholders. 9.999 under
        // "0.00E+00" would give 10.00, so the exponent goes up and the value is divided once more,
        // which yields 1.00E+01.
        std::string ip, fp;
        fixedDigits(d, int(fracPh.size()), ip, fp);
        if (!engineering && int(ip.size()) > std::max(ni, 1)) {
            exponent += 1;
            a /= 10;
        }
    }

    std::string intDigits, fracDigits;
    fixedDigits(toDecimal(a), int(fracPh.size()), intDigits, fracDigits);
    bool zeroResult = allZero(intDigits) && allZero(fracDigits);

    std::u16string out;
    // A negative value that rounds to zero loses its minus: -0.001 under "0.00" shows 0.00.
    // General prints digits that were not rounded here, so with it the minus stays.
    if (v < 0 && showMinus && !(zeroResult && !hasGeneral)) out += u"-";

    // Last fraction position that must be shown.
    int lastShown = -1;
    // Optional zeros at the end are left out: 1.5 under "0.0##" has the fraction "500", and the
    // last position worth showing is the first.
    for (int k = 0; k < int(fracDigits.size()); ++k)
        if (fracDigits[size_t(k)] != '0' || sec.toks[size_t(fracPh[size_t(k)])].c == u'0') lastShown = k;
    // A '0' placeholder shows everything before it as well.
    for (int k = int(fracPh.size()) - 1; k >= 0; --k)
        if (sec.toks[size_t(fracPh[size_t(k)])].c == u'0') {
            lastShown = std::max(lastShown, k);
            break;
        }

    const int len = int(intDigits.size());
    const int ni = int(intPh.size());
    int fracIndex = 0, expIndex = 0;
    std::string expDigits = std::to_string(std::abs(exponent));

    // posFromRight counts from the units digit, which keeps digits in place even if literals stand
    // between placeholders: 5551234 under "000-0000" gives 555-1234.
    auto emitIntDigit = [&](int posFromRight, char16_t ph) {
        if (posFromRight < len) {
            out += char16_t(intDigits[size_t(len - 1 - posFromRight)]);
        } else if (ph == u'0') {
            out += u'0';
        } else if (ph == u'?') {
            out += u' ';
            return;
        } else {
            return;
        }
        // A separator follows every digit whose position is a multiple of three, except the units.
        // Zeros filled in by "0" get one too, so 5 under "0,000" shows 0,005, while an unfilled
        // "#" or "?" has already returned.
        if (grouping && posFromRight > 0 && posFromRight % 3 == 0) out += u',';
    };

    int intSeen = 0;
    for (int i = 0; i < n; ++i) {
        const Tok& t = sec.toks[size_t(i)];
        switch (t.k) {
            case K::Lit: out += t.text; break;
            case K::Percent: out += u'%'; break;
            // Absolute value, because the minus has been written above.
            case K::General: out += formatGeneral(std::fabs(v)); break;
            case K::At: break;
            case K::Slash: out += u'/'; break;
            case K::Comma:
                // Grouping and scaling commas print nothing here; their effect is already in the
                // digits.
                if (i >= intEnd && !isScaleComma[size_t(i)]) out += u',';
                break;
            case K::Point:
                if (i == pointAt) out += u'.';
                else out += u'.';
                break;
            case K::Exp:
                out += u'E';
                if (exponent < 0) out += u'-';
                else if (t.c == u'+') out += u'+';
                break;
            case K::Digit:
                if (i < intEnd) {
                    int posFromRight = ni - 1 - intSeen;
                    // With "0" and 1234 there is one placeholder for four digits. The first three
                    // are written before it, so no integer digit is lost.
                    if (intSeen == 0) {
                        // Digits beyond the placeholders all go in front of the first one.
                        for (int p = len - 1; p > posFromRight; --p) emitIntDigit(p, u'0');
                    }
                    emitIntDigit(posFromRight, t.c);
                    ++intSeen;
                } else if (i < fracEnd) {
                    if (fracIndex <= lastShown) out += char16_t(fracDigits[size_t(fracIndex)]);
                    else if (t.c == u'?') out += u' ';
                    ++fracIndex;
                } else {
                    int ne = int(expPh.size());
                    int posFromRight = ne - 1 - expIndex;
                    int el = int(expDigits.size());
                    // The same rule as for the integer part: an exponent of 100 with a single
                    // placeholder puts "10" first and then the last 0.
                    if (expIndex == 0)
                        for (int p = el - 1; p > posFromRight; --p) out += char16_t(expDigits[size_t(el - 1 - p)]);
                    if (posFromRight < el) out += char16_t(expDigits[size_t(el - 1 - posFromRight)]);
                    else if (t.c == u'0') out += u'0';
                    else if (t.c == u'?') out += u' ';
                    ++expIndex;
                }
                break;
            default: break;
        }
    }
    return out;
}

// Accepts two-character operators in either order where both occur. An operator it does not know
// does not hold, so the value moves on to the next section.
bool conditionHolds(const Section& s, double v) {
    std::string c(s.cond);
    double x = s.condValue;
    if (c == "<") return v < x;
    if (c == "<=" || c == "=<") return v <= x;
    if (c == ">") return v > x;
    if (c == ">=" || c == "=>") return v >= x;
    if (c == "=") return v == x;
    if (c == "<>") return v != x;
    return false;
}

}  // namespace

// Maps a built-in format id to its code. An id outside the table gives an empty code, which
// formatNumber shows as General and formatText as the unchanged text.
std::u16string builtinFormatCode(int id) {
    switch (id) {
        case 0: return ascii("General");
        case 1: return ascii("0");
        case 2: return ascii("0.00");
        case 3: return ascii("#,##0");
        case 4: return ascii("#,##0.00");
        case 5: return ascii("\"$\"#,##0_);\\(\"$\"#,##0\\)");
        case 6: return ascii("\"$\"#,##0_);[Red]\\(\"$\"#,##0\\)");
        case 7: return ascii("\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)");
        case 8: return ascii("\"$\"#,##0.00_);[Red]\\(\"$\"#,##0.00\\)");
        case 9: return ascii("0%");
        case 10: return ascii("0.00%");
        case 11: return ascii("0.00E+00");
        case 12: return ascii("# ?/?");
        // The backslash breaks up the sequence of two question marks and a slash, which older C++
        // standards read as a trigraph for a backslash.
        case 13: return ascii("# ?\?/??");
        case 14: return ascii("m/d/yyyy");
        case 15: return ascii("d-mmm-yy");
        case 16: return ascii("d-mmm");
        case 17: return ascii("mmm-yy");
        case 18: return ascii("h:mm AM/PM");
        case 19: return ascii("h:mm:ss AM/PM");
        case 20: return ascii("h:mm");
        case 21: return ascii("h:mm:ss");
        case 22: return ascii("m/d/yyyy h:mm");
        case 27:
        case 36:
        case 50:
        case 52:
        case 57: return fromUtf8Literal("yyyy\"年\"m\"月\"");
        case 28:
        case 29:
        case 51:
        case 53:
        case 54:
        case 58: return fromUtf8Literal("m\"月\"d\"日\"");
        case 30: return ascii("m-d-yy");
        case 31: return fromUtf8Literal("yyyy\"年\"m\"月\"d\"日\"");
        case 32: return fromUtf8Literal("h\"时\"mm\"分\"");
        case 33: return fromUtf8Literal("h\"时\"mm\"分\"ss\"秒\"");
        case 34:
        case 55: return fromUtf8Literal("上午/下午h\"时\"mm\"分\"");
        case 35:
        case 56: return fromUtf8Literal("上午/下午h\"时\"mm\"分\"ss\"秒\"");
        case 37: return ascii("#,##0_);(#,##0)");
        case 38: return ascii("#,##0_);[Red](#,##0)");
        case 39: return ascii("#,##0.00_);(#,##0.00)");
        case 40: return ascii("#,##0.00_);[Red](#,##0.00)");
        case 41: return ascii("_(* #,##0_);_(* \\(#,##0\\);_(* \"-\"_);_(@_)");
        case 42: return ascii("_(\"$\"* #,##0_);_(\"$\"* \\(#,##0\\);_(\"$\"* \"-\"_);_(@_)");
        case 43: return ascii("_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)");
        case 44: return ascii("_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)");
        case 45: return ascii("mm:ss");
        case 46: return ascii("[h]:mm:ss");
        case 47: return ascii("mm:ss.0");
        case 48: return ascii("##0.0E+0");
        case 49: return ascii("@");
        default: return {};
    }
}

// Reduces a locale name to a region: "de_DE.UTF-8" loses its encoding, and its language part "de"
// gives Germany. The Swiss and Liechtenstein forms are left out, and zh_TW also falls to the
// default.
SheetRegion sheetRegionOf(std::string_view name) {
    std::string_view s = name.substr(0, name.find_first_of(".@"));
    std::string_view lang = s.substr(0, s.find('_'));
    if (s == "zh_CN" || s == "zh_SG" || s == "zh") return SheetRegion::ChinaMainland;
    if (lang == "de" && s != "de_CH" && s != "de_LI") return SheetRegion::Germany;
    if (lang == "ru") return SheetRegion::Russia;
    return SheetRegion::Default;
}

SheetLocale sheetLocaleFromEnvironment() {
    auto regionOf = [](const char* category) {
        // The first variable that is set and not empty decides, even if its value maps to the
        // default region. LC_ALL therefore overrides the category, and LANG is the last resort.
        for (const char* var : {"LC_ALL", category, "LANG"}) {
            const char* v = std::getenv(var);
            if (v && *v) return sheetRegionOf(v);
        }
        return SheetRegion::Default;
    };
    SheetLocale l;
    l.dates = regionOf("LC_TIME");
    l.money = regionOf("LC_MONETARY");
    return l;
}

// Ids 14 and 22 depend on the date region and ids 5 to 8 on the money region. Other ids and the
// default region use the common table.
std::u16string builtinFormatCode(int id, const SheetLocale& locale) {
    if (id == 14 || id == 22) {
        const bool withTime = id == 22;
        switch (locale.dates) {
            case SheetRegion::ChinaMainland: return ascii(withTime ? "yyyy/m/d h:mm" : "yyyy/m/d");
            case SheetRegion::Germany: return ascii(withTime ? "dd.mm.yyyy hh:mm" : "dd.mm.yyyy");
            case SheetRegion::Russia: return ascii(withTime ? "dd.mm.yyyy h:mm" : "dd.mm.yyyy");
            case SheetRegion::Default: break;
        }
    } else if (id >= 5 && id <= 8) {
        // Among the four money ids, 7 and 8 have decimals and 6 and 8 are red for negatives. For
        // Germany id 6 becomes #,##0 "€";[Red]-#,##0 "€", where the second section writes its own
        // minus.
        const bool cents = id >= 7, red = id == 6 || id == 8;
        const std::string n = cents ? "#,##0.00" : "#,##0";
        const std::string neg = red ? ";[Red]" : ";";
        switch (locale.money) {
            case SheetRegion::ChinaMainland: return fromUtf8Literal(("\"¥\"" + n + neg + "\"¥\"\\-" + n).c_str());
            case SheetRegion::Germany: return fromUtf8Literal((n + " \"€\"" + neg + "-" + n + " \"€\"").c_str());
            case SheetRegion::Russia: return fromUtf8Literal((n + " \"₽\"" + neg + "-" + n + " \"₽\"").c_str());
            case SheetRegion::Default: break;
        }
    }
    return builtinFormatCode(id);
}

std::u16string formatBuiltin(double value, int id, const SheetLocale& locale, bool date1904) {
    std::u16string out = formatNumber(value, builtinFormatCode(id, locale), date1904);
    if (id < 5 || id > 8) return out;
    // Format codes always write "." and ","; the region's money shows its own.
    char16_t decimal = u'.', group = u',';
    if (locale.money == SheetRegion::Germany) decimal = u',', group = u'.';
    else if (locale.money == SheetRegion::Russia) decimal = u',', group = u'\u00A0';
    // Each character is replaced at most once in a single pass, so swapping point and comma cannot
    // undo itself: 1,234.50 becomes 1.234,50 for Germany.
    for (char16_t& c : out) {
        if (c == u'.') c = decimal;
        else if (c == u',') c = group;
    }
    return out;
}

// Shows a value without a format code, from at most fifteen significant digits except between 1e15
// and 1e16. Values that are not finite become an error text and both zeros give "0".
std::u16string formatGeneral(double value) {
    if (std::isnan(value)) return ascii("#NUM!");
    if (std::isinf(value)) return ascii("#NUM!");
    if (value == 0) return u"0";
    Decimal d = toDecimal(value);
    std::string out = value < 0 ? "-" : "";
    double a = std::fabs(value);
    // Below 1e-4 fixed notation holds up to sixteen decimals and down to 1e-9;
    // huge values switch to scientific once they pass sixteen integer digits.
    bool tinyScientific = a < 1e-4 && (d.point <= -9 || int(d.digits.size()) - d.point > 16);
    if (a >= 1e16 || tinyScientific) {
        out += d.digits.substr(0, 1);
        if (d.digits.size() > 1) out += "." + d.digits.substr(1);
        // Scientific form has one digit before the point, so the exponent is one less than point.
        // Negative exponents get at least two digits and positive ones three: 1E-10, 1E+016.
        int e = d.point - 1;
        char buf[16];
        std::snprintf(buf, sizeof buf, e < 0 ? "E-%02d" : "E+%03d", std::abs(e));
        out += buf;
        return ascii(out.c_str());
    }
    // Sixteen integer digits exceed the fifteen that toDecimal keeps, so the double is printed
    // directly as a whole number instead of ending in a rounded zero.
    if (a >= 1e15) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.0f", a);
        out += buf;
        return ascii(out.c_str());
    }
    // Three positions of the point: 0.05 is "5" with point -1 and needs a zero in front, 1200 is
    // "12" with point 4 and needs two behind, and 12.5 is "125" with the point inside.
    if (d.point <= 0) {
        out += "0." + std::string(size_t(-d.point), '0') + d.digits;
    } else if (size_t(d.point) >= d.digits.size()) {
        out += d.digits + std::string(size_t(d.point) - d.digits.size(), '0');
    } else {
        out += d.digits.substr(0, size_t(d.point)) + "." + d.digits.substr(size_t(d.point));
    }
    return ascii(out.c_str());
}

std::u16string formatNumber(double value, const std::u16string& formatCode, bool date1904) {
    if (!std::isfinite(value) || formatCode.empty() ||
        (formatCode.size() == 7 && startsWithCi(formatCode, 0, "General")))
        return formatGeneral(value);
    const std::vector<Section>& secs = sectionsOf(formatCode);
    // A text-only section never shows a number.
    std::vector<const Section*> numSecs;
    for (const Section& s : secs) numSecs.push_back(&s);
    // At most three sections apply to numbers; a fourth is for text. A last section made just for
    // text is dropped too, so -5 under "0.00;@" uses the first section and shows -5.00.
    if (numSecs.size() > 3) numSecs.resize(3);
    if (numSecs.size() > 1 && numSecs.back()->hasText && !numSecs.back()->hasNumber) numSecs.pop_back();
    // With nothing but a text section, as in "@", the number is shown as General.
    if (numSecs.size() == 1 && numSecs[0]->hasText && !numSecs[0]->hasNumber) return formatGeneral(value);

    const Section* chosen = numSecs[0];
    bool showMinus = true;
    bool anyCondition = false;
    for (const Section* s : numSecs) anyCondition = anyCondition || s->hasCondition;
    if (anyCondition) {
        // Under "[<100]0.0;[>=1000]0,;0" a 5 takes the first section, 5000 the second and 500 the
        // third. If no section matches and none is left over, the first one serves.
        if (numSecs[0]->hasCondition && conditionHolds(*numSecs[0], value)) {
            chosen = numSecs[0];
        } else if (numSecs.size() > 1 && numSecs[1]->hasCondition && conditionHolds(*numSecs[1], value)) {
            chosen = numSecs[1];
            showMinus = false;
        } else if (numSecs.size() > 2) {
            chosen = numSecs[2];
        } else if (numSecs.size() == 2 && !numSecs[1]->hasCondition) {
            chosen = numSecs[1];
        } else {
            chosen = numSecs[0];
        }
        // A first section that takes values below a bound of zero or less is expected to mark the
        // sign itself: -5 under "[<0](0);0" shows (5) and not -(5).
        if (chosen == numSecs[0] && numSecs[0]->hasCondition && numSecs[0]->cond[0] == '<' && value < 0 &&
            numSecs[0]->condValue <= 0)
            showMinus = false;
    } else if (numSecs.size() >= 2 && value < 0) {
        // Without conditions the second section belongs to negatives and carries its own sign, so
        // "0;(0)" shows -5 as (5).
        chosen = numSecs[1];
        showMinus = false;
    } else if (numSecs.size() >= 3 && value == 0) {
        // Taken for an exact zero; 0.001 still uses the first section even if it rounds to zero
        // there.
        chosen = numSecs[2];
    }
    // This is how ";;;" hides a number.
    if (chosen->empty) return {};
    if (chosen->isDate) return formatDate(showMinus ? value : std::fabs(value), *chosen, date1904);
    if (!chosen->hasNumber) {
        // Literal-only section ("-" for zero in accounting formats, or plain words).
        std::u16string out;
        for (const Tok& t : chosen->toks) {
            if (t.k == K::Lit) out += t.text;
            else if (t.k == K::Percent) out += u'%';
        }
        // A single section of plain words still shows the sign, while a section meant for
        // negatives has showMinus off.
        if (value < 0 && showMinus) out = u"-" + out;
        return out;
    }
    return formatNumberSection(value, *chosen, showMinus);
}

std::u16string formatText(const std::u16string& text, const std::u16string& formatCode) {
    if (formatCode.empty()) return text;
    const std::vector<Section>& secs = sectionsOf(formatCode);
    const Section* textSec = nullptr;
    // With four or more sections the fourth is for text, and if it is empty the text is hidden.
    // With fewer, the last one applies if it contains "@"; otherwise the text is returned
    // unchanged.
    if (secs.size() >= 4) textSec = &secs[3];
    else if (secs.back().hasText) textSec = &secs.back();
    if (!textSec) return text;
    std::u16string out;
    for (const Tok& t : textSec->toks) {
        // Just literals and the text itself are written: "ab" under a text section of @" kg" gives
        // "ab kg". A section without "@" shows its literals in place of the text.
        if (t.k == K::Lit) out += t.text;
        else if (t.k == K::At) out += text;
    }
    return out;
}

}  // namespace trawlet::xls
