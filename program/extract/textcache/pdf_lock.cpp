/*
 * Tells whether an encrypted PDF opens with the empty password, without loading a PDF engine.
 * pdfLock reads the file and hands its bytes to pdfLockOf, which finds the newest trailer through
 * the cross-reference tables, parses the encryption dictionary, derives the key with MD5 and
 * compares the user entry it computes with the stored one. Equal entries mean Open and different
 * ones Locked. A structure or scheme the code does not follow ends in Unknown, so a new early exit
 * should give Unknown too.
 */
#include "extract/textcache/pdf_lock.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "extract/textcache/encrypted.h"
#include "platform/platform.h"

namespace trawlet::textcache {

// ---------------- MD5 and RC4 ----------------

namespace {

// A running MD5: update takes the data in pieces of any size and finish closes it. An object
// serves for one sum, because finish feeds its padding through the same state. Between calls used
// stays below 64, as a full block is compressed at once.
struct Md5 {
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    unsigned char block[64];
    size_t used = 0;
    uint64_t bytes = 0;

    static const uint32_t* sines() {
        static const auto table = [] {
            std::vector<uint32_t> t(64);
            // Entry i is the whole part of |sin(i + 1)| times 2^32, as MD5 defines it: sin(1) is
            // about 0.84147, which gives 0xD76AA478 for the first.
            for (int i = 0; i < 64; ++i)
                t[size_t(i)] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
            return t;
        }();
        return table.data();
    }
    static uint32_t rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

    void compress(const unsigned char* p) {
        static const int shift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
        const uint32_t* k = sines();
        uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                   uint32_t(p[4 * i + 3]) << 24;
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            switch (i / 16) {
                case 0: f = (b & c) | (~b & d), g = i; break;
                case 1: f = (d & b) | (~d & c), g = (5 * i + 1) % 16; break;
                case 2: f = b ^ c ^ d, g = (3 * i + 5) % 16; break;
                default: f = c ^ (b | ~d), g = (7 * i) % 16; break;
            }
            // The four words move round by one place in each step and only b gets a new value, so
            // d must be saved before it is overwritten.
            const uint32_t t = d;
            d = c;
            c = b;
            b = b + rotl(a + f + k[i] + m[g], shift[i / 16][i % 4]);
            a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d;
    }
    void update(const void* data, size_t n) {
        auto p = static_cast<const unsigned char*>(data);
        bytes += n;
        while (n > 0) {
            const size_t take = std::min(n, size_t(64) - used);
            std::memcpy(block + used, p, take);
            used += take, p += take, n -= take;
            if (used == 64) compress(block), used = 0;
        }
    }
    void finish(unsigned char out[16]) {
        // The length is taken before the padding goes in, since update counts the padding bytes as
        // well.
        const uint64_t bits = bytes * 8;
        const unsigned char one = 0x80, zero = 0;
        // The padding is 0x80 and then zeros until 8 bytes of a block are left for the length.
        // With 60 bytes in the block, 0x80 and three zeros fill it, and 56 more zeros start the
        // next one.
        update(&one, 1);
        while (used != 56) update(&zero, 1);
        unsigned char len[8];
        for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (8 * i));
        update(len, 8);
        for (int i = 0; i < 16; ++i) out[i] = static_cast<unsigned char>(h[i / 4] >> (8 * (i % 4)));
    }
};

// RC4 over bytes in place (encrypting and decrypting are the same).
void rc4(const unsigned char* key, size_t n, unsigned char* data, size_t len) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    // The key repeats over the 256 steps, so n must not be zero; pdfLockOf passes 5 to 16.
    for (size_t i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % n]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (size_t k = 0, i = 0, j = 0; k < len; ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[k] ^= s[(s[i] + s[j]) & 0xFF];
    }
}

const unsigned char kPadding[32] = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                                    0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                                    0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// ---------------- the few PDF objects needed ----------------

struct Obj {
    // num serves several kinds: the value of a Number, 1 or 0 for a Bool, the object number for a
    // Ref. A null in the file stays None.
    enum Kind { None, Number, Name, String, Array, Dict, Ref, Bool } kind = None;
    double num = 0;
    int gen = 0;      // of a reference
    std::string str;  // name (without the slash) or string bytes
    std::vector<Obj> items;
    std::map<std::string, Obj> dict;
    const Obj* get(const char* key) const {
        auto it = dict.find(key);
        return it == dict.end() ? nullptr : &it->second;
    }
};

bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
bool isDelim(char c) { return std::strchr("()<>[]{}/%", c) != nullptr; }

// A cursor over text it does not own, so the text must outlive it. word, integer and object each
// skip blanks and % comments first. word and integer step over a token only when it matches, which
// lets a caller try one form after another; object may stop midway when it fails.
class Parser {
public:
    Parser(std::string_view s, size_t at) : s_(s), p_(at) {}
    size_t at() const { return p_; }
    void skip() {
        while (p_ < s_.size()) {
            if (isSpace(s_[p_])) ++p_;
            else if (s_[p_] == '%')
                while (p_ < s_.size() && s_[p_] != '\n' && s_[p_] != '\r') ++p_;
            else break;
        }
    }
    bool word(const char* w) {
        skip();
        const size_t n = std::strlen(w);
        // The token must end here too: "trailer<<" matches "trailer" because < is a delimiter,
        // while "Rx" does not match "R".
        if (s_.substr(p_, n) != w || (p_ + n < s_.size() && !isSpace(s_[p_ + n]) && !isDelim(s_[p_ + n]))) return false;
        p_ += n;
        return true;
    }
    bool integer(long long& v) {
        skip();
        size_t q = p_;
        bool neg = q < s_.size() && (s_[q] == '-' || s_[q] == '+') && s_[q++] == '-';
        if (q >= s_.size() || s_[q] < '0' || s_[q] > '9') return false;
        v = 0;
        // The bound on v stops the loop before a long run of digits can overflow. The next digit
        // is then neither blank nor delimiter, so the number is refused below, as "12.5" is at its
        // point.
        for (; q < s_.size() && s_[q] >= '0' && s_[q] <= '9' && v < (1LL << 50); ++q) v = v * 10 + (s_[q] - '0');
        if (q < s_.size() && !isSpace(s_[q]) && !isDelim(s_[q])) return false;
        p_ = q;
        if (neg) v = -v;
        return true;
    }
    // Expects an empty o, because names, strings and array items are appended to it. The depth
    // limit keeps deeply nested brackets from exhausting the stack.
    bool object(Obj& o, int depth = 0) {
        skip();
        if (p_ >= s_.size() || depth > 16) return false;
        const char c = s_[p_];
        if (c == '/') {
            o.kind = Obj::Name;
            for (++p_; p_ < s_.size() && !isSpace(s_[p_]) && !isDelim(s_[p_]); ++p_) o.str += s_[p_];
            return true;
        }
        if (c == '(') return literal(o);
        if (s_.substr(p_, 2) == "<<") {
            p_ += 2;
            o.kind = Obj::Dict;
            for (;;) {
                skip();
                if (s_.substr(p_, 2) == ">>") {
                    p_ += 2;
                    return true;
                }
                Obj key, value;
                if (!object(key, depth + 1) || key.kind != Obj::Name || !object(value, depth + 1)) return false;
                o.dict[key.str] = std::move(value);
            }
        }
        if (c == '<') return hex(o);
        if (c == '[') {
            ++p_;
            o.kind = Obj::Array;
            for (;;) {
                skip();
                if (p_ < s_.size() && s_[p_] == ']') {
                    ++p_;
                    return true;
                }
                Obj item;
                if (!object(item, depth + 1)) return false;
                o.items.push_back(std::move(item));
            }
        }
        if (word("true") || word("false")) {
            o.kind = Obj::Bool;
            o.num = s_[p_ - 1] == 'e' && s_[p_ - 2] == 'u';  // "true", not "false"
            return true;
        }
        if (word("null")) return true;
        long long n;
        const size_t start = p_;
        if (integer(n)) {
            // Two integers without an R are two separate objects. "12 0 R" becomes one reference,
            // but in "[12 0]" the cursor returns to just after 12 and the 0 is read as the next
            // item.
            const size_t back = p_;
            long long g;
            if (n >= 0 && integer(g) && g >= 0 && word("R")) {  // "N G R"
                o.kind = Obj::Ref, o.num = double(n), o.gen = int(g);
                return true;
            }
            p_ = back;
            o.kind = Obj::Number, o.num = double(n);
            return true;
        }
        // A real number: its value is never needed here, only to step over it.
        p_ = start;
        size_t q = p_;
        while (q < s_.size() && (std::strchr("+-.", s_[q]) || (s_[q] >= '0' && s_[q] <= '9'))) ++q;
        if (q == p_) return false;
        // A half passes for no whole number, so a real given for V, R, P or Length fails the
        // checks in pdfLockOf and ends in Unknown.
        o.kind = Obj::Number, o.num = 0.5;
        p_ = q;
        return true;
    }

private:
    bool literal(Obj& o) {
        o.kind = Obj::String;
        // Counts the unescaped parentheses still open inside the string, so "(a(b)c)" reads as
        // a(b)c. Escaped ones take the backslash branch and leave the count alone.
        int depth = 0;
        for (++p_; p_ < s_.size(); ++p_) {
            char c = s_[p_];
            if (c == '(') ++depth;
            else if (c == ')' && depth-- == 0) {
                ++p_;
                return true;
            } else if (c == '\r') {  // an end of line inside the string is a line feed
                if (p_ + 1 < s_.size() && s_[p_ + 1] == '\n') ++p_;
                c = '\n';
            } else if (c == '\\' && ++p_ < s_.size()) {
                c = s_[p_];
                switch (c) {
                    case 'n': c = '\n'; break;
                    case 'r': c = '\r'; break;
                    case 't': c = '\t'; break;
                    case 'b': c = '\b'; break;
                    case 'f': c = '\f'; break;
                    case '\r':
                        if (p_ + 1 < s_.size() && s_[p_ + 1] == '\n') ++p_;
                        // A backslash before a line end joins the two lines, so nothing is added
                        // to the string.
                        continue;
                    case '\n': continue;
                    default:
                        if (c >= '0' && c <= '7') {
                            int v = 0;
                            // Up to three octal digits make a byte: \101 is 65, the letter A. The
                            // loop ends one past the last digit, and the step back makes up for
                            // the outer loop's own increment.
                            for (int k = 0; k < 3 && p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '7'; ++k, ++p_)
                                v = v * 8 + (s_[p_] - '0');
                            --p_;
                            c = char(v & 0xFF);
                        }
                }
            }
            o.str += c;
        }
        return false;
    }
    bool hex(Obj& o) {
        o.kind = Obj::String;
        int half = -1;
        for (++p_; p_ < s_.size(); ++p_) {
            const char c = s_[p_];
            if (c == '>') {
                ++p_;
                // A missing last digit counts as zero, so <901FA> gives the bytes 90 1F A0.
                if (half >= 0) o.str += char(half << 4);
                return true;
            }
            if (isSpace(c)) continue;
            int v = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (v < 0) return false;
            if (half < 0) half = v;
            else o.str += char(half << 4 | v), half = -1;
        }
        return false;
    }
    std::string_view s_;
    size_t p_;
};

// The newest trailer, and where each object of the cross-reference tables
// starts (the newest section naming an object wins). Tables only: a
// cross-reference stream is left to the engine.
bool readXref(std::string_view file, Obj& trailer, std::map<long long, size_t>& offsets) {
    // Updates are appended to a PDF, so the last startxref leads to the newest section.
    const size_t sx = file.rfind("startxref");
    if (sx == std::string_view::npos) return false;
    Parser at(file, sx + 9);
    long long offset;
    if (!at.integer(offset)) return false;
    bool newest = true;
    // Follows the Prev links from newest to oldest. The limit ends a chain that runs in a circle;
    // a section that names itself is caught at once below.
    for (int sections = 0; sections < 64; ++sections) {
        if (offset <= 0 || size_t(offset) >= file.size()) return false;
        Parser p(file, size_t(offset));
        if (!p.word("xref")) return false;
        std::map<long long, size_t> section;
        long long first, count;
        // Each subsection starts with its first object number and a count: "5 3" covers objects 5,
        // 6 and 7. The word "trailer" is no integer and ends the loop.
        while (p.integer(first) && p.integer(count)) {
            if (first < 0 || count < 0 || count > 10000000) return false;
            for (long long i = 0; i < count; ++i) {
                long long where, gen;
                if (!p.integer(where) || !p.integer(gen)) return false;
                p.skip();
                const size_t k = p.at();
                if (k >= file.size() || (file[k] != 'n' && file[k] != 'f')) return false;
                if (file[k] == 'n') section.emplace(first + i, size_t(where));
                // The letter n or f is checked by hand, so a fresh parser takes over just behind
                // it.
                Parser after(file, k + 1);
                p = after;
            }
        }
        Obj t;
        if (!p.word("trailer") || !p.object(t) || t.kind != Obj::Dict) return false;
        for (auto& [n, where] : section) offsets.emplace(n, where);  // an older section never overrides
        // Encrypt and ID are taken from the newest trailer alone; the older ones serve only for
        // their Prev.
        if (newest) trailer = t, newest = false;
        const Obj* prev = t.get("Prev");
        if (!prev) return true;
        if (prev->kind != Obj::Number || static_cast<long long>(prev->num) == offset) return false;
        offset = static_cast<long long>(prev->num);
    }
    return false;
}

}  // namespace

// out may be the same memory as data, since all input is taken in before out is written. The
// repeated hashing in pdfLockOf relies on this.
void md5(const void* data, size_t n, unsigned char out[16]) {
    Md5 m;
    m.update(data, n);
    m.finish(out);
}

PdfLock pdfLockOf(std::string_view file) {
    Obj trailer;
    std::map<long long, size_t> offsets;
    if (!readXref(file, trailer, offsets)) return PdfLock::Unknown;
    const Obj* enc = trailer.get("Encrypt");
    if (!enc) return PdfLock::Open;
    Obj dict;
    if (enc->kind == Obj::Ref) {
        auto it = offsets.find(static_cast<long long>(enc->num));
        if (it == offsets.end()) return PdfLock::Unknown;
        Parser p(file, it->second);
        long long n, g;
        // The object found must carry the number and generation of the reference, so an offset
        // that leads to another object gives Unknown instead of a wrong dictionary.
        if (!p.integer(n) || !p.integer(g) || n != static_cast<long long>(enc->num) || g != enc->gen ||
            !p.word("obj") || !p.object(dict))
            return PdfLock::Unknown;
    } else dict = *enc;
    if (dict.kind != Obj::Dict) return PdfLock::Unknown;
    auto number = [&](const char* key, double none) {
        const Obj* o = dict.get(key);
        // A missing key gives the default, but a key of the wrong kind gives -1, which no later
        // check accepts. So a Length that is absent means 40 bits, while one that is a string
        // means Unknown.
        return o && o->kind == Obj::Number ? o->num : o ? -1.0 : none;
    };
    const Obj* filter = dict.get("Filter");
    const Obj* o = dict.get("O");
    const Obj* u = dict.get("U");
    const Obj* pObj = dict.get("P");
    const double v = number("V", 0), r = number("R", -1), p = pObj && pObj->kind == Obj::Number ? pObj->num : 0.5;
    if (!filter || filter->kind != Obj::Name || filter->str != "Standard" || !o || !u || o->kind != Obj::String ||
        u->kind != Obj::String || o->str.size() != 32 || u->str.size() != 32 || (r != 2 && r != 3 && r != 4) ||
        p != std::floor(p) || p > 4294967295.0 || p < -2147483648.0)
        return PdfLock::Unknown;
    double bits;
    if (v == 1) bits = 40;
    else if (v == 2) bits = number("Length", 40);
    else if (v == 4) {
        // Crypt filters: only the AES one of 128 bits is followed here.
        const Obj* cf = dict.get("CF");
        // StmF names an entry of CF, and that entry's CFM names the method. A break anywhere in
        // this chain leaves cfm null and the answer Unknown.
        const Obj* stmf = dict.get("StmF");
        const Obj* used =
            cf && cf->kind == Obj::Dict && stmf && stmf->kind == Obj::Name ? cf->get(stmf->str.c_str()) : nullptr;
        const Obj* cfm = used && used->kind == Obj::Dict ? used->get("CFM") : nullptr;
        if (!cfm || cfm->kind != Obj::Name || cfm->str != "AESV2") return PdfLock::Unknown;
        bits = 128;
    } else return PdfLock::Unknown;
    // Whole bytes from 5 to 16 only, so that n fits the 16-byte key buffers below.
    if (bits < 40 || bits > 128 || std::fmod(bits, 8) != 0) return PdfLock::Unknown;
    const size_t n = size_t(bits / 8);
    std::string id;
    if (const Obj* ids = trailer.get("ID")) {
        if (ids->kind != Obj::Array || ids->items.empty() || ids->items[0].kind != Obj::String) return PdfLock::Unknown;
        id = ids->items[0].str;
    }
    const Obj* em = dict.get("EncryptMetadata");
    const bool encryptMetadata = !em || em->kind != Obj::Bool || em->num != 0;

    // The key from the empty password, then the user entry it would give.
    Md5 m;
    // The order of these updates is part of the scheme, and any other gives a different key. An
    // empty password is represented by the whole padding.
    m.update(kPadding, 32);
    m.update(o->str.data(), 32);
    // Going through int64_t brings both spellings to the same bits: -4 and 4294967292 both become
    // 0xFFFFFFFC, hashed with the low byte first.
    const auto perms = uint32_t(int64_t(p));  // written signed or unsigned
    const unsigned char pb[4] = {static_cast<unsigned char>(perms), static_cast<unsigned char>(perms >> 8),
                                 static_cast<unsigned char>(perms >> 16), static_cast<unsigned char>(perms >> 24)};
    m.update(pb, 4);
    m.update(id.data(), id.size());
    if (r >= 4 && !encryptMetadata) m.update("\xFF\xFF\xFF\xFF", 4);
    unsigned char key[16];
    m.finish(key);
    // From revision 3 on, the first n bytes of the key are hashed again 50 times, each result
    // replacing the key.
    if (r >= 3)
        for (int i = 0; i < 50; ++i) md5(key, n, key);
    unsigned char user[32];
    size_t compare = 32;
    if (r == 2) {
        std::memcpy(user, kPadding, 32);
        rc4(key, n, user, 32);
    } else {
        Md5 h;
        h.update(kPadding, 32);
        h.update(id.data(), id.size());
        h.finish(user);
        // Pass x uses the key with x mixed into each byte, so the first pass uses the key itself.
        for (int x = 0; x < 20; ++x) {
            unsigned char k[16];
            for (size_t i = 0; i < n; ++i) k[i] = static_cast<unsigned char>(key[i] ^ x);
            rc4(k, n, user, 16);
        }
        // Only 16 bytes are computed in this branch; the rest of user is never set and must stay
        // out of the comparison.
        compare = 16;
    }
    return std::memcmp(user, u->str.data(), compare) == 0 ? PdfLock::Open : PdfLock::Locked;
}

// A file whose last 64 KiB do not contain "/Encrypt" gives Unknown here, not Open.
PdfLock pdfLock(const std::u16string& path) {
    platform::File f;
    // The newest trailer is near the end; the rest is read only for an encrypted file.
    if (!f.open(path) || !pdfTailNamesEncryption(f)) return PdfLock::Unknown;
    const int64_t size = f.sizeAtOpen();
    // The whole file is held in memory, so anything above 64 MiB is left undecided.
    if (size < 8 || size > (int64_t(64) << 20)) return PdfLock::Unknown;
    std::string whole(size_t(size), '\0');
    if (!f.seek(0) || f.read(whole.data(), size) != size) return PdfLock::Unknown;
    return pdfLockOf(whole);
}

}  // namespace trawlet::textcache
