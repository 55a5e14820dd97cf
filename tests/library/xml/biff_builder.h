// Builds BIFF record streams for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace testbiff {

using testbytes::put16;
using testbytes::put32;

inline std::string u16le(const std::u16string& t) {
    std::string s;
    for (char16_t c : t) put16(s, c);
    return s;
}

inline std::string record(uint16_t id, const std::string& data) {
    std::string s;
    put16(s, id);
    put16(s, uint32_t(data.size()));
    return s + data;
}

// BOF of BIFF8 (version 0x0600) or BIFF5 (0x0500) with a substream type.
inline std::string bof(uint16_t type, uint16_t version = 0x0600, uint16_t build = 0x0F00) {
    std::string d;
    put16(d, version);
    put16(d, type);
    put16(d, build);
    put16(d, 1996);
    if (version == 0x0600) {
        put32(d, 0);
        put32(d, 0x06);
    }
    return record(0x0809, d);
}
inline std::string eof() { return record(0x000A, ""); }

// BIFF8 BOUNDSHEET with a name compressed (bytes) or UTF-16.
inline std::string sheet8(const std::u16string& name, bool wide, uint32_t pos = 0) {
    std::string d;
    put32(d, pos);
    put16(d, 0);
    d.push_back(char(name.size()));
    d.push_back(wide ? 1 : 0);
    if (wide) d += u16le(name);
    else
        for (char16_t c : name) d.push_back(char(c));
    return record(0x0085, d);
}
// BIFF5 BOUNDSHEET: the name bytes in the ANSI code page at offset 7.
inline std::string sheet5(const std::string& nameBytes, uint32_t pos = 0) {
    std::string d;
    put32(d, pos);
    put16(d, 0);
    d.push_back(char(nameBytes.size()));
    d += nameBytes;
    return record(0x0085, d);
}

// One SST string in BIFF8 form: cch, flags, characters.
inline std::string str8(const std::u16string& t, bool wide) {
    std::string s;
    put16(s, uint32_t(t.size()));
    s.push_back(wide ? 1 : 0);
    if (wide) s += u16le(t);
    else
        for (char16_t c : t) s.push_back(char(c));
    return s;
}
inline std::string sstHead(uint32_t total, uint32_t unique) {
    std::string d;
    put32(d, total);
    put32(d, unique);
    return d;
}

}  // namespace testbiff
