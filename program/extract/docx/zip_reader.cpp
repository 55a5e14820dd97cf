/*
 * Opens a zip archive over a file the caller keeps open and unpacks single entries into memory.
 * The constructor works backwards from the end of the file: end record, then the Zip64 record if
 * one is needed, then the central directory, which it turns into entries_. read() looks a name up
 * in that list, visits the entry's local header only to learn where its data starts, then copies
 * or inflates the data and checks its length and CRC. File access goes through readAt, bounded by
 * the size taken at construction, so the file must neither shrink nor close while the reader is in
 * use.
 */
#include "extract/docx/zip_reader.h"

#include "platform/platform.h"
#include "extract/readers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace trawlet {

namespace {

constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kMaxComment = 0xFFFF;
constexpr size_t kChunk = 1 << 20;  // entries are copied through a 1 MiB buffer

uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

}  // namespace

// Testing pos first keeps fileSize_ - pos from wrapping, and pos + n is never formed, so huge
// offsets from a damaged archive are refused. A short read counts as an error: callers may use all
// n bytes.
void ZipReader::readAt(uint64_t pos, void* buf, size_t n) {
    if (pos > fileSize_ || n > fileSize_ - pos) throw ZipError("Zip archive is truncated");
    if (!file_.seek(int64_t(pos)) || file_.read(buf, int64_t(n)) != int64_t(n))
        throw ZipError("Error reading zip archive");
}

ZipReader::ZipReader(platform::File& file) : file_(file) {
    int64_t sz = file_.size();
    if (sz < int64_t(kEndSize)) throw ZipError("Not a zip archive");
    fileSize_ = uint64_t(sz);

    // The end record sits at the very end, or before a comment of up to 64 KiB.
    size_t tail = size_t(std::min<uint64_t>(fileSize_, kEndSize + kMaxComment));
    std::vector<unsigned char> buf(tail);
    readAt(fileSize_ - tail, buf.data(), tail);
    // Prefer a record whose comment ends exactly at the end of the file: the comment
    // itself may hold the signature. Then accept one followed by stray bytes.
    size_t endPos = SIZE_MAX;
    for (int pass = 0; pass < 2 && endPos == SIZE_MAX; ++pass) {
        // Runs backwards to 0 with an unsigned index: the test decrements before the body. With a
        // 22-byte file i starts at 1 and the body sees only 0. The size check at the top
        // guarantees tail >= kEndSize.
        for (size_t i = tail - kEndSize + 1; i-- > 0;) {
            if (le32(&buf[i]) != kEndSig) continue;
            size_t end = i + kEndSize + le16(&buf[i + 20]);
            if (pass == 0 ? end == tail : end <= tail) { endPos = i; break; }
        }
    }
    if (endPos == SIZE_MAX) throw ZipError("Not a zip archive");
    const unsigned char* e = &buf[endPos];
    uint64_t count = le16(e + 10);
    uint64_t dirSize = le32(e + 12);
    uint64_t dirOffset = le32(e + 16);
    uint64_t endAbs = fileSize_ - tail + endPos;
    bool zip64 = false;

    // A field of all ones says the real value is in the Zip64 record, found through the 20-byte
    // locator directly before the end record. Without a locator the short values stand as they
    // are. Testing endAbs keeps the subtraction from wrapping.
    if ((count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) && endAbs >= 20) {
        unsigned char loc[20];
        readAt(endAbs - 20, loc, 20);
        if (le32(loc) == kEnd64LocatorSig) {
            unsigned char e64[56];
            readAt(le64(loc + 8), e64, 56);
            if (le32(e64) != kEnd64Sig) throw ZipError("Zip64 end of central directory is damaged");
            count = le64(e64 + 32);
            dirSize = le64(e64 + 40);
            dirOffset = le64(e64 + 48);
            zip64 = true;
        }
    }
    // Bytes prepended to the archive (a self-extractor stub) shift every offset.
    uint64_t shift = 0;
    // Normally the directory ends where the end record starts, so a gap is the length of the
    // prefix. Offset 1000, size 200 and an end record at 1700 give a shift of 500. With Zip64 the
    // gap holds the Zip64 record and locator, so it says nothing about a prefix.
    if (!zip64 && dirOffset + dirSize < endAbs) shift = endAbs - (dirOffset + dirSize);
    if (dirOffset + shift > fileSize_ || dirSize > fileSize_ - dirOffset - shift)
        throw ZipError("Central directory not found");

    // A directory of this size would list millions of parts: no document has that.
    if (dirSize > maxEntrySize()) throw ZipError("Central directory is too large");
    std::vector<unsigned char> dir(static_cast<size_t>(dirSize));
    if (dirSize) readAt(dirOffset + shift, dir.data(), dir.size());
    // count comes from the file and may be absurd; a directory record takes at least 46 bytes, so
    // dirSize / 46 caps the reservation.
    entries_.reserve(size_t(std::min<uint64_t>(count, dirSize / 46)));
    size_t p = 0;
    // The walk stops at the first bytes that are not a directory record; count does not steer it
    // and serves only the emptiness check after the loop.
    while (p + 46 <= dir.size() && le32(&dir[p]) == kCentralSig) {
        const unsigned char* c = &dir[p];
        Entry en;
        en.flags = le16(c + 8);
        en.method = le16(c + 10);
        en.crc = le32(c + 16);
        en.compressedSize = le32(c + 20);
        en.size = le32(c + 24);
        size_t nameLen = le16(c + 28), extraLen = le16(c + 30), commentLen = le16(c + 32);
        en.localHeaderOffset = le32(c + 42);
        if (p + 46 + nameLen + extraLen + commentLen > dir.size()) throw ZipError("Central directory is damaged");
        en.name.assign(reinterpret_cast<const char*>(c + 46), nameLen);
        // Zip64 extra field: the values that are all ones in the record follow in order.
        const unsigned char* x = c + 46 + nameLen;
        for (size_t q = 0; q + 4 <= extraLen;) {
            uint16_t id = le16(x + q), len = le16(x + q + 2);
            if (q + 4 + len > extraLen) break;
            if (id == 0x0001) {
                const unsigned char* v = x + q + 4;
                size_t left = len;
                // Only fields marked with all ones have a value here, so v must advance just for
                // those. If only the offset is marked, the first eight bytes belong to it. The
                // three calls must keep this order.
                auto take = [&](uint64_t& field, uint64_t marker) {
                    if (field == marker && left >= 8) { field = le64(v); v += 8; left -= 8; }
                };
                take(en.size, 0xFFFFFFFF);
                take(en.compressedSize, 0xFFFFFFFF);
                take(en.localHeaderOffset, 0xFFFFFFFF);
            }
            q += 4 + len;
        }
        // Added only after the extra field was read: a shifted offset would no longer equal the
        // all-ones marker.
        en.localHeaderOffset += shift;
        entries_.push_back(std::move(en));
        p += 46 + nameLen + extraLen + commentLen;
    }
    if (entries_.empty() && count != 0) throw ZipError("Central directory is damaged");
}

// Returns a reference to one process-wide value, 256 MiB at first, so assigning to it changes the
// limit for every reader. The constructor applies it to the central directory as well.
uint64_t& ZipReader::maxEntrySize() {
    static uint64_t limit = uint64_t(256) << 20;
    return limit;
}

const ZipReader::Entry* ZipReader::find(const std::string& name) const {
    // Exact, case-sensitive match; of duplicate names the first in the directory wins. The pointer
    // refers into entries_.
    for (const auto& e : entries_)
        if (e.name == name) return &e;
    return nullptr;
}

std::string ZipReader::read(const std::string& name) {
    const Entry* en = find(name);
    if (!en) throw ZipError("File \"" + name + "\" not found in the zip archive");
    if (en->flags & 0x1) throw ZipError("Zip entry \"" + name + "\" is encrypted");
    if (en->method != 0 && en->method != 8) throw ZipError("Unsupported compression method in zip entry \"" + name + "\"");

    if (en->size > maxEntrySize())
        throw ZipError("Zip entry \"" + name + "\" is too large (" + std::to_string(en->size >> 20) + " MB)");

    unsigned char local[30];
    readAt(en->localHeaderOffset, local, sizeof local);
    if (le32(local) != kLocalSig) throw ZipError("Zip entry \"" + name + "\" is damaged");
    // The local header has its own name and extra lengths, which may differ from the directory's.
    // With a 17-byte name and no extra field, data starts 47 bytes after the header.
    uint64_t dataPos = en->localHeaderOffset + 30 + le16(local + 26) + le16(local + 28);
    if (dataPos > fileSize_ || en->compressedSize > fileSize_ - dataPos) throw ZipError("Zip archive is truncated");

    std::string out;
    // The recorded size is only trusted up to what the compressed data can hold.
    out.reserve(size_t(std::min<uint64_t>(en->size, en->compressedSize * 1032 + 64)));
    // At least one byte, so in.data() is usable even for an entry with no compressed data.
    std::vector<unsigned char> in(size_t(std::min<uint64_t>(kChunk, std::max<uint64_t>(en->compressedSize, 1))));
    uint64_t left = en->compressedSize;
    uint64_t pos = dataPos;
    uint32_t crc = uint32_t(crc32(0, nullptr, 0));

    if (en->method == 0) {
        if (en->compressedSize != en->size) throw ZipError("Zip entry \"" + name + "\" is damaged");
        while (left) {
            throwIfReaderStopped();
            size_t n = size_t(std::min<uint64_t>(left, in.size()));
            readAt(pos, in.data(), n);
            out.append(reinterpret_cast<char*>(in.data()), n);
            pos += n;
            left -= n;
        }
    } else {
        z_stream zs{};
        // Negative window bits select raw deflate: zip entries carry no zlib header or trailer.
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw ZipError("Cannot initialise inflate");
        // Sized to the entry: small parts (relationships, headers) are read by the dozen.
        std::vector<unsigned char> chunk(size_t(std::min<uint64_t>(kChunk, en->size + 1024)));
        int rc = Z_OK;
        try {
            while (rc != Z_STREAM_END) {
                if (zs.avail_in == 0) {
                    // Input that runs out before the end of the stream leaves rc at Z_OK, which
                    // the check after the loop reports as damage.
                    if (!left) break;
                    throwIfReaderStopped();
                    size_t n = size_t(std::min<uint64_t>(left, in.size()));
                    readAt(pos, in.data(), n);
                    pos += n;
                    left -= n;
                    zs.next_in = in.data();
                    zs.avail_in = uInt(n);
                }
                zs.next_out = chunk.data();
                zs.avail_out = uInt(chunk.size());
                rc = inflate(&zs, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END) throw ZipError("Zip entry \"" + name + "\" is damaged");
                size_t got = chunk.size() - zs.avail_out;
                // Tested before appending, so out never outgrows the recorded size, which already
                // passed the limit above.
                if (out.size() + got > en->size) throw ZipError("Zip entry \"" + name + "\" is damaged");
                out.append(reinterpret_cast<char*>(chunk.data()), got);
            }
        } catch (...) {
            // z_stream does not release its state by itself, so a stop or an error must pass
            // through here before going on to the caller.
            inflateEnd(&zs);
            throw;
        }
        inflateEnd(&zs);
        if (rc != Z_STREAM_END) throw ZipError("Zip entry \"" + name + "\" is damaged");
    }
    if (out.size() != en->size) throw ZipError("Zip entry \"" + name + "\" is damaged");
    // zlib takes the length as uInt, so the sum is carried on chunk by chunk, with the same result
    // as one pass.
    for (size_t off = 0; off < out.size(); off += kChunk) {
        size_t n = std::min(kChunk, out.size() - off);
        crc = uint32_t(crc32(crc, reinterpret_cast<const Bytef*>(out.data() + off), uInt(n)));
    }
    if (crc != en->crc) throw ZipError("CRC error in zip entry \"" + name + "\"");
    return out;
}

}  // namespace trawlet
