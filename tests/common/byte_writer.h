// Little-endian integers and UTF-16 texts as bytes, for hand-built binary fixtures.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace testbytes {

inline void put16(std::string& s, uint32_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// UTF-16 text as a file holds it, with or without its byte-order mark.
inline std::string utf16(std::u16string_view text, bool bigEndian, bool mark) {
    std::string b;
    if (mark) b = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        const char hi = char(c >> 8), lo = char(c & 0xFF);
        b += bigEndian ? hi : lo;
        b += bigEndian ? lo : hi;
    }
    return b;
}

}  // namespace testbytes
