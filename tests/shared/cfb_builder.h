// Builds small compound-file images (version 3 with 512-byte sectors, or
// version 4 with 4096-byte sectors) for tests.
// Streams under 4096 bytes go to the mini stream.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testcfb {

// The position in the vector given to build fixes the directory index: element i becomes entry i +
// 1, because entry 0 is the root.
struct Stream {
    std::u16string name;
    std::string data;
    bool storage = false;  // an empty storage entry
};

// Pairs the finished file bytes with the positions a test needs to damage them at a known place.
// The offsets are not checked against bytes.size(), so the caller must stay inside the image.
struct Image {
    std::string bytes;
    // For a stream under 4096 bytes the number counts 64-byte units inside the mini stream, so
    // sectorOffset and fatEntryOffset do not apply to it. Empty streams and storages hold
    // 0xFFFFFFFE.
    std::vector<uint32_t> start;  // first sector (or mini sector) of each stream
    uint32_t fatSector = 0;       // first FAT sector
    uint32_t dirSector = 0;
    size_t sectorSize = 512;
    // The header fills one whole sector, so sector 0 starts at sectorSize; with 512-byte sectors,
    // sector 3 starts at 2048.
    size_t sectorOffset(uint32_t s) const { return (size_t(s) + 1) * sectorSize; }
    // memcpy is used because off need not be aligned for a uint32_t. The bytes go out in host
    // order, which matches the format on a little-endian machine.
    void put32(size_t off, uint32_t v) { std::memcpy(&bytes[off], &v, 4); }
    uint32_t get32(size_t off) const {
        uint32_t v;
        std::memcpy(&v, &bytes[off], 4);
        return v;
    }
    // FAT entry of sector s (the FAT is contiguous from fatSector).
    size_t fatEntryOffset(uint32_t s) const { return sectorOffset(fatSector) + 4 * size_t(s); }
};

inline Image build(const std::vector<Stream>& streams, uint16_t sectorShift = 9) {
    const size_t S = size_t(1) << sectorShift;
    const uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;
    std::vector<std::string> sectors;  // data sectors after the FAT
    std::vector<uint32_t> next;        // FAT values for data sectors (indexes relative)
    // Cuts d into zero-padded sectors and returns the index of the first, still counted without
    // the FAT sectors. Each link is read after its push, so it names the following sector: 1100
    // bytes at S = 512 give the links 1, 2 and then kEnd. Empty data takes no sector.
    auto addChain = [&](const std::string& d) -> uint32_t {
        if (d.empty()) return kEnd;
        uint32_t first = uint32_t(sectors.size());
        for (size_t off = 0; off < d.size(); off += S) {
            std::string s = d.substr(off, S);
            s.resize(S, '\0');
            sectors.push_back(s);
            next.push_back(uint32_t(sectors.size()));
        }
        next.back() = kEnd;
        return first;
    };
    Image img;
    std::string mini;
    std::vector<uint32_t> miniFat;
    std::vector<uint32_t> starts(streams.size(), kEnd);
    std::vector<bool> inMini(streams.size(), false);
    for (size_t i = 0; i < streams.size(); ++i) {
        const auto& s = streams[i];
        // The limit has to equal the cutoff written at 0x38 in the header, since a reader uses
        // that value to decide which of the two tables a start number belongs to.
        if (s.storage || s.data.empty() || s.data.size() >= 4096) continue;
        inMini[i] = true;
        // Padding keeps mini a multiple of 64, so the division is exact. After a first stream of
        // 300 bytes, which takes five units, the next one starts at 5.
        starts[i] = uint32_t(mini.size() / 64);
        for (size_t off = 0; off < s.data.size(); off += 64) {
            std::string part = s.data.substr(off, 64);
            part.resize(64, '\0');
            mini += part;
            miniFat.push_back(uint32_t(mini.size() / 64));
        }
        miniFat.back() = kEnd;
    }
    // Relative sector numbers; shifted by the FAT sector count below.
    std::vector<uint32_t> rel(streams.size(), kEnd);
    for (size_t i = 0; i < streams.size(); ++i)
        if (!inMini[i] && !streams[i].storage) rel[i] = addChain(streams[i].data);
    // The collected small streams are stored as one ordinary chain, whose start and size go into
    // the root entry.
    uint32_t miniStart = addChain(mini);
    std::string mf;
    for (uint32_t v : miniFat) mf.append(reinterpret_cast<const char*>(&v), 4);
    uint32_t miniFatStart = addChain(mf);
    uint32_t miniFatCount = uint32_t((mf.size() + S - 1) / S);
    // Directory: root, then each entry as the right child of the one before.
    std::string dir;
    // Appends one 128-byte entry. Names are cut to 31 units, and the length at 0x40 counts bytes
    // with the terminating null: "1Table" gives 14. The link at 0x44 stays empty, so siblings hang
    // together through right alone.
    auto entry = [&](const std::u16string& name, uint8_t type, uint32_t right, uint32_t child, uint32_t start,
                     uint32_t size) {
        std::string e(128, '\0');
        std::memcpy(&e[0], name.data(), std::min<size_t>(name.size(), 31) * 2);
        uint16_t nb = uint16_t((std::min<size_t>(name.size(), 31) + 1) * 2);
        std::memcpy(&e[0x40], &nb, 2);
        e[0x42] = char(type);
        e[0x43] = 1;
        uint32_t none = 0xFFFFFFFF;
        std::memcpy(&e[0x44], &none, 4);
        std::memcpy(&e[0x48], &right, 4);
        std::memcpy(&e[0x4C], &child, 4);
        std::memcpy(&e[0x74], &start, 4);
        std::memcpy(&e[0x78], &size, 4);
        dir += e;
    };
    // Where each start field lies in dir, with the relative sector it must get. The final numbers
    // depend on the FAT size, which depends on the directory's own length, so they are filled in
    // later.
    std::vector<size_t> dirStartFields;
    std::vector<uint32_t> relStarts;
    dirStartFields.push_back(0x74);  // root
    relStarts.push_back(miniStart);
    entry(u"Root Entry", 5, 0xFFFFFFFF, streams.empty() ? 0xFFFFFFFF : 1, 0, uint32_t(mini.size()));
    for (size_t i = 0; i < streams.size(); ++i) {
        // Entry i + 1 belongs to stream i, so its right sibling is i + 2; the last one has none.
        uint32_t right = i + 1 < streams.size() ? uint32_t(i + 2) : 0xFFFFFFFF;
        dirStartFields.push_back(dir.size() + 0x74);
        // The marker means that the start is final already: mini sector numbers count from the
        // mini stream and do not move with the FAT.
        relStarts.push_back(inMini[i] ? 0xFFFFFFF0u : rel[i]);
        entry(streams[i].name, streams[i].storage ? 1 : 2, right, 0xFFFFFFFF, inMini[i] ? starts[i] : 0,
              uint32_t(streams[i].data.size()));
    }
    while (dir.size() % S) dir.append(128, '\0');
    // Added last, so the directory ends the file. Tests depend on this when they shorten an image
    // and expect to lose only unused directory space.
    uint32_t dirStart = addChain(dir);
    uint32_t total = uint32_t(sectors.size());
    // The FAT must also cover its own sectors. With 128 entries per 512-byte sector, 127 data
    // sectors fit in one FAT sector, while 128 need two.
    uint32_t fatN = 1;
    while (uint64_t(fatN) * (S / 4) < total + fatN) ++fatN;
    // Moves a relative number behind the FAT and leaves the special values from 0xFFFFFFF0 up
    // untouched.
    auto shift = [&](uint32_t v) { return v >= 0xFFFFFFF0u ? v : v + fatN; };
    // Patch directory starts now that the FAT size is known.
    for (size_t k = 0; k < dirStartFields.size(); ++k) {
        if (relStarts[k] == 0xFFFFFFF0u) continue;
        uint32_t v = shift(relStarts[k]);
        size_t off = dirStartFields[k];
        // dirStart is still relative here, as it indexes the vector. The field cannot straddle two
        // sectors because 128 divides S.
        std::memcpy(&sectors[dirStart + off / S][off % S], &v, 4);
    }
    std::string header(512, '\0');
    const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(&header[0], sig, 8);
    auto h16 = [&](size_t o, uint16_t v) { std::memcpy(&header[o], &v, 2); };
    auto h32 = [&](size_t o, uint32_t v) { std::memcpy(&header[o], &v, 4); };
    h16(0x18, 0x3E);
    h16(0x1A, sectorShift == 12 ? 4 : 3);
    h16(0x1C, 0xFFFE);
    h16(0x1E, sectorShift);
    h16(0x20, 6);
    h32(0x2C, fatN);
    h32(0x30, shift(dirStart));
    h32(0x38, 4096);
    h32(0x3C, mf.empty() ? kEnd : shift(miniFatStart));
    h32(0x40, miniFatCount);
    h32(0x44, kEnd);
    h32(0x48, 0);
    // The FAT occupies sectors 0 to fatN - 1, listed here in order. These 109 slots are the only
    // list written, so fatN must not exceed 109.
    for (int i = 0; i < 109; ++i) h32(0x4C + 4 * i, i < int(fatN) ? uint32_t(i) : kFree);
    std::vector<uint32_t> fat(size_t(fatN) * (S / 4), kFree);
    for (uint32_t i = 0; i < fatN; ++i) fat[i] = kFatSect;
    for (uint32_t i = 0; i < total; ++i) fat[fatN + i] = shift(next[i]);
    header.resize(S, '\0');
    img.bytes = header;
    img.sectorSize = S;
    img.bytes.append(reinterpret_cast<const char*>(fat.data()), fat.size() * 4);
    for (auto& s : sectors) img.bytes += s;
    img.fatSector = 0;
    img.dirSector = shift(dirStart);
    for (size_t i = 0; i < streams.size(); ++i) img.start.push_back(inMini[i] ? starts[i] : shift(rel[i]));
    return img;
}

}  // namespace testcfb
