/*
 * Reads a regular expression by recursive descent, without running the engine, to derive strings
 * of which a match has to hold one. requiredLiterals first settles whether case is ignored, then
 * hands the pattern to PatternReader, whose methods advance one shared position and return an Info
 * for the piece they read. concat and alternate merge these Infos from the inside out, joining
 * exact strings while the sets stay small and otherwise keeping the best set met on the way. A
 * piece that tells nothing becomes Any, while syntax outside this reading throws Unsupported and
 * drops the whole pattern. The set left at the top is finally thinned of members that contain
 * another member.
 */
#include "main/match/regex_literals.h"

#include "main/text/text_util.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>

namespace trawlet {

namespace {

// Also bounds the members of a character class and the width of a single range in it.
constexpr size_t kMaxSet = 64;      // strings an exact set may grow to
constexpr size_t kMaxAnyOf = 256;   // literals handed to the byte-level look
constexpr unsigned kMaxCopies = 4;  // copies of a repeated item written out

using Set = std::set<std::u16string>;

// What a piece of the pattern tells: nothing, the exact strings it matches, or
// strings one of which each of its matches contains.
struct Info {
    // An Exact set may hold the empty string, as for an optional item. A Required set never does:
    // concat and alternate fall back to Any instead, because every text contains the empty string.
    enum Kind { Any, Exact, Required } kind = Any;
    Set strs;
    static Info any() { return {}; }
    static Info exact(Set s) { return {Exact, std::move(s)}; }
    static Info empty() { return exact(Set{std::u16string()}); }
};

struct Unsupported {};  // syntax not read here: no literals at all

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool isAsciiAlnum(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
int hexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

bool hasEmpty(const Set& s) { return s.count(std::u16string()) != 0; }

// Longer shortest member first, less so for many members (each is one more
// look through the bytes); then fewer members.
bool better(const Set& a, const Set& b) {
    // Half a point is lost for each doubling of the set: four strings of length 3 score 3 - 0.5 *
    // 2 = 2, the same as one string of length 2, and the tie then goes to the single string. The
    // set must not be empty, which concat checks before calling.
    auto score = [](const Set& s) {
        size_t m = SIZE_MAX;
        for (const auto& x : s) m = std::min(m, x.size());
        return double(m) - 0.5 * std::log2(double(s.size()));
    };
    double sa = score(a), sb = score(b);
    return sa != sb ? sa > sb : a.size() < b.size();
}

// Joins neighbouring items into longer strings for as long as they are exact. For "id[0-9][0-9]"
// the run grows from {id} to ten strings id0 to id9; the second digit would make 100, over
// kMaxSet, so the run is set aside and restarts from the digits alone. Of the candidates, {id}
// scores 2 and the ten strings about 1.34, so the result is Required {id}.
Info concat(const std::vector<Info>& items) {
    Set run{std::u16string()};
    bool exact = true;
    std::vector<Set> candidates;
    for (const Info& it : items) {
        if (it.kind == Info::Exact) {
            Set next;
            // Counted before duplicates merge, so the product is never built when it could pass
            // the limit.
            bool fits = run.size() * it.strs.size() <= kMaxSet;
            if (fits)
                for (const auto& a : run)
                    for (const auto& b : it.strs) next.insert(a + b);
            if (fits) {
                // What came before is itself in every match, and may be the better pick.
                candidates.push_back(std::move(run));
                run = std::move(next);
            } else {
                exact = false;
                candidates.push_back(std::move(run));
                run = it.strs;
            }
            continue;
        }
        exact = false;
        // Text on the two sides of an inexact item need not be adjacent, so the run is closed here
        // and a new one starts from the empty string.
        candidates.push_back(std::move(run));
        if (it.kind == Info::Required) candidates.push_back(it.strs);
        run = Set{std::u16string()};
    }
    // Staying Exact lets an enclosing sequence go on joining: "(ab)c" yields "abc" rather than
    // "ab" and "c" apart.
    if (exact) return Info::exact(std::move(run));
    candidates.push_back(std::move(run));
    // Sets with an empty member, such as the initial run, are passed over. The comparison is
    // strict, so of equally good sets the earliest stays.
    const Set* best = nullptr;
    for (const auto& c : candidates)
        if (!c.empty() && !hasEmpty(c) && (!best || better(c, *best))) best = &c;
    if (!best) return Info::any();
    return {Info::Required, *best};
}

Info alternate(std::vector<Info> alts) {
    if (alts.size() == 1) return std::move(alts[0]);
    bool allExact = std::all_of(alts.begin(), alts.end(), [](const Info& a) { return a.kind == Info::Exact; });
    Set all;
    for (const auto& a : alts) {
        // A branch that says nothing, or can match the empty string, lets any text through.
        if (a.kind == Info::Any || hasEmpty(a.strs)) {
            // When all branches are exact, an empty one is kept, since its neighbours may still
            // give it length: "(a|)b" becomes {ab, b}.
            if (!allExact) return Info::any();
        }
        all.insert(a.strs.begin(), a.strs.end());
    }
    // Between kMaxSet and kMaxAnyOf strings the branches are still worth searching for, but no
    // longer worth multiplying with their neighbours, so they go on as Required.
    if (allExact && all.size() <= kMaxSet) return Info::exact(std::move(all));
    if (hasEmpty(all) || all.size() > kMaxAnyOf) return Info::any();
    return {Info::Required, std::move(all)};
}

class PatternReader {
public:
    PatternReader(std::u16string_view p, bool caseless, const UnitJudge& judge)
        : p_(p), caseless_(caseless), judge_(judge) {}

    Info whole() {
        Info r = alternation();
        if (i_ != p_.size()) throw Unsupported();  // a stray ")"
        return r;
    }

private:
    std::u16string_view p_;
    size_t i_ = 0;
    bool caseless_;
    // Held by reference: the judge must outlive the reader, which requiredLiterals ensures by
    // using the reader within one expression.
    const UnitJudge& judge_;

    bool atEnd() const { return i_ >= p_.size(); }
    // Past the end this gives 0 instead of throwing, so loops that wait for a closing character
    // depend on take() to stop them when it is missing.
    char16_t peek(size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : char16_t(0); }
    char16_t take() {
        if (atEnd()) throw Unsupported();
        return p_[i_++];
    }

    Info literal(uint32_t c) {
        // The byte-level look refuses a whole term that holds a line end, U+FFFD or a surrogate.
        // Returning Any for the single unit only splits the literal: "foo\nbar" still yields
        // "foo". The range test has to come before the narrowing casts, or a large value would be
        // cut down to some unrelated unit.
        if (c < 0x20 || c > 0xFFFF || c == 0xFFFD || isSurrogate(char16_t(c)) || !judge_(char16_t(c), caseless_))
            return Info::any();
        return Info::exact(Set{std::u16string(1, char16_t(c))});
    }

    Info alternation() {
        std::vector<Info> alts{sequence()};
        while (!atEnd() && peek() == u'|') {
            ++i_;
            alts.push_back(sequence());
        }
        return alternate(std::move(alts));
    }

    Info sequence() {
        std::vector<Info> items;
        // Stops in front of "|" or ")" without taking it; alternation() or group() does that. An
        // empty branch gives concat no items and so comes out as the exact empty string.
        while (!atEnd() && peek() != u'|' && peek() != u')') {
            Info a = atom();
            unsigned min = 1, max = 1;
            bool unbounded = false;
            if (!quantifier(min, max, unbounded)) {
                items.push_back(std::move(a));
                continue;
            }
            // In "colou?r" the "u" becomes {"", u}, and concat then builds {color, colour}. The
            // test of unbounded matters because "*" leaves max at 1.
            if (min == 0) {
                // Optional once: its strings or nothing; more than once says nothing.
                if (max == 1 && !unbounded && a.kind == Info::Exact) {
                    a.strs.insert(std::u16string());
                    items.push_back(std::move(a));
                } else {
                    items.push_back(Info::any());
                }
                continue;
            }
            // X{n,m} is X written n times, then something unknown.
            for (unsigned k = 0; k < std::min(min, kMaxCopies); ++k) items.push_back(a);
            // The extra Any keeps the result from counting as exact. Without it "x(ab)+y" would be
            // read as just "xaby", and a text with "xababy" would be ruled out. "(ab){5}" likewise
            // gives four copies and then Any.
            if (min > kMaxCopies || unbounded || max != min) items.push_back(Info::any());
        }
        return concat(items);
    }

    // Reads a quantifier after an item, with its lazy or possessive mark.
    bool quantifier(unsigned& min, unsigned& max, bool& unbounded) {
        if (atEnd()) return false;
        char16_t c = peek();
        if (c == u'*') {
            min = 0, unbounded = true;
        } else if (c == u'+') {
            min = 1, unbounded = true;
        } else if (c == u'?') {
            min = 0, max = 1;
        } else if (c == u'{') {
            // Only the plain {n}, {n,} and {n,m}: other braces are read
            // differently by different engine versions.
            size_t j = i_ + 1;
            // Takes at most six digits, which keeps v from overflowing; a seventh digit is then
            // neither a comma nor a brace and ends in Unsupported.
            auto number = [&](unsigned& v) {
                size_t s = j;
                v = 0;
                while (j < p_.size() && p_[j] >= u'0' && p_[j] <= u'9' && j - s < 6) v = v * 10 + (p_[j++] - u'0');
                return j > s;
            };
            if (!number(min)) throw Unsupported();
            max = min;
            if (j < p_.size() && p_[j] == u',') {
                ++j;
                if (j < p_.size() && p_[j] == u'}') unbounded = true;
                else if (!number(max)) throw Unsupported();
            }
            if (j >= p_.size() || p_[j] != u'}') throw Unsupported();
            // Rests on the closing brace, so that the shared step below passes it just as it
            // passes a one-character quantifier.
            i_ = j;
        } else {
            return false;
        }
        ++i_;
        // A lazy or possessive mark adds no new strings to what can match, so it is only stepped
        // over. Left in place, it would reach atom() as a quantifier with nothing to repeat.
        if (!atEnd() && (peek() == u'?' || peek() == u'+')) ++i_;
        return true;
    }

    Info atom() {
        char16_t c = take();
        switch (c) {
            case u'(': return group();
            case u'[': return charClass();
            case u'\\': return escape();
            case u'.':
            case u'^':
            case u'$': return Info::any();
            // Quantifiers that follow an item are taken by quantifier(), so one met here has no
            // item of its own, as the second star in "a**".
            case u'*':
            case u'+':
            case u'?':
            case u'{': throw Unsupported();
            default: break;
        }
        if (isSurrogate(c)) {
            if (c <= 0xDBFF && !atEnd() && peek() >= 0xDC00 && peek() <= 0xDFFF) ++i_;
            return Info::any();
        }
        return literal(c);
    }

    Info group() {
        bool lookaround = false;
        if (peek() == u'*') throw Unsupported();  // verbs such as (*ACCEPT)
        if (peek() == u'?') {
            ++i_;
            char16_t k = take();
            if (k == u':' || k == u'|' || k == u'>') {
            } else if (k == u'=' || k == u'!') {
                lookaround = true;
            } else if (k == u'<' && (peek() == u'=' || peek() == u'!')) {
                ++i_;
                lookaround = true;
            } else if (k == u'<' || k == u'\'' || (k == u'P' && peek() == u'<')) {
                if (k == u'P') ++i_;
                char16_t close = k == u'\'' ? u'\'' : u'>';
                while (take() != close) {}
            } else if (k == u'#') {
                while (take() != u')') {}
                return Info::any();
            } else {
                // Option letters, for the whole rest or for this group.
                --i_;
                // Letters outside this list are refused. One of them is "x", under which blanks
                // and "#" in the pattern stop being literal.
                while (!atEnd() && peek() != u')' && peek() != u':') {
                    char16_t f = take();
                    if (f != u'-' && f != u'^' && std::u16string_view(u"imnsJUr").find(f) == std::u16string_view::npos)
                        throw Unsupported();
                }
                // "(?i)" closes here and matches nothing itself, so the strings around it may
                // still join. "(?i:" goes on to read the group's content.
                if (take() == u')') return Info::empty();
            }
        }
        Info inner = alternation();
        if (take() != u')') throw Unsupported();
        // The content is read only to find the matching parenthesis. What a lookaround names lies
        // outside the matched text, and for the negative forms it must not occur there at all.
        return lookaround ? Info::any() : inner;
    }

    // A unit written as an escape; false for escapes that stand for more than one unit.
    bool escapedUnit(char16_t e, uint32_t& value, bool inClass) {
        switch (e) {
            case u'x': {
                value = 0;
                if (peek() == u'{') {
                    ++i_;
                    int digits = 0;
                    while (peek() != u'}') {
                        int h = hexValue(take());
                        if (h < 0 || ++digits > 8) throw Unsupported();
                        value = value * 16 + uint32_t(h);
                    }
                    ++i_;
                    if (!digits) throw Unsupported();
                } else {
                    // Takes up to two hex digits; with none the value stays 0, which literal()
                    // turns into Any.
                    for (int k = 0; k < 2 && hexValue(peek()) >= 0; ++k)
                        value = value * 16 + uint32_t(hexValue(take()));
                }
                return true;
            }
            case u'o': {
                if (take() != u'{') throw Unsupported();
                value = 0;
                int digits = 0;
                while (peek() != u'}') {
                    char16_t d = take();
                    if (d < u'0' || d > u'7' || ++digits > 10) throw Unsupported();
                    value = value * 8 + uint32_t(d - u'0');
                }
                ++i_;
                if (!digits) throw Unsupported();
                return true;
            }
            case u'a': value = 7; return true;
            case u'e': value = 27; return true;
            case u'f': value = 12; return true;
            case u'n': value = 10; return true;
            case u'r': value = 13; return true;
            case u't': value = 9; return true;
            case u'b':
                if (!inClass) return false;
                value = 8;
                return true;
            case u'c': take(), value = 0; return true;  // a control unit
            default: break;
        }
        // Letters and digits left over here, as in "\1", have meanings of their own and are not
        // literals, so both callers throw. Escaped punctuation stands for itself.
        if (isAsciiAlnum(e)) return false;
        if (isSurrogate(e)) {
            if (e <= 0xDBFF && !atEnd() && peek() >= 0xDC00 && peek() <= 0xDFFF) ++i_;
            value = 0x10000;  // beyond one unit: never a literal
            return true;
        }
        value = e;
        return true;
    }

    // Escapes for sets of units (\d, \p{..}) and assertions: their extent is read, their meaning not used.
    bool skipClassEscape(char16_t e, bool inClass) {
        if (std::u16string_view(u"dDwWsShHvV").find(e) != std::u16string_view::npos) return true;
        if (e == u'p' || e == u'P') {
            if (peek() == u'{') {
                while (take() != u'}') {}
            } else {
                take();
            }
            return true;
        }
        // Inside a class the assertions and sequences below do not apply; "\b", for one, must get
        // through to escapedUnit as a backspace.
        if (inClass) return false;
        if (e == u'N' && peek() == u'{') throw Unsupported();
        return std::u16string_view(u"RNXCbBAZzGK").find(e) != std::u16string_view::npos;
    }

    Info escape() {
        char16_t e = take();
        if (e == u'Q') {
            std::vector<Info> items;
            while (!atEnd() && !(peek() == u'\\' && peek(1) == u'E')) {
                char16_t q = take();
                if (isSurrogate(q)) {
                    items.push_back(Info::any());
                    continue;
                }
                items.push_back(literal(q));
            }
            if (!atEnd()) i_ += 2;
            return concat(items);
        }
        if (e == u'E') return Info::empty();
        // Has to run before escapedUnit, which rejects letters such as "d": "\d" would then cost
        // the whole pattern instead of this one item.
        if (skipClassEscape(e, false)) return Info::any();
        uint32_t value = 0;
        if (!escapedUnit(e, value, false)) throw Unsupported();  // back-references and the like
        return literal(value);
    }

    Info charClass() {
        bool negated = false, opaque = false;
        if (peek() == u'^') {
            negated = true;
            ++i_;
        }
        std::set<uint32_t> members;
        // One member: a unit, or an escape for a set (then no range may follow).
        auto member = [&](uint32_t& value) -> bool {
            char16_t c = take();
            if (c == u'[') {
                char16_t k = peek();
                if (k == u':' || k == u'.' || k == u'=') {
                    // For "[:alpha:]" the position is on the first colon, so the search for ":]"
                    // begins one unit later. The set's name is not interpreted; returning false
                    // makes the class opaque.
                    size_t end = p_.find(std::u16string{k, u']'}, i_ + 1);
                    if (end == std::u16string_view::npos) throw Unsupported();
                    i_ = end + 2;
                    return false;
                }
                value = c;
                return true;
            }
            if (c == u'\\') {
                char16_t e = take();
                if (e == u'Q' || e == u'E') throw Unsupported();
                if (skipClassEscape(e, true)) return false;
                if (!escapedUnit(e, value, true)) throw Unsupported();
                return true;
            }
            if (isSurrogate(c)) {
                if (c <= 0xDBFF && !atEnd() && peek() >= 0xDC00 && peek() <= 0xDFFF) ++i_;
                // Stands for any character beyond one unit. literal() answers Any to it, and so
                // the whole class becomes Any.
                value = 0x10000;
                return true;
            }
            value = c;
            return true;
        };
        bool first = true;
        for (;;) {
            if (atEnd()) throw Unsupported();
            // A "]" in first place, also after "^", is a member and does not close the class:
            // "[]a]" holds "]" and "a".
            if (peek() == u']' && !first) {
                ++i_;
                break;
            }
            first = false;
            uint32_t lo = 0;
            if (!member(lo)) {
                opaque = true;
                // A hyphen after a set is accepted only as the last member, as in "[\d-]", where
                // the next round reads it as a plain unit.
                if (peek() == u'-' && peek(1) != u']') throw Unsupported();
                continue;
            }
            if (peek() == u'-' && peek(1) != u']' && i_ + 1 < p_.size()) {
                ++i_;
                uint32_t hi = 0;
                if (!member(hi) || hi < lo) throw Unsupported();
                // Wide ranges are not written out, but reading goes on, because the end of the
                // class must still be found.
                if (hi - lo >= kMaxSet) {
                    opaque = true;
                    continue;
                }
                for (uint32_t v = lo; v <= hi; ++v) members.insert(v);
                continue;
            }
            members.insert(lo);
        }
        if (negated || opaque || members.empty() || members.size() > kMaxSet) return Info::any();
        Set strs;
        for (uint32_t m : members) {
            Info one = literal(m);
            // One member that cannot be searched for spoils the class: a text matching through it
            // need not hold any of the others.
            if (one.kind != Info::Exact) return Info::any();
            strs.insert(*one.strs.begin());
        }
        return Info::exact(std::move(strs));
    }
};

// An inline (?i) anywhere makes the whole pattern count as ignoring case: a
// wider reading than the engine's, so nothing that matches is ruled out.
bool mentionsCaseless(std::u16string_view p) {
    // Escapes are not looked at, so "\(?id" also counts as ignoring case, and so does "(?-i)".
    // Both only widen the search.
    for (size_t at = p.find(u"(?"); at != std::u16string_view::npos; at = p.find(u"(?", at + 1)) {
        for (size_t j = at + 2; j < p.size(); ++j) {
            char16_t f = p[j];
            if (f == u'i') return true;
            if (!((f >= u'a' && f <= u'z') || (f >= u'A' && f <= u'Z') || f == u'-' || f == u'^')) break;
        }
    }
    return false;
}

}  // namespace

std::optional<RequiredLiterals> requiredLiterals(std::u16string_view pattern, bool caseSensitive,
                                                 const UnitJudge& judge) {
    RequiredLiterals out;
    // Settled before reading, since the judge's answer for each unit depends on it.
    out.caseless = !caseSensitive || mentionsCaseless(pattern);
    try {
        Info top = PatternReader(pattern, out.caseless, judge).whole();
        if (top.kind == Info::Any || top.strs.empty() || hasEmpty(top.strs) || top.strs.size() > kMaxAnyOf)
            return std::nullopt;
        // A member holding another member adds nothing: the other is found wherever it is.
        std::vector<std::u16string> keys;
        // Keys follow the order of the set, so index k below belongs to the member s. They serve
        // only for comparing; the strings handed out keep their spelling from the pattern.
        for (const auto& s : top.strs) keys.push_back(out.caseless ? upcaseText(s) : s);
        size_t k = 0;
        for (const auto& s : top.strs) {
            bool redundant = false;
            // For "foo|foobar" only "foo" is kept. Of members with equal keys, such as "Foo" and
            // "foo" when ignoring case, the j < k test drops the later ones and keeps the first;
            // without it each would remove the other.
            for (size_t j = 0; j < keys.size() && !redundant; ++j)
                if (j != k && keys[k].find(keys[j]) != std::u16string::npos && (keys[k] != keys[j] || j < k))
                    redundant = true;
            if (!redundant) out.anyOf.push_back(s);
            ++k;
        }
    } catch (const Unsupported&) {
        return std::nullopt;
    }
    return out;
}

}  // namespace trawlet
