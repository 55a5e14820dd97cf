// Zip archives for the size tests, built byte by byte: an entry's recorded
// uncompressed size can differ from what its data really inflates to.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hugezip {

struct Entry {
    std::string name;
    std::string content;       // deflated unless `stored`
    bool stored = false;
    uint32_t claimedSize = 0;  // when set, written as the uncompressed size in both headers
};

inline void put16(std::string& s, uint32_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char((v >> 8) & 0xFF));
}
inline void put32(std::string& s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

inline std::string rawDeflate(const std::string& in) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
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

inline std::string build(const std::vector<Entry>& entries) {
    std::string out, central;
    for (const Entry& e : entries) {
        std::string data = e.stored ? e.content : rawDeflate(e.content);
        uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), uInt(e.content.size())));
        uint32_t usize = e.claimedSize ? e.claimedSize : uint32_t(e.content.size());
        uint32_t offset = uint32_t(out.size());
        uint16_t method = e.stored ? 0 : 8;
        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, 0);
        put16(out, method);
        put32(out, 0);  // time, date
        put32(out, crc);
        put32(out, uint32_t(data.size()));
        put32(out, usize);
        put16(out, uint32_t(e.name.size()));
        put16(out, 0);
        out += e.name;
        out += data;
        put32(central, 0x02014B50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, method);
        put32(central, 0);
        put32(central, crc);
        put32(central, uint32_t(data.size()));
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
    put32(out, 0);
    put16(out, uint32_t(entries.size()));
    put16(out, uint32_t(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, cdOffset);
    put16(out, 0);
    return out;
}

// A document part of many small paragraphs, `bytes` long or a little more.
inline std::string repeatedDocumentXml(size_t bytes) {
    std::string x = "<?xml version=\"1.0\"?><w:document><w:body>";
    while (x.size() < bytes) x += "<w:p><w:r><w:t>bomb text</w:t></w:r></w:p>";
    return x + "</w:body></w:document>";
}

inline std::vector<Entry> docxPackage(std::string documentXml, uint32_t claimedSize = 0) {
    return {{"[Content_Types].xml", "<Types/>"},
            {"word/document.xml", std::move(documentXml), false, claimedSize}};
}

}  // namespace hugezip
