// Hand-built legacy Word documents for tests.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cfb_builder.h"

namespace wordfix {

inline void put16(std::string& b, size_t off, uint16_t v) {
    if (b.size() < off + 2) b.resize(off + 2, '\0');
    std::memcpy(&b[off], &v, 2);
}
inline void put32(std::string& b, size_t off, uint32_t v) {
    if (b.size() < off + 4) b.resize(off + 4, '\0');
    std::memcpy(&b[off], &v, 4);
}

struct Piece {
    std::string bytes;  // already encoded: 1 byte a character when narrow, UTF-16LE otherwise
    bool narrow = true;
};

inline std::string utf16le(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) {
        out += char(c & 0xFF);
        out += char(c >> 8);
    }
    return out;
}

struct Word97 {
    uint16_t nFib = 193;
    uint16_t lid = 0x0409;
    uint16_t lidFE = 0;
    uint8_t flagsB = 0x02;  // fWhichTblStm: the table is "1Table"
    std::vector<Piece> pieces;
    uint16_t modifierEntries = 0;  // property-modifier entries before the piece array
    int32_t lcbOverride = -1;      // a piece-array size that lies
    bool withTable = true;
    std::u16string tableName = u"1Table";
    std::vector<testcfb::Stream> extraStreams;

    // The main stream and the table stream.
    std::string mainStream(uint32_t& fcClx, uint32_t& lcbClx, std::string& table) const {
        const uint32_t textStart = 0x400;
        std::string m(textStart, '\0');
        std::vector<uint32_t> cps{0}, fcs;
        for (const auto& p : pieces) {
            uint32_t off = uint32_t(m.size());
            fcs.push_back(p.narrow ? (off * 2) | 0x40000000u : off);
            m += p.bytes;
            cps.push_back(cps.back() + uint32_t(p.narrow ? p.bytes.size() : p.bytes.size() / 2));
        }
        put16(m, 0, 0xA5EC);
        put16(m, 2, nFib);
        put16(m, 6, lid);
        m[0x0B] = char(flagsB);
        put32(m, 0x18, textStart);
        put32(m, 0x1C, uint32_t(m.size()));
        put16(m, 0x3C, lidFE);
        table.assign(16, '\0');  // something before the clx
        fcClx = uint32_t(table.size());
        for (uint16_t i = 0; i < modifierEntries; ++i) {
            table += char(1);
            table += char(3);
            table += char(0);
            table += "abc";
        }
        table += char(2);
        uint32_t lcb = uint32_t(cps.size() * 4 + fcs.size() * 8);
        std::string lcbBytes(4, '\0');
        uint32_t stored = lcbOverride >= 0 ? uint32_t(lcbOverride) : lcb;
        std::memcpy(&lcbBytes[0], &stored, 4);
        table += lcbBytes;
        for (uint32_t cp : cps) table.append(reinterpret_cast<const char*>(&cp), 4);
        for (uint32_t fc : fcs) {
            table += char(0);
            table += char(0);
            table.append(reinterpret_cast<const char*>(&fc), 4);
            table += std::string(2, '\0');
        }
        lcbClx = uint32_t(table.size() - fcClx);
        put32(m, 0x1A2, fcClx);
        put32(m, 0x1A6, lcbClx);
        return m;
    }

    std::string file() const {
        uint32_t fcClx, lcbClx;
        std::string table;
        std::string m = mainStream(fcClx, lcbClx, table);
        std::vector<testcfb::Stream> s;
        for (const auto& e : extraStreams) s.push_back(e);
        s.push_back({u"WordDocument", m});
        if (withTable) s.push_back({tableName, table});
        return testcfb::build(s).bytes;
    }
};

// A Word 6/95 main stream: the text as 8-bit bytes from fcMin to fcMac, no table.
inline std::string word6Stream(const std::string& text, uint16_t nFib, uint16_t lid) {
    std::string m(0x300, '\0');
    put16(m, 0, 0xA5DC);
    put16(m, 2, nFib);
    put16(m, 6, lid);
    put32(m, 0x18, 0x300);
    m += text;
    put32(m, 0x1C, uint32_t(m.size()));
    m += std::string(0x80, '\0');  // later parts of the file
    return m;
}

// A bare Word 2 file: header, then 8-bit text from fcMin to fcMac.
inline std::string word2File(const std::string& text, uint16_t wIdent = 0xA5DB, uint8_t flagsB = 0) {
    std::string m(0x180, '\0');
    put16(m, 0, wIdent);
    put16(m, 2, 45);
    put16(m, 6, 0x0409);
    m[0x0B] = char(flagsB);
    put32(m, 0x18, 0x180);
    m += text;
    put32(m, 0x1C, uint32_t(m.size()));
    m += std::string(0x40, '\0');
    return m;
}

}  // namespace wordfix
