/*
 * Opens a zip archive from a byte source, lists its entries from the central directory and unpacks
 * them by name or index. The constructor runs one of two directory scans, chosen by
 * rules_.directory, and the same setting later picks the matching reader, because each reader
 * relies on fields its own scan has filled. Reads of the source pass through Archive::readAt,
 * which checks them against size_, and faults leave through fail, which throws in the wording of
 * the rules. The whole-entry readers share inflateRange, while readPieces has its own loop so that
 * it can hand data on without collecting it.
 */
#include "shared/zip/zip.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace zip {

namespace {

// Signatures are compared as little-endian numbers, so this one stands in the file as the bytes 50
// 4B 05 06.
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
constexpr size_t kEndSize = 22;
// The comment length is a 16-bit field, which bounds how far back from the end of the file the end
// record can lie.
constexpr size_t kMaxComment = 0xFFFF;
constexpr size_t kChunk = size_t(1) << 20;  // entries are read and inflated a piece at a time
constexpr size_t kStep = size_t(1) << 16;   // output past an entry's stated size grows by this much

// Built byte by byte, so the result does not depend on the machine's byte order and p needs no
// alignment. The caller makes sure that the bytes are there.
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const unsigned char* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// Serves an archive from memory, either from a string it owns or from a view of the caller's
// bytes, which must then outlive it. readAt checks no range itself: Archive::readAt has compared
// pos and n with size() before it calls.
class MemorySource : public Source {
public:
    explicit MemorySource(std::string bytes) : owned_(std::move(bytes)), view_(owned_) {}
    explicit MemorySource(std::string_view bytes) : view_(bytes) {}
    uint64_t size() const override { return view_.size(); }
    bool readAt(uint64_t pos, void* to, size_t n) override {
        if (n) std::memcpy(to, view_.data() + pos, n);
        return true;
    }

private:
    // Must stay declared before view_: members are initialised in this order, and the owning
    // constructor takes view_ from owned_.
    std::string owned_;
    std::string_view view_;
};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Brings both sides of a comparison to one form: backslashes become slashes, ASCII letters lower
// case, and leading slashes go. "\Word\Document.xml" becomes "word/document.xml"; a name of
// slashes alone becomes empty.
std::string partName(const std::string& name) {
    std::string out;
    for (char c : name) out += c == '\\' ? '/' : lowerAscii(c);
    size_t lead = out.find_first_not_of('/');
    return lead == std::string::npos ? std::string() : out.substr(lead);
}

bool sameIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The meaning of detail depends on the fault: here it is the size in MB for TooLarge. The other
// faults ignore it.
std::string documentWording(Fault f, const std::string& entry, const std::string& detail) {
    switch (f) {
        case Fault::NotAZip: return "Not a zip archive";
        case Fault::Truncated: return "Zip archive is truncated";
        case Fault::ReadFailed: return "Error reading zip archive";
        case Fault::DirectoryMissing: return "Central directory not found";
        case Fault::Zip64Damaged: return "Zip64 end of central directory is damaged";
        case Fault::DirectoryDamaged: return "Central directory is damaged";
        case Fault::DirectoryTooLarge: return "Central directory is too large";
        case Fault::NotFound: return "File " + quoted(entry) + " not found in the zip archive";
        case Fault::Encrypted: return "Zip entry " + quoted(entry) + " is encrypted";
        case Fault::UnknownMethod: return "Unsupported compression method in zip entry " + quoted(entry);
        case Fault::TooLarge: return "Zip entry " + quoted(entry) + " is too large (" + detail + " MB)";
        case Fault::HeaderDamaged:
        case Fault::Damaged: return "Zip entry " + quoted(entry) + " is damaged";
        case Fault::CrcMismatch: return "CRC error in zip entry " + quoted(entry);
        case Fault::IndexOutOfRange: return "No such zip entry";
    }
    return "Zip archive is damaged";
}

// For NotAZip a non-empty detail is just a flag that picks the "too short" text. For Truncated, an
// empty entry name means that the archive as a whole was cut short, not one entry.
std::string workbookWording(Fault f, const std::string& entry, const std::string& detail) {
    switch (f) {
        case Fault::NotAZip:
            return detail.empty() ? "zip central directory not found" : "not a zip archive (too short)";
        case Fault::Truncated:
            return entry.empty() ? "zip archive is truncated" : "zip entry outside the file: " + entry;
        case Fault::ReadFailed: return "cannot read the file";
        case Fault::DirectoryMissing: return "zip central directory outside the file";
        case Fault::Zip64Damaged: return "zip64 directory damaged";
        case Fault::DirectoryDamaged: return "zip central directory damaged";
        case Fault::DirectoryTooLarge: return "zip central directory too large";
        case Fault::NotFound: return "zip entry not found: " + entry;
        case Fault::Encrypted: return "zip entry is encrypted: " + entry;
        case Fault::UnknownMethod: return "unsupported zip compression method " + detail;
        case Fault::HeaderDamaged: return "zip local header damaged: " + entry;
        case Fault::TooLarge: return "zip entry too large: " + entry;
        case Fault::Damaged: return "zip entry damaged or truncated: " + entry;
        case Fault::CrcMismatch: return "zip entry fails its CRC: " + entry;
        case Fault::IndexOutOfRange: return "no such zip entry";
    }
    return "zip archive damaged";
}

// Here detail is the message from zlib. Faults without a case of their own share the default text.
std::string libraryWording(Fault f, const std::string& entry, const std::string& detail) {
    switch (f) {
        case Fault::NotFound: return "Entry " + quoted(entry) + " not found.";
        case Fault::TooLarge: return "Entry " + quoted(entry) + " is too large.";
        case Fault::Damaged: return "zlib: " + detail;
        case Fault::CrcMismatch: return "CRC Error in " + quoted(entry) + ".";
        case Fault::IndexOutOfRange: return "Index out of range.";
        default: return "Stream read error";
    }
}

// How inflateRange stopped: at the end of the deflate stream, with the input gone before that end,
// with the output limit reached, or on an error. Which of these is acceptable is left to the
// caller.
enum class Inflated { Ended, InputUsedUp, Full, Failed };

// The fixed part of a central directory record, from just after its signature.
struct CentralRecord {
    Entry entry;
    size_t nameLen, extraLen, commentLen;
};
// r points past the 4-byte signature, so each offset is 4 less than in the full 46-byte record:
// the local header offset at 42 is read at 38. The 42 bytes from r on must be readable. Name,
// extra field and comment follow them and are left to the caller.
CentralRecord centralRecord(const unsigned char* r) {
    CentralRecord c{};
    c.entry.flags = le16(r + 4);
    c.entry.method = le16(r + 6);
    c.entry.crc = le32(r + 12);
    c.entry.compressedSize = le32(r + 16);
    c.entry.size = le32(r + 20);
    c.nameLen = le16(r + 24);
    c.extraLen = le16(r + 26);
    c.commentLen = le16(r + 28);
    c.entry.localHeaderOffset = le32(r + 38);
    return c;
}

}  // namespace

Rules Rules::documents() { return {.wording = documentWording}; }

Rules Rules::workbooks() {
    // With sizeAsRecorded off, the recorded size is a hint for buffers and maxEntrySize() is the
    // cap on the output.
    return {.names = Names::PartName, .crc = Crc::Unchecked, .sizeAsRecorded = false, .wording = workbookWording};
}

Rules Rules::library() {
    // AtEnd selects readDirectoryAtEnd and with it readAtEnd, which does its own size and CRC
    // checks without looking at crc or sizeAsRecorded.
    return {.directory = Directory::AtEnd,
            .names = Names::IgnoreAsciiCase,
            .crc = Crc::LocalOrCentral,
            .sizeAsRecorded = false,
            .wording = libraryWording};
}

// Feeds zlib in pieces because its length parameter is a uInt, which may be narrower than size_t.
// Empty data gives 0, the starting value.
uint32_t crc32Of(const void* data, size_t size) {
    uLong c = crc32(0L, Z_NULL, 0);
    auto p = static_cast<const Bytef*>(data);
    while (size > 0) {
        uInt n = uInt(std::min(size, kChunk));
        c = crc32(c, p, n);
        p += n;
        size -= n;
    }
    return uint32_t(c);
}

// Returns a reference to one process-wide value, 256 MiB at first, so an assignment through it
// affects archives already open as well. It also bounds the central directory in
// readLocatedDirectory.
uint64_t& Archive::maxEntrySize() {
    static uint64_t limit = uint64_t(256) << 20;
    return limit;
}

Archive::Archive(std::unique_ptr<Source> source, Rules rules) : source_(std::move(source)), rules_(rules) {
    // Set before anything can go wrong, since fail calls rules_.wording. In the same way size_
    // must be known before a directory scan, because readAt checks against it.
    if (!rules_.wording) rules_.wording = documentWording;
    if (!source_) fail(Fault::ReadFailed, {});
    size_ = source_->size();
    if (rules_.directory == Rules::Directory::AtEnd) readDirectoryAtEnd();
    else readLocatedDirectory();
}

Archive Archive::fromBytes(std::string bytes, Rules rules) {
    return Archive(std::make_unique<MemorySource>(std::move(bytes)), rules);
}

Archive Archive::overBytes(std::string_view bytes, Rules rules) {
    return Archive(std::make_unique<MemorySource>(bytes), rules);
}

Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

// Does not return: both paths throw. Callers rely on this and go on without a return, for example
// by dereferencing a pointer they have just tested. A CRC fault has its own exception type, so it
// can be caught apart from the rest.
void Archive::fail(Fault fault, const std::string& entry, const std::string& detail) const {
    std::string text = rules_.wording(fault, entry, detail);
    if (fault == Fault::CrcMismatch) throw CrcError(fault, entry, text);
    throw Error(fault, entry, text);
}

void Archive::readAt(uint64_t pos, void* to, size_t n) const {
    // Written as a subtraction because pos + n could wrap around. With size_ 100, pos 90 and n 20,
    // 20 > 10 reports Truncated.
    if (pos > size_ || n > size_ - pos) fail(Fault::Truncated, {});
    if (!source_->readAt(pos, to, n)) fail(Fault::ReadFailed, {});
}

// Finds the end record by searching backwards, follows it to the directory, loads that in one
// piece and turns its records into entries_. Local headers are not touched here; locatedData reads
// them when an entry is asked for.
void Archive::readLocatedDirectory() {
    if (size_ < kEndSize) fail(Fault::NotAZip, {}, "short");

    // The end record sits at the very end, or before a comment of up to 64 KiB.
    size_t tail = size_t(std::min<uint64_t>(size_, kEndSize + kMaxComment));
    std::vector<unsigned char> buf(tail);
    readAt(size_ - tail, buf.data(), tail);
    // Prefer a record whose comment ends exactly at the end of the file: the comment
    // itself may hold the signature. Then accept one followed by stray bytes.
    size_t endPos = SIZE_MAX;
    for (int pass = 0; pass < 2 && endPos == SIZE_MAX; ++pass) {
        // Starts at the last position where a whole end record still fits and goes down to 0, so
        // the record nearest the end of the file wins. With tail equal to 22, position 0 is the
        // one tried.
        for (size_t i = tail - kEndSize + 1; i-- > 0;) {
            if (le32(&buf[i]) != kEndSig) continue;
            size_t end = i + kEndSize + le16(&buf[i + 20]);
            if (pass == 0 ? end == tail : end <= tail) {
                endPos = i;
                break;
            }
        }
    }
    if (endPos == SIZE_MAX) fail(Fault::NotAZip, {});
    const unsigned char* e = &buf[endPos];
    uint64_t count = le16(e + 10);
    uint64_t dirSize = le32(e + 12);
    uint64_t dirOffset = le32(e + 16);
    uint64_t endAbs = size_ - tail + endPos;
    bool zip64 = false;

    // All ones in a field means that the real value may be in the zip64 record, which is found
    // through a 20-byte locator directly before the end record. Without a locator the values are
    // taken literally, so an archive of exactly 65535 entries still opens.
    if ((count == 0xFFFF || dirSize == 0xFFFFFFFF || dirOffset == 0xFFFFFFFF) && endAbs >= 20) {
        unsigned char loc[20];
        readAt(endAbs - 20, loc, 20);
        if (le32(loc) == kEnd64LocatorSig) {
            unsigned char e64[56];
            uint64_t at = le64(loc + 8);
            // Checked ahead of readAt so that a bad position is reported as zip64 damage and not
            // as a truncated archive.
            if (at > size_ || size_ - at < sizeof e64) fail(Fault::Zip64Damaged, {});
            readAt(at, e64, sizeof e64);
            if (le32(e64) != kEnd64Sig) fail(Fault::Zip64Damaged, {});
            count = le64(e64 + 32);
            dirSize = le64(e64 + 40);
            dirOffset = le64(e64 + 48);
            zip64 = true;
        }
    }
    // Bytes prepended to the archive (a self-extractor stub) shift every offset.
    uint64_t shift = 0;
    // Normally the directory ends where the end record begins, and any gap is the prepended
    // length: offset 1000, size 200 and an end record at 1700 give a shift of 500. Under zip64 the
    // gap holds the zip64 records themselves, so no shift is derived.
    if (!zip64 && dirOffset + dirSize < endAbs) shift = endAbs - (dirOffset + dirSize);
    // The order matters: each test makes sure that the subtraction in the next one cannot go below
    // zero.
    if (dirOffset > size_ || shift > size_ - dirOffset || dirSize > size_ - dirOffset - shift)
        fail(Fault::DirectoryMissing, {});

    // A directory of this size would list millions of parts: no document has that.
    if (dirSize > maxEntrySize()) fail(Fault::DirectoryTooLarge, {});
    std::vector<unsigned char> dir(static_cast<size_t>(dirSize));
    if (dirSize) readAt(dirOffset + shift, dir.data(), dir.size());
    // A record takes at least 46 bytes, so the directory's size limits what a false count can
    // reserve: a count of 65535 with 460 bytes reserves 10.
    entries_.reserve(size_t(std::min<uint64_t>(count, dirSize / 46)));
    size_t p = 0;
    // Goes by signatures, not by count, and stops at the first thing that is not a central record.
    while (p + 46 <= dir.size() && le32(&dir[p]) == kCentralSig) {
        const unsigned char* c = &dir[p];
        auto [en, nameLen, extraLen, commentLen] = centralRecord(c + 4);
        // Must come before the name and the extra field are read, as both are taken straight from
        // the buffer.
        if (p + 46 + nameLen + extraLen + commentLen > dir.size()) fail(Fault::DirectoryDamaged, {});
        en.name.assign(reinterpret_cast<const char*>(c + 46), nameLen);
        // Zip64 extra field: the values that are all ones in the record follow in order.
        const unsigned char* x = c + 46 + nameLen;
        for (size_t q = 0; q + 4 <= extraLen;) {
            uint16_t id = le16(x + q), len = le16(x + q + 2);
            // A field that claims to run past the extra data ends the search, and the values from
            // the record stand.
            if (q + 4 + len > extraLen) break;
            if (id == 0x0001) {
                const unsigned char* v = x + q + 4;
                size_t left = len;
                // A value is present in the field only if its 32-bit counterpart is all ones, so v
                // moves on only when one is taken. If just the header offset is all ones, the
                // first 8 bytes are the offset. The calls below must keep the order size,
                // compressed size, offset.
                auto take = [&](uint64_t& field) {
                    if (field == 0xFFFFFFFF && left >= 8) {
                        field = le64(v);
                        v += 8;
                        left -= 8;
                    }
                };
                take(en.size);
                take(en.compressedSize);
                take(en.localHeaderOffset);
            }
            q += 4 + len;
        }
        // Added after the extra field has been handled, since a shifted offset would no longer
        // compare equal to all ones.
        en.localHeaderOffset += shift;
        entries_.push_back(std::move(en));
        p += 46 + nameLen + extraLen + commentLen;
    }
    // No records with a count of 0 is a valid empty archive; no records with another count is
    // damage.
    if (entries_.empty() && count != 0) fail(Fault::DirectoryDamaged, {});
}

// Looks for the end record in the last 22 bytes alone and leaves entries_ empty, without an error,
// when it is not there. It reads each entry's local header during the scan, so that readAtEnd
// later needs just the entry.
void Archive::readDirectoryAtEnd() {
    if (size_ < kEndSize) return;
    unsigned char end[kEndSize];
    readAt(size_ - kEndSize, end, kEndSize);
    if (le32(end) != kEndSig) return;
    const unsigned count = le16(end + 10);
    uint64_t pos = le32(end + 16);

    // Records are read one after the other from the directory's offset; the
    // directory's recorded size is not looked at, and a record of another
    // kind is stepped over (4 bytes) and counts as one.
    for (unsigned n = 0; n < count; ++n) {
        unsigned char sig[4];
        readAt(pos, sig, 4);
        pos += 4;
        if (le32(sig) != kCentralSig) continue;
        unsigned char c[42];
        readAt(pos, c, sizeof c);
        pos += sizeof c;
        auto [en, nameLen, extraLen, commentLen] = centralRecord(c);
        uint64_t skip = nameLen + extraLen + commentLen;
        if (pos > size_ || skip > size_ - pos) fail(Fault::Truncated, {});
        pos += skip;

        unsigned char lsig[4];
        readAt(en.localHeaderOffset, lsig, 4);
        // The name comes from the local header and the central one is skipped, so a record whose
        // offset leads to no local header keeps an empty name. It is still added, which keeps the
        // index of later entries in step with the directory.
        if (le32(lsig) == kLocalSig) {
            unsigned char l[26];
            uint64_t at = en.localHeaderOffset + 4;
            readAt(at, l, sizeof l);
            at += sizeof l;
            en.hasLocalHeader = true;
            en.localCrc = le32(l + 10);
            en.localCompressedSize = le32(l + 14);
            en.localSize = le32(l + 18);
            const uint64_t lNameLen = le16(l + 22), lExtraLen = le16(l + 24);
            en.name.resize(size_t(lNameLen));
            readAt(at, en.name.data(), en.name.size());
            at += lNameLen;
            if (at > size_ || lExtraLen > size_ - at) fail(Fault::Truncated, {});
            at += lExtraLen;
            // More stored bytes than the file holds is an error now, not when read.
            en.dataOffset = at;
            // A writer that did not know the size in advance leaves 0 in the local header; the
            // central record then supplies it.
            en.dataSize = en.localCompressedSize ? en.localCompressedSize : en.compressedSize;
            if (en.dataSize > size_ - at) fail(Fault::Truncated, {});
        }
        entries_.push_back(std::move(en));
    }
}

// The pointer leads into entries_, so it must not be used after the archive is gone.
const Entry* Archive::find(const std::string& name) const {
    int i = indexOf(name);
    return i < 0 ? nullptr : &entries_[size_t(i)];
}

// Searches in directory order, so the first of several entries with the same name is the one
// found. Under PartName the wanted name is normalised once up front and each stored name as it is
// compared.
int Archive::indexOf(const std::string& name) const {
    const std::string want = rules_.names == Rules::Names::PartName ? partName(name) : name;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const std::string& have = entries_[i].name;
        bool same = rules_.names == Rules::Names::Exact             ? have == want
                    : rules_.names == Rules::Names::IgnoreAsciiCase ? sameIgnoringAsciiCase(have, want)
                                                                    : partName(have) == want;
        if (same) return int(i);
    }
    return -1;
}

std::vector<std::string> Archive::names() const {
    std::vector<std::string> out;
    for (const Entry& e : entries_) out.push_back(e.name);
    return out;
}

std::string Archive::read(const std::string& name) const {
    const Entry* e = find(name);
    if (!e) fail(Fault::NotFound, name);
    return rules_.directory == Rules::Directory::AtEnd ? readAtEnd(*e) : readLocated(*e);
}

std::string Archive::read(int index) const {
    if (index < 0 || size_t(index) >= entries_.size()) fail(Fault::IndexOutOfRange, {});
    const Entry& e = entries_[size_t(index)];
    return rules_.directory == Rules::Directory::AtEnd ? readAtEnd(e) : readLocated(e);
}

// An absent entry and an empty one both give an empty string. Faults in an entry that does exist
// still throw.
std::string Archive::readIfPresent(const std::string& name) const {
    int i = indexOf(name);
    return i < 0 ? std::string() : read(i);
}

namespace {

// Inflates the raw deflate data of `len` bytes at `pos` into `out`, giving at
// most `most` bytes; `read` copies the compressed bytes, `checkpoint` runs
// before each piece.
Inflated inflateRange(uint64_t pos, uint64_t len, uint64_t most, uint64_t reserve, std::string& out,
                      const std::function<void(uint64_t, void*, size_t)>& read, const std::function<void()>& checkpoint,
                      std::string& message) {
    z_stream zs{};
    // Negative window bits tell zlib to expect raw deflate data, as zip stores it, without the
    // zlib header and checksum.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
        message = "cannot initialise";
        return Inflated::Failed;
    }
    // read can throw out of the loop below, so the zlib state is released by a destructor.
    struct End {
        z_stream& zs;
        ~End() { inflateEnd(&zs); }
    } end{zs};
    std::vector<unsigned char> in(size_t(std::min<uint64_t>(kChunk, std::max<uint64_t>(len, 1))));
    uint64_t left = len;
    // Room for what the data can give, and one byte to see its end without growing:
    // pages not written to are never touched.
    const uint64_t expect = std::min(reserve, most);
    out.reserve(size_t(expect) + 1);
    while (true) {
        // Refilled only when zlib has used up the previous piece, because next_in still points
        // into this buffer.
        if (zs.avail_in == 0 && left > 0) {
            if (checkpoint) checkpoint();
            size_t n = size_t(std::min<uint64_t>(left, in.size()));
            read(pos, in.data(), n);
            pos += n;
            left -= n;
            zs.next_in = in.data();
            zs.avail_in = uInt(n);
        }
        const size_t produced = out.size();
        // Callers that treat surplus output as an error pass their cap plus one as most, so that
        // the extra byte shows up in out.size().
        if (produced >= most) return Inflated::Full;
        // Each step's room is zero-filled by resize: no more of it than the entry is
        // said to hold (a 1 MB step cost a .rels part of 500 bytes a megabyte of writes).
        const uint64_t want = produced <= expect ? expect + 1 - produced : kStep;
        size_t room = size_t(std::min<uint64_t>({most - produced, kChunk, want}));
        out.resize(produced + room);
        zs.next_out = reinterpret_cast<Bytef*>(&out[produced]);
        zs.avail_out = uInt(room);
        int rc = inflate(&zs, Z_NO_FLUSH);
        // Cuts off the room zlib did not fill, so out.size() is the true count when the loop comes
        // round or returns.
        out.resize(produced + room - zs.avail_out);
        if (rc == Z_STREAM_END) return Inflated::Ended;
        // This code means that no progress was possible. It is final only when there is no input
        // left to supply; otherwise the loop goes round for more.
        if (rc == Z_BUF_ERROR) {
            if (zs.avail_in == 0 && left == 0) return Inflated::InputUsedUp;
            continue;
        }
        if (rc != Z_OK) {
            message = zs.msg ? zs.msg : "data error";
            return Inflated::Failed;
        }
    }
}

}  // namespace

// Makes the checks that readPieces and readLocated have in common and returns where the entry's
// data starts. Encryption, method and size are judged from the directory, before the local header
// is read.
uint64_t Archive::locatedData(const Entry& e) const {
    const std::string& name = e.name;
    if (e.flags & 0x1) fail(Fault::Encrypted, name);
    if (e.method != 0 && e.method != 8) fail(Fault::UnknownMethod, name, std::to_string(e.method));
    if (e.size > maxEntrySize()) fail(Fault::TooLarge, name, std::to_string(e.size >> 20));

    unsigned char local[30];
    if (e.localHeaderOffset > size_ || size_ - e.localHeaderOffset < sizeof local) fail(Fault::HeaderDamaged, name);
    readAt(e.localHeaderOffset, local, sizeof local);
    if (le32(local) != kLocalSig) fail(Fault::HeaderDamaged, name);
    // The name and extra lengths must come from the local header, as its extra field may differ in
    // length from the central one. A header at 100 with a name of 8 and 20 extra bytes puts the
    // data at 158.
    const uint64_t dataPos = e.localHeaderOffset + 30 + le16(local + 26) + le16(local + 28);
    if (dataPos > size_ || e.compressedSize > size_ - dataPos) fail(Fault::Truncated, name);
    return dataPos;
}

// Gives the content to take piece by piece. Each view is valid only during its call, because the
// buffer is reused. The final size and CRC are checked after the last piece, so the caller must
// not treat what it has received as good until this returns.
void Archive::readPieces(const std::string& name, const std::function<void(std::string_view)>& take) const {
    const Entry* found = find(name);
    if (!found) fail(Fault::NotFound, name);
    const Entry& e = *found;
    if (rules_.directory == Rules::Directory::AtEnd) {
        // These rules go through readAtEnd, so the whole entry is checked first and then arrives
        // as one piece, even when it is empty.
        take(readAtEnd(e));
        return;
    }
    const uint64_t dataPos = locatedData(e);
    const uint64_t limit = maxEntrySize();
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t total = 0;
    std::vector<unsigned char> in(size_t(std::min<uint64_t>(kChunk, std::max<uint64_t>(e.compressedSize, 1))));
    if (e.method == 0) {
        // Stored data is its own output, so two different recorded sizes contradict each other.
        if (rules_.sizeAsRecorded && e.compressedSize != e.size) fail(Fault::Damaged, name);
        if (e.compressedSize > limit) fail(Fault::TooLarge, name, std::to_string(e.compressedSize >> 20));
        for (uint64_t at = 0; at < e.compressedSize; at += kChunk) {
            if (checkpoint_) checkpoint_();
            const size_t n = size_t(std::min<uint64_t>(kChunk, e.compressedSize - at));
            readAt(dataPos + at, in.data(), n);
            crc = crc32(crc, in.data(), uInt(n));
            take(std::string_view(reinterpret_cast<const char*>(in.data()), n));
        }
        total = e.compressedSize;
    } else {
        // The recorded size is the cap, or only a hint and the limit is.
        const uint64_t cap = rules_.sizeAsRecorded ? e.size : limit;
        z_stream zs{};
        if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) fail(Fault::Damaged, name, "cannot initialise");
        struct End {
            z_stream& zs;
            ~End() { inflateEnd(&zs); }
        } end{zs};
        // Not zero-filled, and no bigger than the entry says it is (a .rels part of
        // 500 bytes needs no megabyte); a size understated only costs more steps.
        const size_t room = size_t(std::min<uint64_t>(kChunk, std::max<uint64_t>(e.size + 1, kStep)));
        std::unique_ptr<char[]> out(new char[room]);
        uint64_t pos = dataPos, left = e.compressedSize;
        int rc = Z_OK;
        while (rc != Z_STREAM_END) {
            if (zs.avail_in == 0 && left > 0) {
                if (checkpoint_) checkpoint_();
                const size_t n = size_t(std::min<uint64_t>(left, in.size()));
                readAt(pos, in.data(), n);
                pos += n;
                left -= n;
                zs.next_in = in.data();
                zs.avail_in = uInt(n);
            }
            zs.next_out = reinterpret_cast<Bytef*>(out.get());
            zs.avail_out = uInt(room);
            rc = inflate(&zs, Z_NO_FLUSH);
            const size_t produced = room - zs.avail_out;
            // The input is gone and zlib can give nothing more, yet the stream has not ended: the
            // data was cut short. Without this test the loop would never finish.
            if (rc == Z_BUF_ERROR && !produced && zs.avail_in == 0 && left == 0) fail(Fault::Damaged, name);
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                fail(Fault::Damaged, name, zs.msg ? zs.msg : "data error");
            if (!produced) continue;
            total += produced;
            // Tested before take is called, so the receiver gets no byte beyond the cap.
            if (total > cap) {
                if (rules_.sizeAsRecorded) fail(Fault::Damaged, name);
                fail(Fault::TooLarge, name, std::to_string(total >> 20));
            }
            crc = crc32(crc, reinterpret_cast<const Bytef*>(out.get()), uInt(produced));
            take(std::string_view(out.get(), produced));
        }
        // Too much output was caught in the loop; this catches a stream that ended early.
        if (rules_.sizeAsRecorded && total != e.size) fail(Fault::Damaged, name);
    }
    // The central CRC is compared first; LocalOrCentral also accepts a match with the local one.
    if (rules_.crc != Rules::Crc::Unchecked && uint32_t(crc) != e.crc &&
        !(rules_.crc == Rules::Crc::LocalOrCentral && uint32_t(crc) == e.localCrc))
        fail(Fault::CrcMismatch, name);
}

// Returns the whole entry in one string, with the same checks as readPieces but made before the
// caller sees any data.
std::string Archive::readLocated(const Entry& e) const {
    const std::string& name = e.name;
    const uint64_t limit = maxEntrySize();
    const uint64_t dataPos = locatedData(e);

    std::string out;
    if (e.method == 0) {
        if (rules_.sizeAsRecorded && e.compressedSize != e.size) fail(Fault::Damaged, name);
        if (e.compressedSize > limit) fail(Fault::TooLarge, name, std::to_string(e.compressedSize >> 20));
        out.resize(size_t(e.compressedSize));
        // Read in pieces so that the checkpoint runs between them; the buffer already has its full
        // size.
        for (uint64_t at = 0; at < out.size(); at += kChunk) {
            if (checkpoint_) checkpoint_();
            readAt(dataPos + at, out.data() + at, size_t(std::min<uint64_t>(kChunk, out.size() - at)));
        }
    } else {
        // The recorded size is the cap, or only a hint and the limit is.
        const uint64_t cap = rules_.sizeAsRecorded ? e.size : limit;
        std::string message;
        // Deflate cannot expand more than about 1032 times: a larger claim is not allocated up front.
        Inflated how = inflateRange(
            dataPos, e.compressedSize, cap + 1, std::min<uint64_t>(e.size, e.compressedSize * 1032 + 64), out,
            [this](uint64_t pos, void* to, size_t n) { readAt(pos, to, n); }, checkpoint_, message);
        // Comes before the test of how, since an entry over the cap also stops short of Ended and
        // would otherwise be reported as damaged under either rule.
        if (out.size() > cap) {
            if (rules_.sizeAsRecorded) fail(Fault::Damaged, name);
            fail(Fault::TooLarge, name, std::to_string(out.size() >> 20));
        }
        if (how != Inflated::Ended) fail(Fault::Damaged, name, message);
        if (rules_.sizeAsRecorded && out.size() != e.size) fail(Fault::Damaged, name);
    }
    if (rules_.crc != Rules::Crc::Unchecked) {
        const uint32_t crc = crc32Of(out.data(), out.size());
        if (crc != e.crc && !(rules_.crc == Rules::Crc::LocalOrCentral && crc == e.localCrc))
            fail(Fault::CrcMismatch, name);
    }
    return out;
}

// Reads an entry from the position and sizes that readDirectoryAtEnd noted. Neither the method nor
// the encryption flag is consulted: equal sizes mean stored, anything else is inflated.
std::string Archive::readAtEnd(const Entry& e) const {
    // A local size of 0 gives way to the central one, but c stays as the local header has it. With
    // both local sizes 0 and a central size of 500, u is 500 and c is 0, so the entry is inflated.
    const uint64_t u = e.localSize ? e.localSize : e.size;
    const uint64_t c = e.localCompressedSize;
    std::string out;
    if (u == c) {  // taken as stored: no check
        out.resize(size_t(e.dataSize));
        readAt(e.dataOffset, out.data(), out.size());
        return out;
    }
    // Never more than the limit is inflated: a size claim above it that the data
    // does not bear out stays the short-content CRC error, real data beyond it
    // is refused.
    const uint64_t limit = maxEntrySize();
    // One byte above the limit is enough for the size test below to notice real data beyond it.
    const uint64_t want = u > limit ? limit + 1 : u;
    std::string message;
    Inflated how = inflateRange(
        e.dataOffset, e.dataSize, want, want, out, [this](uint64_t pos, void* to, size_t n) { readAt(pos, to, n); },
        checkpoint_, message);
    // Full is the normal outcome when the wanted bytes are reached before the end of the stream is
    // seen, and used-up input is left to the length test below. Only a zlib error stops here.
    if (how == Inflated::Failed) fail(Fault::Damaged, e.name, message);
    if (out.size() > limit) fail(Fault::TooLarge, e.name);
    // Short content is dropped, so the check runs on nothing, whose CRC is 0, and a partial result
    // is never returned. 300 bytes where 500 were stated end this way.
    if (out.size() < u) out.clear();
    const uint32_t crc = crc32Of(out.data(), out.size());
    if (crc != e.localCrc && crc != e.crc) fail(Fault::CrcMismatch, e.name);
    return out;
}

}  // namespace zip
