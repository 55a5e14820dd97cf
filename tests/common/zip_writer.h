// Builds small zip archives byte by byte for tests, with knobs for the
// layouts and the lies a reader must cope with.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_writer.h"

namespace testzip {

struct Entry {
    std::string name;
    std::string content;
    bool deflate = false;
    bool dataDescriptor = false;   // local CRC and sizes 0, real values after the data
    bool corruptCrc = false;       // both CRC fields wrong
    uint32_t lieCompressed = 0;    // when set, written as the local compressed size
    uint32_t lieUncompressed = 0;  // when set, written as both uncompressed sizes
    bool corruptData = false;      // one byte in the middle of the written data flipped
};

struct Options {
    std::string comment{};
    std::string prefix{};  // bytes before the archive (self-extractor stub); offsets stay archive-relative
};

using testbytes::put16;
using testbytes::put32;

inline std::string rawDeflate(const std::string& in) {
    z_stream zs{};
    deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, uLong(in.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

inline std::string build(const std::vector<Entry>& entries, const Options& o = {}) {
    std::string out, central;
    for (const Entry& e : entries) {
        std::string data = e.deflate ? rawDeflate(e.content) : e.content;
        if (e.corruptData && !data.empty()) data[data.size() / 2] ^= 0x5A;
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), uInt(e.content.size())));
        if (e.corruptCrc) crc ^= 0x5A5A5A5A;
        uint32_t usize = e.lieUncompressed ? e.lieUncompressed : uint32_t(e.content.size());
        uint32_t csize = uint32_t(data.size());
        uint32_t offset = uint32_t(out.size());
        uint16_t method = e.deflate ? 8 : 0;
        uint16_t flags = e.dataDescriptor ? 8 : 0;
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, flags);
        put16(out, method);
        put32(out, 0);  // time, date
        put32(out, e.dataDescriptor ? 0 : crc);
        put32(out, e.dataDescriptor ? 0 : (e.lieCompressed ? e.lieCompressed : csize));
        put32(out, e.dataDescriptor ? 0 : usize);
        put16(out, uint32_t(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += data;
        if (e.dataDescriptor) {
            put32(out, 0x08074B50);
            put32(out, crc);
            put32(out, csize);
            put32(out, usize);
        }
        put32(central, 0x02014B50);
        put16(central, 20);
        put16(central, 20);
        put16(central, flags);
        put16(central, method);
        put32(central, 0);  // time, date
        put32(central, crc);
        put32(central, csize);
        put32(central, usize);
        put16(central, uint32_t(e.name.size()));
        put32(central, 0);  // extra, comment length
        put32(central, 0);  // disk start, internal attributes
        put32(central, 0);  // external attributes
        put32(central, offset);
        central += e.name;
    }
    uint32_t cdOffset = uint32_t(out.size());
    out += central;
    put32(out, 0x06054B50);
    put32(out, 0);  // disk numbers
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, cdOffset);
    put16(out, uint32_t(o.comment.size()));
    return o.prefix + out + o.comment;
}

}  // namespace testzip
