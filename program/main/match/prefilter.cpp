#include "main/match/prefilter.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "extract/FindText.h"
#include "extract/document_types.h"
#include "platform/platform.h"
#include "main/match/term_set.h"
#include "main/text/text_util.h"

namespace trawlet {

namespace {
using Probe = PlainTermPrefilter::Probe;

// How common a byte is in the texts searched (lower: rarer): the needle is
// looked for by its rarest byte, which the C library finds many bytes at a time.
int byteRank(unsigned char b) {
    static const char kLetters[] = "etaoinsrhldcumfpgwybvkxjqz";  // most common first
    if (b >= 'a' && b <= 'z') return 200 - 6 * int(std::strchr(kLetters, b) - kLetters);
    if (b >= 'A' && b <= 'Z') return 60 - int(std::strchr(kLetters, b - 'A' + 'a') - kLetters);
    if (b == ' ' || b == '\n' || b == '\r' || b == '\t') return 255;
    if (b >= '0' && b <= '9') return 120;
    if (b >= 0x80 && b <= 0xBF) return 180;  // UTF-8 continuation bytes, GBK trail bytes
    if (b >= 0xE4 && b <= 0xE9) return 170;  // UTF-8 lead bytes of Chinese characters
    if (b >= 0xB0 && b <= 0xF7) return 160;  // GBK lead bytes of Chinese characters
    if (b < 0x20) return 0;
    return 50;
}

size_t rarestAt(const std::string& needle) {
    size_t at = 0;
    for (size_t i = 1; i < needle.size(); ++i)
        if (byteRank(static_cast<unsigned char>(needle[i])) < byteRank(static_cast<unsigned char>(needle[at]))) at = i;
    return at;
}

// The needle's rarest byte and its next rarest, at two offsets (one for a single byte).
Probe probeFor(const std::string& needle) {
    Probe p;
    p.a = p.b = rarestAt(needle);
    for (size_t i = 0; i < needle.size(); ++i)
        if (i != p.a && (p.b == p.a || byteRank(static_cast<unsigned char>(needle[i])) <
                                           byteRank(static_cast<unsigned char>(needle[p.b]))))
            p.b = i;
    return p;
}

char foldByte(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The first of two byte values, sixteen bytes a step where the processor allows.
const char* findEither(const char* p, const char* end, char a, char b) {
#if defined(__SSE2__)
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    for (; end - p >= 16; p += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int hit = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb)));
        if (hit) return p + __builtin_ctz(unsigned(hit));
    }
#endif
    for (; p < end; ++p)
        if (*p == a || *p == b) return p;
    return nullptr;
}

// Start positions where both probe bytes of a needle sit at their offsets, a
// block of starts at a time. With letters in either case, a probe that is a
// letter is compared with 0x20 set (the needle is folded already).
struct PairScan {
    const char* h;
    size_t starts;  // candidate start positions: 0 .. starts-1
    size_t a, b;
    char ca, cb, ma, mb;
    bool probesAt(size_t s) const { return char(h[s + a] | ma) == ca && char(h[s + b] | mb) == cb; }
};

#if defined(__SSE2__)
template <bool Fold, class Same>
bool scan16(const PairScan& p, size_t& s, Same same) {
    const __m128i va = _mm_set1_epi8(p.ca), vb = _mm_set1_epi8(p.cb);
    const __m128i oa = _mm_set1_epi8(p.ma), ob = _mm_set1_epi8(p.mb);
    for (; s + 16 <= p.starts; s += 16) {
        __m128i xa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.h + s + p.a));
        __m128i xb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p.h + s + p.b));
        if (Fold) xa = _mm_or_si128(xa, oa), xb = _mm_or_si128(xb, ob);
        auto hit = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(xa, va), _mm_cmpeq_epi8(xb, vb))));
        for (; hit; hit &= hit - 1)
            if (same(p.h + s + unsigned(__builtin_ctz(hit)))) return true;
    }
    return false;
}

template <bool Fold, class Same>
__attribute__((target("avx2"))) bool scan32(const PairScan& p, size_t& s, Same same) {
    const __m256i va = _mm256_set1_epi8(p.ca), vb = _mm256_set1_epi8(p.cb);
    const __m256i oa = _mm256_set1_epi8(p.ma), ob = _mm256_set1_epi8(p.mb);
    for (; s + 32 <= p.starts; s += 32) {
        __m256i xa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.h + s + p.a));
        __m256i xb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p.h + s + p.b));
        if (Fold) xa = _mm256_or_si256(xa, oa), xb = _mm256_or_si256(xb, ob);
        auto hit =
            unsigned(_mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(xa, va), _mm256_cmpeq_epi8(xb, vb))));
        for (; hit; hit &= hit - 1)
            if (same(p.h + s + unsigned(__builtin_ctz(hit)))) return true;
    }
    return false;
}

bool hasAvx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

// While the rarest byte is rare in the text, the C library finds it fastest.
// Once it turns up more often than every few hundred bytes (a "z" in every
// "lazy"), both probes are looked for together, which rarely meet at the
// right distance.
template <bool Fold>
bool containsBytesAs(std::string_view hay, const std::string& needle, Probe probe) {
    const size_t n = hay.size(), m = needle.size();
    if (m == 0 || m > n) return m == 0;
    const char ca = needle[probe.a], cb = needle[probe.b];
    auto letter = [](char c) { return char(Fold && c >= 'a' && c <= 'z' ? 0x20 : 0); };
    const PairScan p{hay.data(), n - m + 1, probe.a, probe.b, ca, cb, letter(ca), letter(cb)};
    auto same = [&](const char* s) {
        if (!Fold) return std::memcmp(s, needle.data(), m) == 0;
        for (size_t i = 0; i < m; ++i)
            if (foldByte(s[i]) != needle[i]) return false;
        return true;
    };
    const char other = p.ma ? char(ca - 0x20) : ca;
    size_t s = 0;
    for (size_t stops = 0; s < p.starts; ++s, ++stops) {
        if (stops >= 8 && s < stops * 512) break;
        const char* from = p.h + s + p.a;
        const char* end = p.h + p.starts + p.a;
        const char* at = other == ca ? static_cast<const char*>(std::memchr(from, ca, size_t(end - from)))
                                     : findEither(from, end, ca, other);
        if (!at) return false;
        s = size_t(at - p.h) - p.a;
        if (p.probesAt(s) && same(p.h + s)) return true;
    }
#if defined(__SSE2__)
    if (hasAvx2() ? scan32<Fold>(p, s, same) : scan16<Fold>(p, s, same)) return true;
#endif
    for (; s < p.starts; ++s)
        if (p.probesAt(s) && same(p.h + s)) return true;
    return false;
}

bool containsBytes(std::string_view hay, const std::string& needle, Probe probe) {
    return containsBytesAs<false>(hay, needle, probe);
}

// The same with ASCII letters in either case; the needle is already folded.
bool containsBytesFolded(std::string_view hay, const std::string& needle, Probe probe) {
    return containsBytesAs<true>(hay, needle, probe);
}

// ASCII capitals to small letters, eight bytes a step; other bytes are kept.
void lowerAscii(char* p, size_t n) {
    size_t i = 0;
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        const uint64_t low7 = w & ~kHigh;
        const uint64_t atLeastA = low7 + kOnes * (0x80 - 'A');
        const uint64_t aboveZ = low7 + kOnes * (0x7F - 'Z');
        const uint64_t upper = atLeastA & ~aboveZ & ~w & kHigh;
        w |= upper >> 2;
        std::memcpy(p + i, &w, 8);
    }
    for (; i < n; ++i)
        if (p[i] >= 'A' && p[i] <= 'Z') p[i] = char(p[i] - 'A' + 'a');
}
void lowerAscii(std::string& s) { lowerAscii(s.data(), s.size()); }

// The whole file into this thread's buffer, kept between files: no size query,
// no zeroing, and one read for a file that fits; once the size it had when
// opened is in, a short read is its end without asking again. With the size the
// walk saw, the file is not asked what it is either: it is read once, up to one
// byte past that size, and a file that has grown since is left to the full read.
bool readIntoBuffer(const std::u16string& fileName, std::string& buf, size_t& len, int64_t walkSize) {
    platform::File f;
    if (walkSize >= 0 ? !f.openKnownFile(fileName) : !f.open(fileName)) return false;
    const int64_t known = walkSize >= 0 ? walkSize : f.sizeAtOpen();
    // Room for the whole file and a little more, so that its end is seen at once;
    // five workers' buffers stay small where the files are.
    if (known >= 0 && buf.size() < size_t(known) + 4096) buf.resize(std::max<size_t>(size_t(known) + 4096, 64 * 1024));
    len = 0;
    while (walkSize >= 0) {
        const int64_t want = walkSize + 1 - int64_t(len);
        const int64_t got = f.readSome(buf.data() + len, want);
        if (got < 0) return false;
        len += size_t(got);
        if (int64_t(len) > walkSize) return false;  // grown since the walk
        if (got == 0 || (got < want && int64_t(len) == walkSize)) return true;
    }
    for (;;) {
        if (buf.size() - len < 4096) buf.resize(std::max<size_t>(2 * buf.size(), 64 * 1024));
        const int64_t want = int64_t(buf.size() - len);
        const int64_t got = f.readSome(buf.data() + len, want);
        if (got < 0) return false;
        len += size_t(got);
        if (got == 0 || (got < want && known >= 0 && int64_t(len) >= known)) return true;
    }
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

// Ignoring case, a term's letters without an ASCII form are looked for in each of
// their forms; so many spellings cost a pass over the file each. The look takes
// the longest run of the term with at most this many spellings (any match holds
// one of them).
constexpr size_t kMaxSpellings = 4;

// slots[i]: the forms of term unit i when it has no ASCII form, else empty.
bool spellingWindow(std::u16string_view term, const std::vector<std::u16string_view>& slots, size_t& from, size_t& to) {
    size_t bestBytes = 0;
    for (size_t a = 0; a < term.size(); ++a) {
        size_t count = 1, bytes = 0;
        for (size_t b = a; b < term.size(); ++b) {
            const size_t n = slots[b].empty() ? 1 : slots[b].size();
            if (count * n > kMaxSpellings) break;
            count *= n;
            bytes += term[b] < 0x80 ? 1 : term[b] < 0x800 ? 2 : 3;
            if (bytes > bestBytes) {
                bestBytes = bytes;
                from = a;
                to = b + 1;
            }
        }
    }
    return bestBytes > 0;
}

// Every spelling of a run: each unit with a list of forms takes each of them in turn.
std::vector<std::u16string> spellings(const std::u16string& run, const std::vector<std::u16string_view>& slots) {
    std::vector<std::u16string> out{run};
    for (size_t i = 0; i < run.size(); ++i) {
        if (slots[i].empty()) continue;
        std::vector<std::u16string> next;
        for (const auto& s : out)
            for (char16_t u : slots[i]) {
                next.push_back(s);
                next.back()[i] = u;
            }
        out = std::move(next);
    }
    return out;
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
        std::vector<std::u16string> forms{t};
        if (!caseSensitive) {
            // Ignoring case, a text unit matches a term unit when both upper-case alike.
            // The bytes are compared with ASCII letters folded: a letter that has an ASCII
            // form is looked for as that (the file is then also looked at for the other
            // units upper-casing like it, such as U+017F for "s"). A letter without one
            // (ö / Ö, п / П) may stand in the text in any of its forms: the look is for
            // every spelling of the part of the term whose spellings are few.
            std::vector<std::u16string_view> slots;  // the units each term unit may be in the text
            std::u16string asciiForm = t;
            for (size_t i = 0; i < t.size(); ++i) {
                const std::u16string_view group = caseGroups().of(upcaseChar(t[i]));
                char16_t asciiMember = 0;
                for (char16_t u : group)
                    if (isAscii(u)) asciiMember = u;
                if (asciiMember) asciiForm[i] = asciiMember;
                slots.push_back(asciiMember ? std::u16string_view() : group);
            }
            size_t from = 0, to = 0;
            if (!spellingWindow(t, slots, from, to)) return;
            forms = spellings(asciiForm.substr(from, to - from), {slots.begin() + from, slots.begin() + to});
            for (size_t i = from; i < to; ++i) {
                const char16_t a = asciiForm[i];
                if (!slots[i].empty() || !triggered.insert(a).second) continue;
                for (char16_t o : caseGroups().of(upcaseChar(a))) {
                    if (isAscii(o)) continue;
                    std::u16string one(1, o);
                    addOnce(triggers_, seenTriggers, platform::toUtf8(one));
                    std::string legacy;
                    if (platform::encodeCodePage(one, legacyCodePage, legacy) && !legacy.empty())
                        addOnce(triggers_, seenTriggers, std::move(legacy));
                }
            }
        }
        for (const auto& form : forms) {
            std::string utf8 = platform::toUtf8(form);
            std::string legacy;
            // A term the code page cannot encode cannot come out of decoding with it.
            const bool withLegacy =
                platform::encodeCodePage(form, legacyCodePage, legacy) && !legacy.empty() && legacy != utf8;
            if (foldAscii_) {
                lowerAscii(utf8);
                lowerAscii(legacy);
            }
            addOnce(needles_, seenNeedles, std::move(utf8));
            if (withLegacy) addOnce(needles_, seenNeedles, std::move(legacy));
        }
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
    for (const auto& n : needles_) needleRare_.push_back(probeFor(n));
    for (const auto& n : triggers_) triggerRare_.push_back(probeFor(n));
    // One pass per needle is fastest for a few terms, also when each comes in a few
    // spellings (the set's pair table is half a megabyte, touched at every byte).
    if (terms.size() >= 8 || needles_.size() + triggers_.size() >= 32) {
        std::vector<std::string> all = needles_;
        all.insert(all.end(), triggers_.begin(), triggers_.end());
        many_ = std::make_shared<const TermSet<char>>(std::move(all));
    }
    usable_ = true;
}

bool PlainTermPrefilter::cannotMatch(const std::u16string& fileName, int64_t knownSize) const {
    if (!usable_) return false;
    thread_local std::string buffer;
    size_t size = 0;
    bool read = readIntoBuffer(fileName, buffer, size, knownSize);
    struct Trim {  // one large file does not keep its memory for the rest of the run
        std::string& b;
        ~Trim() {
            if (b.size() > (size_t(4) << 20)) std::string().swap(b);
        }
    } trim{buffer};
    if (!read) return false;
    std::string_view b(buffer.data(), size);
    // Marked or UTF-16 texts, and texts that could decode to nothing, take the normal path.
    if (b.size() <= 3) return false;
    auto u0 = static_cast<unsigned char>(b[0]), u1 = static_cast<unsigned char>(b[1]);
    if ((u0 == 0xEF && u1 == 0xBB) || (u0 == 0xFE && u1 == 0xFF) || (u0 == 0xFF && u1 == 0xFE)) return false;
    if (std::memchr(b.data(), 0, b.size()) || unmarkedUtf16(b.data(), b.size(), b.size())) return false;
    // Folding letters byte by byte (trail bytes of legacy pairs too, in the needles
    // alike) keeps every real occurrence findable.
    if (many_) {
        if (foldAscii_) lowerAscii(buffer.data(), size);
        return !many_->foundIn(b);
    }
    auto contains = foldAscii_ ? &containsBytesFolded : &containsBytes;
    for (size_t i = 0; i < triggers_.size(); ++i)
        if (contains(b, triggers_[i], triggerRare_[i])) return false;
    for (size_t i = 0; i < needles_.size(); ++i)
        if (contains(b, needles_[i], needleRare_[i])) return false;
    return true;
}

bool PlainTermPrefilter::cannotMatchText(std::string_view utf8) const {
    if (!usable_) return false;
    if (many_) {
        if (!foldAscii_) return !many_->foundIn(utf8);
        thread_local std::string folded;  // the caller still needs the text as it is
        folded.assign(utf8);
        lowerAscii(folded);
        const bool none = !many_->foundIn(folded);
        if (folded.capacity() > (size_t(4) << 20)) std::string().swap(folded);
        return none;
    }
    auto contains = foldAscii_ ? &containsBytesFolded : &containsBytes;
    for (size_t i = 0; i < triggers_.size(); ++i)
        if (contains(utf8, triggers_[i], triggerRare_[i])) return false;
    for (size_t i = 0; i < needles_.size(); ++i)
        if (contains(utf8, needles_[i], needleRare_[i])) return false;
    return true;
}

bool PlainTermPrefilter::cannotMatchPairs(const textcache::BytePairs& pairs) const {
    if (!usable_) return false;
    for (const auto& t : triggers_)
        if (pairs.mayHold(t)) return false;
    for (const auto& n : needles_)
        if (pairs.mayHold(n)) return false;
    return true;
}

bool isPlainTextPath(const std::u16string& fileName) { return readerFor(fileName) == Reader::PlainText; }

}  // namespace trawlet
