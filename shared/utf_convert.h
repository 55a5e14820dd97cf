// UTF-8 <-> UTF-16 for the program, the library and the compound-file reader.
// Header only, so that the library needs nothing more to link.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace utf {

// What becomes of a surrogate that is not half of a pair, in either direction.
enum class Lone {
    Replace,  // U+FFFD, as the system's own converters do
    Keep,     // passed through as a three-byte sequence, so that it survives a round trip
    // File names on POSIX are bytes, not always UTF-8: a byte outside a well-formed
    // sequence becomes the lone surrogate U+DC00 + byte, and U+DC80..U+DCFF become
    // that byte again. Well-formed UTF-8 never decodes to a lone surrogate, so every
    // name survives the round trip and valid names are unchanged.
    Escape,
};

// One code point as UTF-8 (a lone surrogate as its three bytes).
inline void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

inline std::string toUtf8(std::u16string_view s, Lone lone = Lone::Replace) {
    std::string out;
    out.reserve(s.size() * 3 / 2);
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF && lone == Lone::Escape) {
            out += char(c & 0xFF);
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF && lone == Lone::Replace) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Where the run of ASCII bytes from i on ends (eight bytes at a time).
inline size_t asciiRunEnd(const unsigned char* p, size_t i, size_t n) {
    while (i + 8 <= n) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        if (w & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < n && p[i] < 0x80) ++i;
    return i;
}

// The well-formed sequence at p[i] (not ASCII): its code point and length, or
// length 0 where it is overlong, cut short, above U+10FFFF, a stray continuation
// byte, or a surrogate (unless surrogates are asked for).
struct Utf8Sequence {
    uint32_t c;
    int len;
};
inline Utf8Sequence utf8Sequence(const unsigned char* p, size_t i, size_t n, bool surrogates = false) {
    const unsigned char b = p[i];
    int len = 0;
    uint32_t c = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        c = b & 0x1F;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        c = b & 0x0F;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        c = b & 0x07;
        min = 0x10000;
    } else {
        return {0, 0};
    }
    for (int k = 1; k < len; ++k) {
        if (i + k >= n || (p[i + k] & 0xC0) != 0x80) return {0, 0};
        c = (c << 6) | (p[i + k] & 0x3F);
    }
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    if (c < min || c > 0x10FFFF || (surrogate && !surrogates)) return {0, 0};
    return {c, len};
}

// A byte that does not start a well-formed sequence becomes one U+FFFD and
// decoding goes on at the next byte, as the Windows decoder does.
inline void appendFromUtf8(std::u16string& out, std::string_view s, Lone lone = Lone::Replace) {
    const size_t start = out.size();
    out.resize(start + s.size());  // never more units than bytes
    char16_t* o = out.data() + start;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const size_t end = asciiRunEnd(p, i, n);
        for (; i < end; ++i) *o++ = p[i];
        if (i >= n) break;
        const Utf8Sequence q = utf8Sequence(p, i, n, lone == Lone::Keep);
        if (q.len == 0) {
            *o++ = lone == Lone::Escape ? char16_t(0xDC00 | p[i]) : u'\uFFFD';
            ++i;
            continue;
        }
        i += size_t(q.len);
        if (q.c >= 0x10000) {
            *o++ = char16_t(0xD800 + ((q.c - 0x10000) >> 10));
            *o++ = char16_t(0xDC00 + ((q.c - 0x10000) & 0x3FF));
        } else {
            *o++ = char16_t(q.c);
        }
    }
    out.resize(size_t(o - out.data()));
}

inline std::u16string fromUtf8(std::string_view s, Lone lone = Lone::Replace) {
    std::u16string out;
    appendFromUtf8(out, s, lone);
    return out;
}

}  // namespace utf
