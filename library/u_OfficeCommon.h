// Helpers shared by the library's readers: errors, files, code pages, a
// bounds-checked stream over bytes and the document summary store.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

// Every reader failure is one of these; the export boundary turns it into
// the empty result.
class EOfficeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace office {

std::string toUtf8(const std::u16string& s);
std::string format(const char* fmt, const std::string& arg);
// Without the characters up to the space at either end.
std::u16string trimmed(const std::u16string& s);
std::u16string asciiUpper(std::u16string s);

bool fileExists(const std::u16string& path);
// Reads the whole file; false when it cannot be opened or read.
bool readFile(const std::u16string& path, std::string& out);
// Reads at most `count` bytes from the start of the file.
bool readFileHead(const std::u16string& path, size_t count, std::string& out);
// A zip package: the whole file when it ends with a zip end record, otherwise
// only its first bytes, which a zip reader finds nothing in. Regular files only.
bool readZipFile(const std::u16string& path, std::string& out);

// Asks the system to back a large buffer with huge pages: filling tens of
// megabytes of fresh memory otherwise costs a page fault every 4 KB. Only a hint.
void adviseLargeBuffer(void* data, size_t size);

// The code page that stands for "the system's ANSI code page" for document
// bytes: the legacy code page of the user's locale.
int systemAnsiCodePage();
// Converts bytes in a Windows code page (0 = the system's ANSI code page) to
// UTF-16. Zero bytes stay as U+0000; a byte sequence the code page does not
// define becomes U+FFFD.
std::u16string decodeCodePage(int codePage, const char* data, size_t size);
inline std::u16string decodeCodePage(int codePage, const std::string& s) {
    return decodeCodePage(codePage, s.data(), s.size());
}
// UTF-16 little-endian bytes to a string (an odd last byte is dropped).
std::u16string decodeUtf16le(const char* data, size_t size);
// The same two conversions appending to `out`, for text built from many pieces
// without a string per piece.
void appendCodePage(int codePage, const char* data, size_t size, std::u16string& out);
void appendUtf16le(const char* data, size_t size, std::u16string& out);

}  // namespace office

// A read-only stream over bytes of a compound-file stream or a file; reading
// past its end fails with an error, as the platform stream does.
class TOleStream {
public:
    TOleStream() = default;
    explicit TOleStream(std::string data) : data_(std::move(data)) {}
    uint64_t size() const { return data_.size(); }
    uint64_t position() const { return pos_; }
    void seek(uint64_t pos) { pos_ = pos; }
    void read(void* buf, size_t count);
    uint8_t readU8();
    uint16_t readU16();
    uint32_t readU32();
    const std::string& bytes() const { return data_; }

private:
    std::string data_;
    uint64_t pos_ = 0;
};

// Values of the summary property sets; kept apart from the text.
class TOfficeSummaryInformation {
public:
    enum class Set { Summary, DocumentSummary };
    void clear() { values_.clear(); }
    void set(Set s, uint32_t id, std::string raw) { values_[{s, id}] = std::move(raw); }
    const std::string* get(Set s, uint32_t id) const;
    size_t count() const { return values_.size(); }
    // Values of types 3 (4 bytes), 30 (counted bytes) and 64 (8 bytes) of the
    // first section of a property-set stream; a read past the stream fails.
    void readPropertySet(TOleStream& s, Set set);

private:
    std::map<std::pair<Set, uint32_t>, std::string> values_;
};
