/*
 * Serves the contents of a zip archive by name, from a string in memory or from an open file.
 * Construction fixes size_ and loads the central directory into entries_, which stays unchanged
 * afterwards; look-ups and reads work from that list. Archive bytes come through readAt, which
 * hides the kind of source and refuses a range outside size_. read goes from the directory entry
 * to the local header and on to the data, which it copies or inflates piece by piece. With a file
 * as source, reads share its position, so they must not overlap.
 */
#include "extract/xls/zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "extract/readers.h"

namespace trawlet::xls {

namespace {

// Zip numbers are little-endian. The cast to uint8_t keeps a byte such as 0xFF from turning into
// -1 and filling the higher bits; the caller makes sure that p + 1 lies inside d.
uint16_t u16(const std::string& d, uint64_t p) {
    return uint16_t(uint8_t(d[p]) | (uint8_t(d[p + 1]) << 8));
}
uint32_t u32(const std::string& d, uint64_t p) {
    return uint32_t(u16(d, p)) | (uint32_t(u16(d, p + 2)) << 16);
}
uint64_t u64(const std::string& d, uint64_t p) {
    return uint64_t(u32(d, p)) | (uint64_t(u32(d, p + 4)) << 32);
}

constexpr size_t kChunk = size_t(1) << 20;  // compressed data is read and inflated a piece at a time

// find puts both names through this, so \XL\Book.xml and xl/book.xml meet as xl/book.xml. Bytes
// beyond ASCII stay as they are.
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

ZipArchive::ZipArchive(std::string data) : data_(std::move(data)), size_(data_.size()) { readDirectory(); }

ZipArchive::ZipArchive(std::unique_ptr<platform::File> file) : file_(std::move(file)) {
    const int64_t size = file_ ? file_->size() : -1;
    if (size < 0) throw ZipError("cannot read the file");
    size_ = uint64_t(size);
    readDirectory();
}

ZipArchive::~ZipArchive() = default;

void ZipArchive::readAt(uint64_t pos, size_t n, char* to) const {
    // The subtraction cannot wrap once pos is known to be inside, while pos + n could: with size_
    // 100, pos 90 and n 20 the test is 20 > 10.
    if (pos > size_ || n > size_ - pos) throw ZipError("zip archive is truncated");
    if (!file_) {
        std::memcpy(to, data_.data() + pos, n);
        return;
    }
    if (!file_->seek(int64_t(pos)) || file_->read(to, int64_t(n)) != int64_t(n)) throw ZipError("cannot read the file");
}

void ZipArchive::readDirectory() {
    const uint64_t size = size_;
    if (size < 22) throw ZipError("not a zip archive (too short)");
    // End of central directory: the last 22 bytes plus a comment of up to 65535,
    // read from the end of the file alone.
    const uint64_t tailStart = size > 22 + 65535 ? size - 22 - 65535 : 0;
    std::string tail(size_t(size - tailStart), '\0');
    readAt(tailStart, tail.size(), tail.data());
    uint64_t eocd = UINT64_MAX;
    // Searched from the back, so the record nearest the end wins. The condition lowers p before
    // the body sees it: a 22-byte tail starts with p at 1 and tests offset 0 once.
    for (uint64_t p = tail.size() - 22 + 1; p-- > 0;) {
        if (u32(tail, p) == 0x06054b50) {
            eocd = p;
            break;
        }
    }
    if (eocd == UINT64_MAX) throw ZipError("zip central directory not found");
    uint64_t count = u16(tail, eocd + 10);
    uint64_t cdSize = u32(tail, eocd + 12);
    uint64_t cdOffset = u32(tail, eocd + 16);
    // Zip64 end of central directory, when the classic fields overflow.
    const uint64_t eocdAbs = tailStart + eocd;
    // The zip64 locator takes the 20 bytes right before the classic record. Without its signature
    // the classic values stand, since 65535 can be a real count.
    if ((count == 0xFFFF || cdOffset == 0xFFFFFFFF || cdSize == 0xFFFFFFFF) && eocdAbs >= 20) {
        std::string loc(20, '\0');
        readAt(eocdAbs - 20, 20, loc.data());
        if (u32(loc, 0) == 0x07064b50) {
            uint64_t z64 = u64(loc, 8);
            std::string rec(56, '\0');
            if (z64 > size - 56) throw ZipError("zip64 directory damaged");
            readAt(z64, 56, rec.data());
            if (u32(rec, 0) != 0x06064b50) throw ZipError("zip64 directory damaged");
            count = u64(rec, 32);
            cdSize = u64(rec, 40);
            cdOffset = u64(rec, 48);
        }
    }
    if (cdOffset > size || cdSize > size - cdOffset) throw ZipError("zip central directory outside the file");
    // A directory of this size would list millions of parts: no workbook has that.
    if (cdSize > maxEntrySize()) throw ZipError("zip central directory too large");
    std::string dir(size_t(cdSize), '\0');
    readAt(cdOffset, dir.size(), dir.data());
    uint64_t p = 0;
    const uint64_t end = cdSize;
    // count comes from the archive, so no memory is set aside by it. Each turn uses up at least 46
    // bytes of dir, and a count beyond what dir holds ends in an exception.
    for (uint64_t i = 0; i < count; ++i) {
        if (p + 46 > end || u32(dir, p) != 0x02014b50) throw ZipError("zip central directory damaged");
        Entry e;
        e.flags = u16(dir, p + 8);
        e.method = u16(dir, p + 10);
        e.compressedSize = u32(dir, p + 20);
        e.size = u32(dir, p + 24);
        uint64_t nameLen = u16(dir, p + 28), extraLen = u16(dir, p + 30), commentLen = u16(dir, p + 32);
        e.localOffset = u32(dir, p + 42);
        if (p + 46 + nameLen + extraLen + commentLen > end) throw ZipError("zip central directory damaged");
        e.name = dir.substr(p + 46, nameLen);
        // Zip64 extra field: the overflowing sizes follow in a fixed order.
        uint64_t x = p + 46 + nameLen, xEnd = x + extraLen;
        while (x + 4 <= xEnd) {
            uint16_t id = u16(dir, x), len = u16(dir, x + 2);
            if (x + 4 + len > xEnd) break;
            if (id == 1) {
                uint64_t q = x + 4, qEnd = q + len;
                // Just the values marked as overflowing are stored here, so q moves on with each
                // one taken. If localOffset alone is marked, its 8 bytes are the first.
                if (e.size == 0xFFFFFFFF && q + 8 <= qEnd) e.size = u64(dir, q), q += 8;
                if (e.compressedSize == 0xFFFFFFFF && q + 8 <= qEnd) e.compressedSize = u64(dir, q), q += 8;
                if (e.localOffset == 0xFFFFFFFF && q + 8 <= qEnd) e.localOffset = u64(dir, q), q += 8;
            }
            x += 4 + len;
        }
        entries_.push_back(std::move(e));
        p += 46 + nameLen + extraLen + commentLen;
    }
}

// One limit for all archives, 256 MiB until a caller assigns through the reference. It also bounds
// the central directory.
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
    const uint64_t size = size_;
    uint64_t lh = e->localOffset;
    std::string local(30, '\0');
    if (lh > size || size - lh < 30) throw ZipError("zip local header damaged: " + name);
    readAt(lh, 30, local.data());
    if (u32(local, 0) != 0x04034b50) throw ZipError("zip local header damaged: " + name);
    // The local header has name and extra lengths of its own, which may differ from the
    // directory's, so the data's start is reckoned from these: a header at 100 with lengths 8 and
    // 20 puts it at 158.
    uint64_t start = lh + 30 + u16(local, 26) + u16(local, 28);
    if (start > size || e->compressedSize > size - start) throw ZipError("zip entry outside the file: " + name);
    const uint64_t limit = maxEntrySize();
    if (e->size > limit) throw ZipError("zip entry too large: " + name);
    if (e->method == 0) {
        if (e->compressedSize > limit) throw ZipError("zip entry too large: " + name);
        std::string out(size_t(e->compressedSize), '\0');
        // Read in pieces so that a stop request is noticed between them; 2.5 MiB take three reads,
        // the last of half a MiB.
        for (uint64_t at = 0; at < out.size(); at += kChunk) {
            throwIfReaderStopped();
            readAt(start + at, size_t(std::min<uint64_t>(kChunk, out.size() - at)), out.data() + at);
        }
        return out;
    }
    if (e->method != 8) throw ZipError("unsupported zip compression method " + std::to_string(e->method));

    std::string out;
    // The declared size is only a hint: deflate cannot expand more than about
    // 1032 times, so a larger claim is not allocated up front.
    out.resize(size_t(std::max<uint64_t>(std::min<uint64_t>(e->size, e->compressedSize * 1032 + 64), 1)));
    z_stream zs{};
    // Negative window bits mean raw deflate: zip entries carry no zlib header or checksum trailer.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw ZipError("inflate init failed");
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};
    std::string in(size_t(std::min<uint64_t>(kChunk, std::max<uint64_t>(e->compressedSize, 1))), '\0');
    uint64_t inPos = start, inLeft = e->compressedSize;
    uint64_t produced = 0;
    int rc = Z_OK;
    while (true) {
        if (zs.avail_in == 0 && inLeft > 0) {
            throwIfReaderStopped();
            const size_t n = size_t(std::min<uint64_t>(inLeft, in.size()));
            readAt(inPos, n, in.data());
            inPos += n;
            inLeft -= n;
            zs.next_in = reinterpret_cast<Bytef*>(in.data());
            zs.avail_in = uInt(n);
        }
        if (produced == out.size()) {
            // The declared size was wrong; grow, but never past the guard.
            if (out.size() >= limit) throw ZipError("zip entry too large: " + name);
            out.resize(size_t(std::min<uint64_t>(out.size() * 2, limit)));
        }
        zs.next_out = reinterpret_cast<Bytef*>(&out[size_t(produced)]);
        uint64_t room = std::min<uint64_t>(out.size() - produced, kChunk);
        zs.avail_out = uInt(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        // Truncated data ends here: with no input left inflate makes no progress and returns
        // Z_BUF_ERROR with output room to spare, so the loop cannot spin.
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && zs.avail_out == 0)) throw ZipError("zip entry damaged or truncated: " + name);
    }
    out.resize(size_t(produced));
    return out;
}

}  // namespace trawlet::xls
