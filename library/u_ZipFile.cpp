#include "u_ZipFile.h"

#include "u_XML.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace quillon {

namespace {

// Bounded little-endian reader over the whole stream: a read past the end is
// an error, never a read outside the buffer.
class Reader {
public:
    explicit Reader(const Bytes& d) : d_(d) {}
    size_t pos = 0;

    void need(size_t n) const {
        if (pos > d_.size() || n > d_.size() - pos) throw EZipFileError("Stream read error");
    }
    uint16_t u16() {
        need(2);
        auto p = reinterpret_cast<const unsigned char*>(d_.data()) + pos;
        pos += 2;
        return uint16_t(p[0] | (p[1] << 8));
    }
    uint32_t u32() {
        need(4);
        auto p = reinterpret_cast<const unsigned char*>(d_.data()) + pos;
        pos += 4;
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    Bytes bytes(size_t n) {
        need(n);
        Bytes r = d_.substr(pos, n);
        pos += n;
        return r;
    }
    // Reads a signature; at the very end of the stream there is none.
    bool trySig(uint32_t& sig) {
        if (pos > d_.size() || d_.size() - pos < 4) return false;
        sig = u32();
        return true;
    }
    void block(TZipHeaderBlock& b) {
        b.VersionNeeded = u16();
        b.Flags = u16();
        b.CompressionMethod = u16();
        b.LastModTime = u16();
        b.LastModDate = u16();
        b.Crc32 = u32();
        b.CompressedSize = u32();
        b.UncompressedSize = u32();
        b.FileNameLength = u16();
        b.ExtraFieldLength = u16();
    }

private:
    const Bytes& d_;
};

constexpr uint32_t kLocalSig = 0x04034B50;
constexpr uint32_t kCentralSig = 0x02014B50;
constexpr uint32_t kEndSig = 0x06054B50;

// Inflates a raw deflate stream, producing at most `want` bytes (callers keep
// `want` within the size limit).
Bytes inflateUpTo(const Bytes& in, uint32_t want) {
    Bytes out;
    if (want == 0) return out;
    z_stream zs{};
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) throw EZipFileError("zlib: cannot initialise");
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    size_t produced = 0;
    int rc = Z_OK;
    // Room for exactly what is asked: growing by doubling could take twice
    // that. Pages not written to (a lying size) are never touched.
    out.reserve(want);
    while (produced < want) {
        size_t chunk = std::min<size_t>(want - produced, 1u << 16);
        out.resize(produced + chunk);
        zs.next_out = reinterpret_cast<Bytef*>(&out[produced]);
        zs.avail_out = uInt(chunk);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += chunk - zs.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR) break;  // input exhausted
        if (rc != Z_OK) {
            std::string msg = zs.msg ? zs.msg : "data error";
            inflateEnd(&zs);
            throw EZipFileError("zlib: " + msg);
        }
    }
    inflateEnd(&zs);
    out.resize(produced);
    return out;
}

}  // namespace

uint32_t& zipMaxContentSize() {
    static uint32_t limit = uint32_t(256) << 20;
    return limit;
}

uint32_t zipCrc32(const void* data, size_t size) {
    uLong c = crc32(0L, Z_NULL, 0);
    auto p = static_cast<const Bytef*>(data);
    while (size > 0) {
        uInt n = uInt(std::min<size_t>(size, 1u << 30));
        c = crc32(c, p, n);
        p += n;
        size -= n;
    }
    return uint32_t(c);
}

void TZipArchive::Load(const Bytes& data, size_t startPos) {
    Files.clear();
    EndOfCentralDir = {};
    Reader r(data);

    // Only the last 22 bytes are looked at: an archive comment hides the record.
    size_t cdOffset = startPos;
    if (data.size() >= 22) {
        r.pos = data.size() - 22;
        TZipEndOfCentralDir e;
        e.Signature = r.u32();
        e.DiskNumber = r.u16();
        e.CentralDirStartDisk = r.u16();
        e.EntriesOnDisk = r.u16();
        e.TotalEntries = r.u16();
        e.CentralDirSize = r.u32();
        e.CentralDirOffset = r.u32();
        e.CommentLength = r.u16();
        if (e.Signature == kEndSig) {
            EndOfCentralDir = e;
            cdOffset = e.CentralDirOffset;
        }
    }

    r.pos = cdOffset;
    for (unsigned n = 0; n < EndOfCentralDir.TotalEntries; ++n) {
        uint32_t sig = 0;
        if (!r.trySig(sig)) throw EZipFileError("Stream read error");
        if (sig != kCentralSig) continue;
        TLocalFile f;
        f.CentralFileHeaderSignature = sig;
        f.CentralVersionMadeBy = r.u16();
        r.block(f.Central);
        f.CentralFileCommentLength = r.u16();
        f.CentralDiskNumberStart = r.u16();
        f.CentralInternalFileAttributes = r.u16();
        f.CentralExternalFileAttributes = r.u32();
        f.CentralRelativeOffsetOfLocalHeader = r.u32();
        f.CentralFileName = r.bytes(f.Central.FileNameLength);
        f.CentralExtraField = r.bytes(f.Central.ExtraFieldLength);
        f.CentralFileComment = r.bytes(f.CentralFileCommentLength);

        size_t back = r.pos;
        r.pos = f.CentralRelativeOffsetOfLocalHeader;
        uint32_t lsig = 0;
        if (!r.trySig(lsig)) throw EZipFileError("Stream read error");
        if (lsig == kLocalSig) {
            f.LocalFileHeaderSignature = lsig;
            r.block(f.Local);
            f.FileName = r.bytes(f.Local.FileNameLength);
            f.ExtraField = r.bytes(f.Local.ExtraFieldLength);
            uint32_t stored = f.Local.CompressedSize ? f.Local.CompressedSize : f.Central.CompressedSize;
            f.CompressedData = r.bytes(stored);  // more than the file holds: an error
        }
        r.pos = back;
        Files.push_back(std::move(f));
    }
}

void TZipArchive::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EZipFileError("Cannot open file " + path);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Load(data, 0);
}

Bytes TZipArchive::Content(int index) const {
    if (index < 0 || size_t(index) >= Files.size()) throw EZipFileError("Index out of range.");
    const TLocalFile& f = Files[size_t(index)];
    uint32_t u = f.Local.UncompressedSize ? f.Local.UncompressedSize : f.Central.UncompressedSize;
    uint32_t c = f.Local.CompressedSize;
    if (u == c) return f.CompressedData;  // stored: no check

    // Never more than the limit is inflated: a size claim above it that the data
    // does not bear out stays the short-content CRC error, real data beyond it
    // is refused.
    const uint32_t limit = zipMaxContentSize();
    Bytes out = inflateUpTo(f.CompressedData, u > limit ? limit + 1 : u);
    if (out.size() > limit) throw EZipFileError("Entry \"" + f.FileName + "\" is too large.");
    if (out.size() < u) out.clear();
    uint32_t crc = zipCrc32(out.data(), out.size());
    if (crc != f.Local.Crc32 && crc != f.Central.Crc32)
        throw EZipFileCRCError("CRC Error in \"" + f.FileName + "\".");
    return out;
}

int TZipArchive::IndexOf(const std::string& name) const {
    for (size_t i = 0; i < Files.size(); ++i)
        if (sameTextIgnoringAsciiCase(Files[i].FileName, name)) return int(i);
    return -1;
}

Bytes TZipArchive::Content(const std::string& name) const {
    int i = IndexOf(name);
    if (i < 0) return {};
    return Content(i);
}

}  // namespace quillon
