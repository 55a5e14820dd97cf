#include "main/match/prefilter.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

#include "extract/document_types.h"
#include "platform/platform.h"
#include "main/match/term_set.h"
#include "main/text/text_util.h"

namespace trawlet {

namespace {
bool containsBytes(const std::string& hay, const std::string& needle) {
#ifdef __GLIBC__
    return memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
#else
    return std::string_view(hay).find(needle) != std::string_view::npos;
#endif
}

void lowerAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

bool isAscii(char16_t c) { return c < 0x80; }

// Every UTF-16 unit (surrogates left out) grouped by its upper case, in
// ascending order within a group: built once, so that a term costs what its
// letters' groups hold rather than a pass over all units per letter.
struct CaseGroups {
    std::vector<uint32_t> start = std::vector<uint32_t>(0x10001, 0);
    std::vector<char16_t> units;
    CaseGroups() {
        for (uint32_t u = 0; u < 0x10000; ++u)
            if (u < 0xD800 || u > 0xDFFF) ++start[upcaseChar(char16_t(u)) + 1];
        for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
        units.resize(start.back());
        std::vector<uint32_t> next(start.begin(), start.end() - 1);
        for (uint32_t u = 0; u < 0x10000; ++u)
            if (u < 0xD800 || u > 0xDFFF) units[next[upcaseChar(char16_t(u))]++] = char16_t(u);
    }
    std::u16string_view of(char16_t up) const { return {units.data() + start[up], start[up + 1] - start[up]}; }
};

const CaseGroups& caseGroups() {
    static const CaseGroups g;
    return g;
}

void addOnce(std::vector<std::string>& list, std::unordered_set<std::string>& seen, std::string s) {
    if (seen.insert(s).second) list.push_back(std::move(s));
}
}  // namespace

PlainTermPrefilter::PlainTermPrefilter(const std::vector<std::u16string>& terms, int legacyCodePage, bool caseSensitive)
    : foldAscii_(!caseSensitive) {
    // Many terms share their letters and their forms: each byte string is looked for once.
    std::unordered_set<std::string> seenNeedles, seenTriggers;
    std::unordered_set<char16_t> triggered;
    for (const auto& t : terms) {
        if (t.empty()) continue;  // never matches
        // Line ends are rewritten by decoding and U+FFFD can come from any bad
        // byte: such terms cannot be judged on raw bytes.
        if (t.find_first_of(u"\r\n\uFFFD") != std::u16string::npos) return;
        for (char16_t c : t)
            if (c >= 0xD800 && c <= 0xDFFF) return;
        std::u16string form = t;
        if (!caseSensitive) {
            // Ignoring case, a text unit matches a term unit when both upper-case alike.
            // The bytes can be compared with ASCII letters folded; a term unit that other
            // units also upper-case to must be ASCII (the file is then looked at for those
            // others, such as U+017F for "s") or the term cannot be judged (é / É).
            for (char16_t& c : form) {
                const std::u16string_view group = caseGroups().of(upcaseChar(c));
                char16_t asciiMember = 0;
                size_t others = 0;  // non-ASCII units upper-casing like c
                for (char16_t u : group) {
                    if (isAscii(u)) asciiMember = u;
                    else ++others;
                }
                if (!asciiMember) {
                    if (others != 1) return;  // c alone is what the bytes must hold
                    continue;
                }
                c = asciiMember;
                if (!triggered.insert(asciiMember).second) continue;
                for (char16_t o : group) {
                    if (isAscii(o)) continue;
                    std::u16string one(1, o);
                    addOnce(triggers_, seenTriggers, platform::toUtf8(one));
                    std::string legacy;
                    if (platform::encodeCodePage(one, legacyCodePage, legacy) && !legacy.empty())
                        addOnce(triggers_, seenTriggers, std::move(legacy));
                }
            }
        }
        std::string utf8 = platform::toUtf8(form);
        std::string legacy;
        // A term the code page cannot encode cannot come out of decoding with it.
        const bool withLegacy = platform::encodeCodePage(form, legacyCodePage, legacy) && !legacy.empty() && legacy != utf8;
        if (foldAscii_) {
            lowerAscii(utf8);
            lowerAscii(legacy);
        }
        addOnce(needles_, seenNeedles, std::move(utf8));
        if (withLegacy) addOnce(needles_, seenNeedles, std::move(legacy));
    }
    if (foldAscii_) {
        // Folded after the fact; two that fold alike need one look.
        std::vector<std::string> folded;
        std::unordered_set<std::string> seen;
        for (auto& n : triggers_) {
            lowerAscii(n);
            addOnce(folded, seen, std::move(n));
        }
        triggers_ = std::move(folded);
    }
    if (needles_.size() + triggers_.size() >= 8) {
        std::vector<std::string> all = needles_;
        all.insert(all.end(), triggers_.begin(), triggers_.end());
        many_ = std::make_shared<const TermSet<char>>(std::move(all));
    }
    usable_ = true;
}

bool PlainTermPrefilter::cannotMatch(const std::u16string& fileName) const {
    if (!usable_) return false;
    std::string b;
    if (!platform::readWholeFile(fileName, b)) return false;
    // Marked or UTF-16 texts, and texts that could decode to nothing, take the normal path.
    if (b.size() <= 3) return false;
    auto u0 = static_cast<unsigned char>(b[0]), u1 = static_cast<unsigned char>(b[1]);
    if ((u0 == 0xEF && u1 == 0xBB) || (u0 == 0xFE && u1 == 0xFF) || (u0 == 0xFF && u1 == 0xFE)) return false;
    if (std::memchr(b.data(), 0, b.size())) return false;
    // Folding letters byte by byte (trail bytes of legacy pairs too, in the needles
    // alike) keeps every real occurrence findable.
    if (foldAscii_) lowerAscii(b);
    if (many_) return !many_->foundIn(b);
    for (const auto& n : triggers_)
        if (containsBytes(b, n)) return false;
    for (const auto& n : needles_)
        if (containsBytes(b, n)) return false;
    return true;
}

bool isPlainTextPath(const std::u16string& fileName) { return readerFor(fileName) == Reader::PlainText; }

}  // namespace trawlet
