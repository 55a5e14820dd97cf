/*
 * Reads the storages and streams of a compound file, either from an open file or from an image in
 * memory. Opening loads the sector table (FAT), then the directory, then the mini stream with its
 * own table; each step depends on the one before. Later queries look up a path in the loaded
 * directory, follow the stream's sector chain and copy or locate its bytes. All state of the open
 * source sits in one Impl, which is replaced on each open and after a failed load, so an empty
 * directory means that nothing is open. Sizes and links in the file are treated as claims and are
 * bounded by what the file can hold.
 */
#include "shared/cfb/cfb.h"

#include "shared/utf_convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cfb {

namespace {

// These markers are larger than a table can be, so the range test in chain() ends on them without
// a special case.
constexpr uint32_t kFreeSect = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kMaxRegSect = 0xFFFFFFFA;
// Lies past the end of any directory, so the walk in children() stops on it by its index test
// alone.
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kHeaderSize = 512;
constexpr size_t kDirEntrySize = 128;
// No real file comes near these: a damaged or hostile one is cut off here
// instead of filling memory with its claims.
constexpr uint64_t kMaxDirectoryBytes = uint64_t(16) << 20;
// Sectors followed, or bytes copied, between two looks at the caller's checkpoint.
constexpr uint32_t kCheckEvery = 1u << 16;
// Also caps the size of a single read in readChain.
constexpr uint64_t kCheckBytes = uint64_t(8) << 20;

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters.
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// Compound files compare names by upper-casing them; ASCII and Latin-1 cover
// every name a reader of ours asks for.
char16_t upper(char16_t c) {
    if (c >= u'a' && c <= u'z') return char16_t(c - 32);
    // 0xF7 is the division sign, which has no upper case, and the capital of 0xFF lies outside
    // Latin-1.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
    return c;
}

bool sameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// left, right and child are indexes into Impl::dir: the first two link siblings, child is the top
// of the tree of a storage's own elements. start is a sector of the FAT or of the mini FAT,
// depending on size.
struct DirEntry {
    std::u16string name;
    uint8_t type = 0;  // 0 unused, 1 storage, 2 stream, 5 root
    uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
    uint32_t start = 0;
    uint64_t size = 0;
};

}  // namespace

struct CompoundFile::Impl {
    std::string owned;      // the image, unless the caller keeps it
    // Points into owned or into the caller's memory. It stays empty when a file is the source, so
    // code that uses it directly must rule out fromFile() first.
    std::string_view data;  // the image, when in memory
#ifdef _WIN32
    FILE* file = nullptr;  // otherwise the open file, read where needed
#else
    int fd = -1;
#endif
    uint64_t size = 0;  // of the image or the file
    std::function<void()> checkpoint;
    uint32_t sectorSize = 512;
    uint32_t miniSectorSize = 64;
    uint32_t miniCutoff = 4096;
    uint32_t sectorCount = 0;  // sectors the file holds, a cut-short last one included
    std::vector<uint32_t> fat;
    std::vector<uint32_t> miniFat;
    std::vector<DirEntry> dir;
    // Loaded whole at open, so reading a small stream later needs no file access.
    std::string miniStream;

    // Closes the file together with the Impl; replacing impl_ is therefore what closes an earlier
    // file.
    ~Impl() {
#ifdef _WIN32
        if (file) std::fclose(file);
#else
        if (fd >= 0) ::close(fd);
#endif
    }

    bool fromFile() const {
#ifdef _WIN32
        return file != nullptr;
#else
        return fd >= 0;
#endif
    }

    void check() const {
        if (checkpoint) checkpoint();
    }

    // Copies n bytes at off; what lies past the end of the file reads as zeros.
    bool readAt(uint64_t off, size_t n, char* to) const {
        // With size 1000, off 900 and n 200, have is 100 and the other 100 bytes are zeroed below.
        // An offset past the end gives 0, so size - off is never computed when it would wrap.
        const size_t have = off < size ? size_t(std::min<uint64_t>(n, size - off)) : 0;
        if (have && !fromFile()) std::memcpy(to, data.data() + off, have);
#ifdef _WIN32
        if (have && fromFile() &&
            (_fseeki64(file, int64_t(off), SEEK_SET) != 0 || std::fread(to, 1, have, file) != have))
            return false;
#else
        // pread may deliver less than asked, so it is repeated until have bytes have arrived; an
        // interrupted call is simply retried.
        for (size_t got = 0; have && fromFile() && got < have;) {
            ssize_t r = ::pread(fd, to + got, have - got, off_t(off + got));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;  // the file shrank or cannot be read
            got += size_t(r);
        }
#endif
        if (have < n) std::memset(to + have, 0, n - have);
        return true;
    }

    // Copies a sector; the part past the end of the file reads as zeros.
    bool readSector(uint32_t sector, std::string& out) const {
        // Appends to out, so callers that reuse a buffer clear it first.
        size_t base = out.size();
        out.resize(base + sectorSize, '\0');
        return readAt((uint64_t(sector) + 1) * sectorSize, sectorSize, &out[base]);
    }

    // Follows a chain in a sector table; a chain that revisits a sector is an error.
    bool chain(const std::vector<uint32_t>& table, uint32_t start, uint32_t limit, std::vector<uint32_t>& out,
               std::string& err) const {
        // Each table entry holds the number of the next sector: from start 2, with table[2] = 5
        // and table[5] = kEndOfChain, out becomes 2, 5.
        out.clear();
        if (start == kEndOfChain || start == kFreeSect) return true;
        std::vector<bool> seen(table.size(), false);
        uint32_t s = start;
        while (s != kEndOfChain) {
            // A chain running off the table or the file ends there: writers
            // that cut the file short leave such chains behind.
            if (s >= table.size() || s >= limit) break;
            // Without this test a looping chain would grow out without end.
            if (seen[s]) {
                err = "cycle in sector chain";
                return false;
            }
            seen[s] = true;
            out.push_back(s);
            if (out.size() % kCheckEvery == 0) check();
            s = table[s];
        }
        return true;
    }

    // Gives at most maxBytes, and less when the chain is shorter; a short chain is not an error,
    // so callers that need an exact length must check out.size().
    bool readChain(uint32_t start, uint64_t maxBytes, std::string& out, std::string& err) const {
        std::vector<uint32_t> sectors;
        if (!chain(fat, start, sectorCount, sectors, err)) return false;
        out.clear();
        const uint64_t total = std::min<uint64_t>(maxBytes, uint64_t(sectors.size()) * sectorSize);
        out.reserve(size_t(total));
        // Straight from the file, a run of adjacent sectors at a time (large
        // streams are mostly stored in order), in pieces of bounded size.
        size_t i = 0;
        while (i < sectors.size() && out.size() < total) {
            size_t j = i + 1;
            // For sectors 4, 5, 6, 9 the first read covers 4 to 6 and the second covers 9. With
            // 512-byte sectors a run is split after 16384 sectors.
            while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1 && uint64_t(j - i) * sectorSize < kCheckBytes)
                ++j;
            const uint64_t off = (uint64_t(sectors[i]) + 1) * sectorSize;
            // The last piece stops at the requested length: 1300 bytes in three adjacent 512-byte
            // sectors are read as 1300, not 1536.
            const size_t want = size_t(std::min<uint64_t>(uint64_t(j - i) * sectorSize, total - out.size()));
            const size_t base = out.size();
            out.resize(base + want);
            if (!readAt(off, want, &out[base])) {
                err = "cannot read file";
                return false;
            }
            // Once per piece, so the caller hears from a long read at bounded steps.
            check();
            i = j;
        }
        return true;
    }

    bool readMiniChain(uint32_t start, uint64_t maxBytes, std::string& out, std::string& err) const {
        std::vector<uint32_t> sectors;
        // The extra one admits a partly filled last mini sector; if there is none, the offset test
        // in the loop ends the copy.
        uint32_t limit = uint32_t(std::min<size_t>(miniStream.size() / miniSectorSize + 1, UINT32_MAX));
        if (!chain(miniFat, start, limit, sectors, err)) return false;
        out.clear();
        for (uint32_t s : sectors) {
            if (out.size() >= maxBytes) break;
            // Mini sectors have no header before them, so number s starts at s * 64, unlike the s
            // + 1 of ordinary sectors.
            size_t off = size_t(s) * miniSectorSize;
            if (off >= miniStream.size()) break;
            size_t have = std::min<size_t>(miniSectorSize, miniStream.size() - off);
            out.append(miniStream, off, have);
            if (have < miniSectorSize) break;
        }
        if (out.size() > maxBytes) out.resize(size_t(maxBytes));
        return true;
    }

    bool load(std::string& err);
    // Children of a storage entry, in-order through its red-black tree.
    std::vector<uint32_t> children(uint32_t storage) const;
    int32_t find(const std::vector<std::u16string>& path) const;
};

// The order matters: readChain needs sectorSize, sectorCount and fat, and the mini stream needs
// the root entry and the mini FAT.
bool CompoundFile::Impl::load(std::string& err) {
    unsigned char h[kHeaderSize];
    if (size < kHeaderSize || !readAt(0, kHeaderSize, reinterpret_cast<char*>(h)) || !hasSignature(h, kHeaderSize)) {
        err = "not a compound file";
        return false;
    }
    uint16_t sectorShift = le16(h + 0x1E);
    uint16_t miniShift = le16(h + 0x20);
    // Shift 9 means 512-byte sectors and shift 12 means 4096-byte ones.
    if (sectorShift != 9 && sectorShift != 12) {
        err = "unsupported sector size";
        return false;
    }
    if (miniShift != 6) {
        err = "unsupported mini sector size";
        return false;
    }
    sectorSize = 1u << sectorShift;
    miniSectorSize = 1u << miniShift;
    miniCutoff = le32(h + 0x38);
    // The cutoff is 4096 whatever the header says; it decides which of the two tables a stream's
    // start belongs to.
    if (miniCutoff != 4096) miniCutoff = 4096;
    // The header fills sector -1: sector n starts at (n + 1) * sectorSize.
    uint64_t body = size > sectorSize ? size - sectorSize : 0;
    // Rounds up to count a partial last sector: 1300 bytes with 512-byte sectors leave a body of
    // 788, hence 2 sectors. The cap keeps the count below the special markers.
    sectorCount = uint32_t(std::min<uint64_t>((body + sectorSize - 1) / sectorSize, kMaxRegSect));

    uint32_t fatSectors = le32(h + 0x2C);
    uint32_t firstDir = le32(h + 0x30);
    uint32_t firstMiniFat = le32(h + 0x3C);
    uint32_t miniFatSectors = le32(h + 0x40);
    uint32_t firstDifat = le32(h + 0x44);
    uint32_t difatSectors = le32(h + 0x48);

    const uint32_t perSector = sectorSize / 4;
    // No more FAT sectors are needed than it takes to describe the file's sectors.
    uint64_t needed = (uint64_t(sectorCount) + perSector - 1) / perSector;
    // A header may claim any number, so the file's own size sets the bound: 1000 sectors at 128
    // entries per FAT sector need only 8.
    uint64_t want = std::min<uint64_t>(fatSectors, needed);

    std::vector<uint32_t> fatList;
    // The header itself lists the first 109 FAT sectors; larger files continue the list in the
    // DIFAT chain read below.
    for (uint32_t i = 0; i < 109 && fatList.size() < want; ++i) {
        uint32_t s = le32(h + 0x4C + 4 * i);
        if (s > kMaxRegSect) break;
        fatList.push_back(s);
    }
    {
        uint32_t d = firstDifat;
        std::vector<bool> seen(sectorCount, false);
        uint32_t steps = 0;
        std::string sec;
        // Ends when enough FAT sectors are known, when the link leaves the file (as the end marker
        // does), or when the chain outruns the length the header gives.
        while (fatList.size() < want && d < sectorCount && steps <= difatSectors + 1) {
            if (seen[d]) {
                err = "cycle in DIFAT chain";
                return false;
            }
            seen[d] = true;
            ++steps;
            sec.clear();
            if (!readSector(d, sec)) {
                err = "cannot read file";
                return false;
            }
            if (steps % 1024 == 0) check();
            const unsigned char* p = reinterpret_cast<const unsigned char*>(sec.data());
            // The last entry of a DIFAT sector is the link to the next one, so a 512-byte sector
            // lists 127 FAT sectors, not 128.
            for (uint32_t i = 0; i + 1 < perSector && fatList.size() < want; ++i) {
                uint32_t s = le32(p + 4 * i);
                if (s > kMaxRegSect) continue;
                fatList.push_back(s);
            }
            d = le32(p + 4 * (perSector - 1));
        }
    }
    // Never longer than sectorCount. Entries that do not get filled stay kFreeSect, which ends a
    // chain that reaches them.
    fat.assign(std::min<uint64_t>(uint64_t(fatList.size()) * perSector, sectorCount), kFreeSect);
    {
        std::string sec;
        size_t k = 0;
        for (uint32_t s : fatList) {
            if (k >= fat.size()) break;
            sec.clear();
            // A FAT sector past the end of the file counts as 128 or 1024 free entries. Skipping
            // it instead would shift the entries of later FAT sectors to wrong sector numbers.
            if (s >= sectorCount) sec.assign(sectorSize, '\xFF');
            else if (!readSector(s, sec)) {
                err = "cannot read file";
                return false;
            }
            if (k % (size_t(perSector) * 1024) == 0) check();
            const unsigned char* p = reinterpret_cast<const unsigned char*>(sec.data());
            for (uint32_t i = 0; i < perSector && k < fat.size(); ++i) fat[k++] = le32(p + 4 * i);
        }
    }

    std::string dirBytes;
    // The directory is an ordinary chain, so it can be read only once the FAT is complete.
    if (!readChain(firstDir, kMaxDirectoryBytes, dirBytes, err)) return false;
    size_t n = dirBytes.size() / kDirEntrySize;
    if (n == 0) {
        err = "empty directory";
        return false;
    }
    dir.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char* e = reinterpret_cast<const unsigned char*>(dirBytes.data()) + i * kDirEntrySize;
        DirEntry& d = dir[i];
        uint16_t nameBytes = le16(e + 0x40);
        // The stored length is in bytes and includes the closing null: 10 bytes mean 4 characters.
        // The cap of 31 keeps the reads inside the 64-byte name field.
        size_t units = nameBytes >= 2 ? std::min<size_t>(nameBytes / 2 - 1, 31) : 0;
        for (size_t k = 0; k < units; ++k) {
            char16_t c = char16_t(le16(e + 2 * k));
            if (c == 0) break;
            d.name += c;
        }
        d.type = e[0x42];
        d.left = le32(e + 0x44);
        d.right = le32(e + 0x48);
        d.child = le32(e + 0x4C);
        d.start = le32(e + 0x74);
        d.size = le64(e + 0x78);
        if (sectorSize == 512) d.size &= 0xFFFFFFFFu;  // version 3: the high half is undefined
    }
    if (dir[0].type != 5) {
        err = "no root entry";
        return false;
    }

    // The mini stream holds only streams below the cutoff, so it never needs
    // to be larger than the stream limit; neither does its table.
    const uint64_t miniLimit = std::max<uint64_t>(maxStreamSize(), 1);
    std::string miniFatBytes;
    // The table takes 4 bytes for each 64-byte mini sector, so under a 256 MB stream limit it is
    // cut at 16 MB.
    if (miniFatSectors > 0 &&
        !readChain(firstMiniFat,
                   std::min<uint64_t>(uint64_t(miniFatSectors) * sectorSize, miniLimit / miniSectorSize * 4),
                   miniFatBytes, err))
        return false;
    miniFat.resize(miniFatBytes.size() / 4);
    for (size_t i = 0; i < miniFat.size(); ++i)
        miniFat[i] = le32(reinterpret_cast<const unsigned char*>(miniFatBytes.data()) + 4 * i);
    // The root entry's start and size describe the mini stream. It is read no further than the
    // mini FAT can address, so without a mini FAT it stays empty.
    if (!readChain(dir[0].start, std::min<uint64_t>(dir[0].size, uint64_t(miniFat.size()) * miniSectorSize), miniStream,
                   err))
        return false;
    return true;
}

// Returns indexes into dir in tree order: a child 3 with left 1 and right 5 gives 1, 3, 5.
std::vector<uint32_t> CompoundFile::Impl::children(uint32_t storage) const {
    std::vector<uint32_t> out;
    if (storage >= dir.size()) return out;
    std::vector<bool> seen(dir.size(), false);
    // Marked up front, so a link back to the storage itself ends that branch.
    seen[storage] = true;
    // In-order walk with an explicit stack; every entry is visited at most once,
    // so a damaged tree cannot loop.
    std::vector<uint32_t> stack;
    uint32_t cur = dir[storage].child;
    while (true) {
        while (cur < dir.size() && !seen[cur]) {
            seen[cur] = true;
            stack.push_back(cur);
            cur = dir[cur].left;
        }
        if (stack.empty()) break;
        uint32_t e = stack.back();
        stack.pop_back();
        // Entries of other types are left out, but the walk still goes on through their links.
        if (dir[e].type == 1 || dir[e].type == 2) out.push_back(e);
        cur = dir[e].right;
    }
    return out;
}

// Starts at the root, entry 0, so an empty path returns the root; a part without a match returns
// -1. Siblings are compared one after another, so a lookup does not rely on the tree being sorted
// by name.
int32_t CompoundFile::Impl::find(const std::vector<std::u16string>& path) const {
    uint32_t cur = 0;
    for (const auto& part : path) {
        bool found = false;
        for (uint32_t c : children(cur)) {
            if (sameName(dir[c].name, part)) {
                cur = c;
                found = true;
                break;
            }
        }
        if (!found) return -1;
    }
    return int32_t(cur);
}

CompoundFile::CompoundFile() : impl_(std::make_unique<Impl>()) {}
CompoundFile::~CompoundFile() = default;

bool CompoundFile::hasSignature(const void* data, size_t size) {
    return data && size >= sizeof kSignature && std::memcmp(data, kSignature, sizeof kSignature) == 0;
}

bool CompoundFile::open(const std::u16string& path) {
    // Drops the earlier source first, so a failed open does not leave the old file readable.
    impl_ = std::make_unique<Impl>();
    error_.clear();
    // Only a regular file: a FIFO would block the open or the reads, a device
    // (a link to /dev/zero) would never end. Non-blocking, so that a FIFO is
    // refused rather than waited on.
#ifdef _WIN32
    FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"rb");
    struct _stat64 st;
    if (f && (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)) {
        std::fclose(f);
        error_ = "not a regular file";
        return false;
    }
    impl_->file = f;
#else
    int fd = ::open(utf::toUtf8(path, utf::Lone::Escape).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    // A descriptor that failed to open skips this block and is reported by the fromFile() test
    // below.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        error_ = "not a regular file";
        return false;
    }
    // From here on the Impl owns the descriptor, and a failed load closes it by replacing the
    // Impl.
    impl_->fd = fd;
#endif
    if (!impl_->fromFile()) {
        error_ = "cannot open file";
        return false;
    }
    return load(uint64_t(st.st_size));
}

// Shared by the three open functions, which must have put their source into impl_ before. The size
// and checkpoint have to be set first, because the parse uses both.
bool CompoundFile::load(uint64_t size) {
    impl_->size = size;
    impl_->checkpoint = checkpoint_;
    if (!impl_->load(error_)) {
        impl_ = std::make_unique<Impl>();
        return false;
    }
    return true;
}

bool CompoundFile::openMemory(std::string data) {
    impl_ = std::make_unique<Impl>();
    impl_->owned = std::move(data);
    // Taken only after the move: a short string keeps its characters inside the object, so a view
    // of the old one would dangle.
    impl_->data = impl_->owned;
    error_.clear();
    return load(impl_->data.size());
}

bool CompoundFile::openView(const void* data, size_t size) {
    impl_ = std::make_unique<Impl>();
    // Nothing is copied. Null data leaves an empty view, which then fails as too short to be a
    // compound file.
    if (data) impl_->data = std::string_view(static_cast<const char*>(data), size);
    error_.clear();
    return load(impl_->data.size());
}

std::vector<Entry> CompoundFile::rootEntries() const { return entries({}); }

// An unknown path, a path to a stream and an empty storage give the same empty list, and error()
// is not set.
std::vector<Entry> CompoundFile::entries(const std::vector<std::u16string>& storagePath) const {
    std::vector<Entry> out;
    if (impl_->dir.empty()) return out;
    int32_t s = impl_->find(storagePath);
    if (s < 0 || (impl_->dir[s].type != 1 && impl_->dir[s].type != 5)) return out;
    for (uint32_t c : impl_->children(uint32_t(s))) {
        const DirEntry& d = impl_->dir[c];
        out.push_back(Entry{d.name, d.type == 1, d.type == 2 ? d.size : 0});
    }
    return out;
}

// On failure out is empty and error() gives the reason; an empty stream succeeds with an empty
// out.
bool CompoundFile::readStream(const std::vector<std::u16string>& path, std::string& out) const {
    out.clear();
    if (impl_->dir.empty()) {
        error_ = "no compound file open";
        return false;
    }
    // An empty path would lead find() to the root, which is not a stream.
    int32_t i = path.empty() ? -1 : impl_->find(path);
    if (i < 0 || impl_->dir[i].type != 2) {
        error_ = "stream not found";
        return false;
    }
    const DirEntry& d = impl_->dir[i];
    if (d.size == 0) return true;
    // Above the limit the stream is refused before anything is read; a size
    // its chain does not bear out is taken at the chain's length.
    if (d.size > maxStreamSize() && d.size >= impl_->miniCutoff) {
        std::vector<uint32_t> sectors;
        if (!impl_->chain(impl_->fat, d.start, impl_->sectorCount, sectors, error_)) return false;
        if (std::min<uint64_t>(d.size, uint64_t(sectors.size()) * impl_->sectorSize) > maxStreamSize()) {
            error_ = "stream too large (" + std::to_string(d.size >> 20) + " MB)";
            return false;
        }
    }
    // A stream of 4095 bytes comes from the mini stream, one of 4096 from ordinary sectors.
    bool ok = d.size < impl_->miniCutoff ? impl_->readMiniChain(d.start, d.size, out, error_)
                                         : impl_->readChain(d.start, d.size, out, error_);
    // Pieces read before the failure are dropped, so callers do not see a partial stream.
    if (!ok) out.clear();
    return ok;
}

bool CompoundFile::hasRootStream(const std::u16string& name) const {
    if (impl_->dir.empty()) return false;
    int32_t i = impl_->find({name});
    return i >= 0 && impl_->dir[i].type == 2;
}

bool CompoundFile::rootStreamRuns(const std::u16string& name, std::vector<std::string_view>& runs) const {
    runs.clear();
    if (impl_->dir.empty()) return false;
    int32_t i = impl_->find({name});
    if (i < 0 || impl_->dir[i].type != 2) return false;
    const DirEntry& d = impl_->dir[i];
    // Views need the bytes to lie in the caller's or the owned image; a small stream lies in
    // miniStream, and a file on disk has no image at all.
    if (d.size == 0 || d.size < impl_->miniCutoff || impl_->fromFile()) return false;
    std::vector<Extent> extents;
    if (!rootStreamExtents(name, extents)) return false;
    for (const Extent& e : extents) {
        // Written as a subtraction so that offset plus size cannot overflow. A run past the end
        // would need zeros that the image does not hold, so the call gives up.
        if (e.offset > impl_->size || e.size > impl_->size - e.offset) {
            runs.clear();
            return false;
        }
        runs.emplace_back(impl_->data.data() + e.offset, size_t(e.size));
    }
    return true;
}

bool CompoundFile::rootStreamExtents(const std::u16string& name, std::vector<Extent>& extents) const {
    extents.clear();
    if (impl_->dir.empty()) return false;
    int32_t i = impl_->find({name});
    if (i < 0 || impl_->dir[i].type != 2) return false;
    const DirEntry& d = impl_->dir[i];
    if (d.size == 0 || d.size < impl_->miniCutoff) return false;
    std::vector<uint32_t> sectors;
    // A local text, so a failed chain here leaves error() as it was.
    std::string err;
    if (!impl_->chain(impl_->fat, d.start, impl_->sectorCount, sectors, err)) return false;
    const uint64_t sectorSize = impl_->sectorSize;
    // Bounded by the chain's length, so k cannot pass the end of sectors while bytes are left.
    uint64_t left = std::min<uint64_t>(d.size, uint64_t(sectors.size()) * sectorSize);
    size_t k = 0;
    while (left > 0) {
        size_t j = k + 1;
        while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1) ++j;
        // For sectors 4, 5, 9 of 512 bytes and a stream of 1300, the extents are offset 2560 with
        // 1024 bytes and offset 5120 with 276.
        const uint64_t off = (uint64_t(sectors[k]) + 1) * sectorSize;
        const uint64_t len = std::min<uint64_t>(uint64_t(j - k) * sectorSize, left);
        extents.push_back(Extent{off, len});
        left -= len;
        k = j;
    }
    return true;
}

// With nothing open the size is 0, so this succeeds and gives zeros.
bool CompoundFile::readAt(uint64_t offset, size_t n, char* to) const {
    if (!impl_->readAt(offset, n, to)) {
        error_ = "cannot read file";
        return false;
    }
    impl_->check();
    return true;
}

// Returns a reference to one limit shared by all CompoundFile objects, 256 MB at first; assigning
// to it changes it for them all. Loading uses it too, to bound the mini stream's table, so there a
// change counts from the next open.
uint64_t& CompoundFile::maxStreamSize() {
    static uint64_t limit = uint64_t(256) << 20;
    return limit;
}

}  // namespace cfb
