// Read-only zip archive reader shared by the quillon library and the
// program's document and workbook readers: stored and deflated entries, read
// from memory or through a Source where they lie. Every offset and size is
// checked against the archive; no entry inflates past maxEntrySize().
//
// The readers differ in how forgiving they are and in the words of their
// failures; that is the Rules they pass (documents(), workbooks(), library()).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zip {

enum class Fault {
    NotAZip,           // no end-of-directory record
    Truncated,         // an offset or size reaches past the end of the archive
    ReadFailed,        // the source could not be read
    DirectoryMissing,  // the directory lies outside the archive
    Zip64Damaged,
    DirectoryDamaged,
    DirectoryTooLarge,  // a directory bigger than any document needs
    NotFound,
    Encrypted,
    UnknownMethod,
    HeaderDamaged,  // the entry's local header is missing or damaged
    TooLarge,       // the entry would inflate past maxEntrySize()
    Damaged,        // deflate data damaged or not of the recorded size
    CrcMismatch,
    IndexOutOfRange,
};

class Error : public std::runtime_error {
public:
    Error(Fault fault, std::string entry, const std::string& text)
        : std::runtime_error(text), fault_(fault), entry_(std::move(entry)) {}
    Fault fault() const { return fault_; }
    const std::string& entry() const { return entry_; }

private:
    Fault fault_;
    std::string entry_;
};

class CrcError : public Error {
public:
    using Error::Error;
};

// Where the archive's bytes come from.
class Source {
public:
    virtual ~Source() = default;
    virtual uint64_t size() const = 0;
    // False when the bytes could not be read; never asked for bytes past size().
    virtual bool readAt(uint64_t pos, void* to, size_t n) = 0;
};

// The message of a failure: entry is the entry's name (may be empty), detail
// a number or a zlib message where the fault has one.
using Wording = std::string (*)(Fault fault, const std::string& entry, const std::string& detail);

struct Rules {
    enum class Directory {
        // The end record is searched for behind an archive comment, Zip64
        // records are followed, bytes prepended to the archive (a
        // self-extractor stub) shift every offset. Sizes and names come from
        // the central directory.
        Located,
        // The end record is only looked for in the last 22 bytes (a comment
        // hides it, and then the archive is empty, as is anything without
        // one); local headers are read with the directory and their names,
        // sizes and CRCs come first. An entry whose two sizes agree is handed
        // out as stored, an inflate that falls short of the recorded size
        // gives nothing, and that fails the CRC.
        AtEnd,
    };
    enum class Names {
        Exact,
        IgnoreAsciiCase,
        // ASCII case ignored, "\" taken as "/", a leading "/" ignored.
        PartName,
    };
    enum class Crc { Unchecked, Central, LocalOrCentral };

    Directory directory = Directory::Located;
    Names names = Names::Exact;
    Crc crc = Crc::Central;
    // True: the recorded size is the size (stored entries must agree, an
    // inflate must give exactly that). False: only a hint; the limit decides.
    bool sizeAsRecorded = true;
    Wording wording = nullptr;

    // The DOCX reader: strict sizes and CRCs, names as stored.
    static Rules documents();
    // The workbook reader: names as part names, sizes a hint, no CRC.
    static Rules workbooks();
    // The quillon library, as it has always read.
    static Rules library();
};

struct Entry {
    std::string name;
    uint16_t flags = 0;
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    uint64_t localHeaderOffset = 0;
    // Directory::AtEnd only: what the local header says, and where the data lies.
    bool hasLocalHeader = false;
    uint32_t localCrc = 0;
    uint64_t localCompressedSize = 0;
    uint64_t localSize = 0;
    uint64_t dataOffset = 0;
    uint64_t dataSize = 0;
};

class Archive {
public:
    // Reads the directory; throws Error when the archive is not readable
    // under the rules.
    Archive(std::unique_ptr<Source> source, Rules rules);
    // An archive held in memory, owned.
    static Archive fromBytes(std::string bytes, Rules rules);
    // An archive in memory the caller keeps, unchanged, while this lives.
    static Archive overBytes(std::string_view bytes, Rules rules);
    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    const std::vector<Entry>& entries() const { return entries_; }
    size_t count() const { return entries_.size(); }
    // The first entry whose name matches under the rules' Names.
    const Entry* find(const std::string& name) const;
    int indexOf(const std::string& name) const;
    bool has(const std::string& name) const { return find(name) != nullptr; }
    std::vector<std::string> names() const;

    // The whole content of an entry; throws Error when it is missing,
    // encrypted, of an unknown method, damaged or too large.
    std::string read(const std::string& name) const;
    std::string read(int index) const;
    // As read, but a missing entry gives empty bytes.
    std::string readIfPresent(const std::string& name) const;
    // The content of an entry handed to `take` a piece (about a megabyte) at a
    // time as it is inflated, so that no more than a piece is held. The same
    // checks as read; a fault found at the end (the size, the CRC) is thrown
    // after the pieces were handed on, and the taker then drops what it made.
    void readPieces(const std::string& name, const std::function<void(std::string_view)>& take) const;

    // Called before each piece of an entry is read; it may throw to abandon
    // the reading.
    void setCheckpoint(std::function<void()> checkpoint) { checkpoint_ = std::move(checkpoint); }

    // Entries that would inflate beyond this are refused before or while
    // they are inflated: a few megabytes of deflate can claim, or really
    // hold, gigabytes.
    static uint64_t& maxEntrySize();

private:
    [[noreturn]] void fail(Fault fault, const std::string& entry, const std::string& detail = {}) const;
    void readAt(uint64_t pos, void* to, size_t n) const;
    void readLocatedDirectory();
    void readDirectoryAtEnd();
    std::string readLocated(const Entry& e) const;
    std::string readAtEnd(const Entry& e) const;
    // Opens an entry for reading where it lies: its data's position, after the checks of its headers.
    uint64_t locatedData(const Entry& e) const;

    std::unique_ptr<Source> source_;
    Rules rules_;
    uint64_t size_ = 0;
    std::vector<Entry> entries_;
    std::function<void()> checkpoint_;
};

uint32_t crc32Of(const void* data, size_t size);

}  // namespace zip
