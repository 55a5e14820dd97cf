#include "zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace trawlet::xls {

namespace {

uint16_t u16(const std::string& d, uint64_t p) {
    return uint16_t(uint8_t(d[p]) | (uint8_t(d[p + 1]) << 8));
}
uint32_t u32(const std::string& d, uint64_t p) {
    return uint32_t(u16(d, p)) | (uint32_t(u16(d, p + 2)) << 16);
}
uint64_t u64(const std::string& d, uint64_t p) {
    return uint64_t(u32(d, p)) | (uint64_t(u32(d, p + 4)) << 32);
}

std::string normalise(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        out += c;
    }
    while (!out.empty() && out[0] == '/') out.erase(0, 1);
    return out;
}

}  // namespace

ZipArchive::ZipArchive(std::string data) : data_(std::move(data)) {
    const uint64_t size = data_.size();
    if (size < 22) throw ZipError("not a zip archive (too short)");
    // End of central directory: the last 22 bytes plus a comment of up to 65535.
    uint64_t lowest = size > 22 + 65535 ? size - 22 - 65535 : 0;
    uint64_t eocd = UINT64_MAX;
    for (uint64_t p = size - 22 + 1; p-- > lowest;) {
        if (u32(data_, p) == 0x06054b50) {
            eocd = p;
            break;
        }
    }
    if (eocd == UINT64_MAX) throw ZipError("zip central directory not found");
    uint64_t count = u16(data_, eocd + 10);
    uint64_t cdSize = u32(data_, eocd + 12);
    uint64_t cdOffset = u32(data_, eocd + 16);
    // Zip64 end of central directory, when the classic fields overflow.
    if ((count == 0xFFFF || cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF) && eocd >= 20 &&
        u32(data_, eocd - 20) == 0x07064b50) {
        uint64_t z64 = u64(data_, eocd - 20 + 8);
        if (z64 > size - 56 || u32(data_, z64) != 0x06064b50) throw ZipError("zip64 directory damaged");
        count = u64(data_, z64 + 32);
        cdSize = u64(data_, z64 + 40);
        cdOffset = u64(data_, z64 + 48);
    }
    if (cdOffset > size || cdSize > size - cdOffset) throw ZipError("zip central directory outside the file");
    uint64_t p = cdOffset;
    const uint64_t end = cdOffset + cdSize;
    for (uint64_t i = 0; i < count; ++i) {
        if (p + 46 > end || u32(data_, p) != 0x02014b50) throw ZipError("zip central directory damaged");
        Entry e;
        e.flags = u16(data_, p + 8);
        e.method = u16(data_, p + 10);
        e.compressedSize = u32(data_, p + 20);
        e.size = u32(data_, p + 24);
        uint64_t nameLen = u16(data_, p + 28), extraLen = u16(data_, p + 30), commentLen = u16(data_, p + 32);
        e.localOffset = u32(data_, p + 42);
        if (p + 46 + nameLen + extraLen + commentLen > end) throw ZipError("zip central directory damaged");
        e.name = data_.substr(p + 46, nameLen);
        // Zip64 extra field: the overflowing sizes follow in a fixed order.
        uint64_t x = p + 46 + nameLen, xEnd = x + extraLen;
        while (x + 4 <= xEnd) {
            uint16_t id = u16(data_, x), len = u16(data_, x + 2);
            if (x + 4 + len > xEnd) break;
            if (id == 1) {
                uint64_t q = x + 4, qEnd = q + len;
                if (e.size == 0xFFFFFFFF && q + 8 <= qEnd) e.size = u64(data_, q), q += 8;
                if (e.compressedSize == 0xFFFFFFFF && q + 8 <= qEnd) e.compressedSize = u64(data_, q), q += 8;
                if (e.localOffset == 0xFFFFFFFF && q + 8 <= qEnd) e.localOffset = u64(data_, q), q += 8;
            }
            x += 4 + len;
        }
        entries_.push_back(std::move(e));
        p += 46 + nameLen + extraLen + commentLen;
    }
}

uint64_t& ZipArchive::maxEntrySize() {
    static uint64_t limit = uint64_t(256) << 20;
    return limit;
}

const ZipArchive::Entry* ZipArchive::find(const std::string& name) const {
    std::string want = normalise(name);
    for (const Entry& e : entries_)
        if (normalise(e.name) == want) return &e;
    return nullptr;
}

bool ZipArchive::has(const std::string& name) const { return find(name) != nullptr; }

std::vector<std::string> ZipArchive::names() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(e.name);
    return out;
}

std::string ZipArchive::read(const std::string& name) const {
    const Entry* e = find(name);
    if (!e) throw ZipError("zip entry not found: " + name);
    if (e->flags & 1) throw ZipError("zip entry is encrypted: " + name);
    const uint64_t size = data_.size();
    uint64_t lh = e->localOffset;
    if (lh > size || size - lh < 30 || u32(data_, lh) != 0x04034b50) throw ZipError("zip local header damaged: " + name);
    uint64_t start = lh + 30 + u16(data_, lh + 26) + u16(data_, lh + 28);
    if (start > size || e->compressedSize > size - start) throw ZipError("zip entry outside the file: " + name);
    const uint64_t limit = maxEntrySize();
    if (e->size > limit) throw ZipError("zip entry too large: " + name);
    const char* src = data_.data() + start;
    if (e->method == 0) return std::string(src, e->compressedSize);
    if (e->method != 8) throw ZipError("unsupported zip compression method " + std::to_string(e->method));

    std::string out;
    // The declared size is only a hint: deflate cannot expand more than about
    // 1032 times, so a larger claim is not allocated up front.
    out.resize(size_t(std::max<uint64_t>(std::min<uint64_t>(e->size, e->compressedSize * 1032 + 64), 1)));
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw ZipError("inflate init failed");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(src));
    uint64_t inLeft = e->compressedSize;
    uint64_t produced = 0;
    int rc = Z_OK;
    while (true) {
        if (zs.avail_in == 0 && inLeft > 0) {
            uInt chunk = uInt(std::min<uint64_t>(inLeft, 1u << 30));
            zs.avail_in = chunk;
            inLeft -= chunk;
        }
        if (produced == out.size()) {
            // The declared size was wrong; grow, but never past the guard.
            if (out.size() >= limit) {
                inflateEnd(&zs);
                throw ZipError("zip entry too large: " + name);
            }
            out.resize(size_t(std::min<uint64_t>(out.size() * 2, limit)));
        }
        zs.next_out = reinterpret_cast<Bytef*>(&out[size_t(produced)]);
        uint64_t room = std::min<uint64_t>(out.size() - produced, 1u << 30);
        zs.avail_out = uInt(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_out == 0)) {
            inflateEnd(&zs);
            throw ZipError("zip entry damaged or truncated: " + name);
        }
    }
    inflateEnd(&zs);
    out.resize(size_t(produced));
    return out;
}

}  // namespace trawlet::xls
