#include "u_OfficeCommon.h"

#include "shared/codepage_map.h"
#include "shared/utf_convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

#ifdef _WIN32
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <iconv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace office {

std::string toUtf8(const std::u16string& s) { return utf::toUtf8(s, utf::Lone::Keep); }

#ifndef _WIN32
// The bytes of a name as the program passes it: U+DC80..U+DCFF stand for bytes
// that are not UTF-8.
static std::string nativePath(const std::u16string& s) { return utf::toUtf8(s, utf::Lone::Escape); }
#endif

std::string format(const char* fmt, const std::string& arg) {
    std::string out;
    for (const char* p = fmt; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += arg;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

std::u16string trimmed(const std::u16string& s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] <= 32) ++b;
    while (e > b && s[e - 1] <= 32) --e;
    return s.substr(b, e - b);
}

std::u16string asciiUpper(std::u16string s) {
    for (auto& c : s)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return s;
}

namespace {
// Only regular files: a FIFO would block, a device such as /dev/zero never
// ends. Opened without blocking, so that a FIFO is refused, not waited on.
FILE* openRead(const std::u16string& path) {
#ifdef _WIN32
    FILE* f = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"rb");
    struct _stat64 st;
    if (f && (_fstat64(_fileno(f), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)) {
        std::fclose(f);
        return nullptr;
    }
    return f;
#else
    int fd = ::open(nativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE* f = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fdopen(fd, "rb") : nullptr;
    if (!f) ::close(fd);
    return f;
#endif
}
}  // namespace

bool fileExists(const std::u16string& path) {
#ifdef _WIN32
    DWORD a = GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str()));
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
#else
    struct stat st;
    return !path.empty() && ::stat(nativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
#endif
}

bool readFileHead(const std::u16string& path, size_t count, std::string& out) {
    out.clear();
    FILE* f = openRead(path);
    if (!f) return false;
    // One buffer of the file's size instead of a doubling string: large
    // documents otherwise copy their bytes several times over.
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long end = std::ftell(f);
        if (end > 0) out.reserve(std::min(size_t(end), count));
        std::rewind(f);
        adviseLargeBuffer(out.data(), out.capacity());
    }
    char chunk[65536];
    while (out.size() < count) {
        size_t want = std::min(sizeof chunk, count - out.size());
        size_t got = std::fread(chunk, 1, want, f);
        if (got == 0) break;
        out.append(chunk, got);
    }
    bool bad = std::ferror(f);
    std::fclose(f);
    return !bad;
}

void adviseLargeBuffer(void* data, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t huge = uintptr_t(2) << 20;
    if (size < 4 * huge) return;
    const uintptr_t from = (uintptr_t(data) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (uintptr_t(data) + size) & ~(huge - 1);
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)data;
    (void)size;
#endif
}

bool readFile(const std::u16string& path, std::string& out) { return readFileHead(path, SIZE_MAX, out); }

bool readZipFile(const std::u16string& path, std::string& out) {
    out.clear();
    FILE* f = openRead(path);
    if (!f) return false;
    // The zip readers look for the end record in the last 22 bytes only; with
    // none there nothing else is read, and the head is all a caller checks.
    char tail[4] = {};
    const bool hasEnd =
        std::fseek(f, -22, SEEK_END) == 0 && std::fread(tail, 1, 4, f) == 4 && std::memcmp(tail, "PK\x05\x06", 4) == 0;
    std::fclose(f);
    return readFileHead(path, hasEnd ? SIZE_MAX : 21, out);
}

int systemAnsiCodePage() {
#ifdef _WIN32
    return int(GetACP());
#else
    return codepage::ofEnvironment();  // the program's plain-text reader uses the same map
#endif
}

void appendUtf16le(const char* data, size_t size, std::u16string& out) {
    const size_t n = size / 2;
    const size_t base = out.size();
    out.resize(base + n);
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    char16_t* o = out.data() + base;
    for (size_t i = 0; i < n; ++i) o[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
}

std::u16string decodeUtf16le(const char* data, size_t size) {
    std::u16string out;
    appendUtf16le(data, size, out);
    return out;
}

std::u16string decodeCodePage(int codePage, const char* data, size_t size) {
    if (codePage == 0) codePage = systemAnsiCodePage();
    if (size == 0) return {};
#ifdef _WIN32
    CPINFO info;
    if (!GetCPInfo(UINT(codePage), &info)) codePage = 1252;
    if (size > size_t(INT32_MAX)) throw EOfficeError("code page conversion failed");
    // Valid text converts in one call; otherwise character by character, so
    // that each undefined byte becomes one U+FFFD whatever the system's own
    // replacement for that code page would be.
    int n = MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, data, int(size), nullptr, 0);
    if (n > 0) {
        std::u16string out(size_t(n), u'\0');
        MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, data, int(size), reinterpret_cast<wchar_t*>(&out[0]),
                            n);
        return out;
    }
    std::u16string out;
    out.reserve(size);
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    size_t i = 0;
    while (i < size) {
        if (p[i] < 0x80) {
            out += char16_t(p[i++]);
            continue;
        }
        int len = IsDBCSLeadByteEx(UINT(codePage), p[i]) && i + 1 < size ? 2 : 1;
        wchar_t w[2];
        if (MultiByteToWideChar(UINT(codePage), MB_ERR_INVALID_CHARS, data + i, len, w, 2) == 1) {
            out += char16_t(w[0]);
            i += size_t(len);
        } else {
            out += u'\xFFFD';
            ++i;
        }
    }
    return out;
#else
    std::u16string out;
    appendCodePage(codePage, data, size, out);
    return out;
#endif
}

#ifdef _WIN32
void appendCodePage(int codePage, const char* data, size_t size, std::u16string& out) {
    out += decodeCodePage(codePage, data, size);
}
#else
namespace {

// The upper half of a page of single bytes, asked of the converter once: a byte
// it does not know is U+FFFD. Each byte is one character, as on Windows and in
// the program's plain-text reader (the converters for 1255 and 1258 would join a
// letter with the mark after it).
const char16_t* upperHalf(int codePage) {
    static constexpr int kPages[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
    static std::once_flag once[std::size(kPages)];
    static char16_t table[std::size(kPages)][128];
    static bool made[std::size(kPages)];
    const auto at = std::find(std::begin(kPages), std::end(kPages), codePage);
    if (at == std::end(kPages)) return nullptr;
    const size_t i = size_t(at - std::begin(kPages));
    std::call_once(once[i], [&] {
        iconv_t cd = iconv_open("UTF-16LE", codepage::converterName(codePage).c_str());
        if (cd == iconv_t(-1)) return;
        for (int b = 0x80; b < 0x100; ++b) {
            const unsigned char in = static_cast<unsigned char>(b);
            const char16_t c = codepage::convertOne(cd, &in, 1);
            table[i][b - 0x80] = c == 0xFFFF ? u'\xFFFD' : c;
        }
        iconv_close(cd);
        made[i] = true;
    });
    return made[i] ? table[i] : nullptr;
}

}  // namespace

void appendCodePage(int codePage, const char* data, size_t size, std::u16string& out) {
    if (codePage == 0) codePage = systemAnsiCodePage();
    if (size == 0) return;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    if (const char16_t* upper = upperHalf(codePage)) {
        const size_t base = out.size();
        out.resize(base + size);
        char16_t* o = out.data() + base;
        for (size_t i = 0; i < size; ++i) o[i] = p[i] < 0x80 ? char16_t(p[i]) : upper[p[i] - 0x80];
        return;
    }
    // Most narrow text is ASCII, which these pages keep as it is: only what follows
    // the first other byte needs a converter.
    if (codepage::keepsAscii(codePage)) {
        const size_t ascii = utf::asciiRunEnd(p, 0, size);
        out.append(p, p + ascii);
        data += ascii;
        size -= ascii;
    }
    if (size == 0) return;
    iconv_t cd = iconv_open("UTF-16LE", codepage::converterName(codePage).c_str());
    if (cd == iconv_t(-1)) cd = iconv_open("UTF-16LE", "CP1252");
    if (cd == iconv_t(-1)) throw EOfficeError("code page conversion is not available");
    if (out.capacity() - out.size() < size) out.reserve(out.size() + size);
    char buf[16384];
    char* in = const_cast<char*>(data);
    size_t inLeft = size;
    auto flush = [&] {  // what a converter holds back for a mark that may follow
        char* o = buf;
        size_t oLeft = sizeof buf;
        iconv(cd, nullptr, nullptr, &o, &oLeft);
        appendUtf16le(buf, size_t(o - buf), out);
    };
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        appendUtf16le(buf, size_t(o - buf), out);
        if (r == size_t(-1)) {
            if (errno == E2BIG) continue;
            // EILSEQ, or EINVAL for a lead byte at the very end: replace one byte.
            flush();
            out += u'\xFFFD';
            ++in;
            --inLeft;
        }
    }
    flush();
    iconv_close(cd);
}
#endif

}  // namespace office

void TOleStream::read(void* buf, size_t count) {
    if (pos_ > data_.size() || count > data_.size() - pos_) throw EOfficeError("Stream read error");
    if (count) std::memcpy(buf, data_.data() + pos_, count);
    pos_ += count;
}

uint8_t TOleStream::readU8() {
    uint8_t v;
    read(&v, 1);
    return v;
}

uint16_t TOleStream::readU16() {
    unsigned char b[2];
    read(b, 2);
    return uint16_t(b[0] | (b[1] << 8));
}

uint32_t TOleStream::readU32() {
    unsigned char b[4];
    read(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

void TOfficeSummaryInformation::readPropertySet(TOleStream& s, Set set) {
    s.seek(44);
    uint32_t section = s.readU32();
    s.seek(uint64_t(section) + 4);
    uint32_t count = s.readU32();
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = s.readU32();
        uint32_t offset = s.readU32();
        uint64_t back = s.position();
        s.seek(uint64_t(section) + offset);
        uint32_t type = s.readU32();
        size_t len = type == 3 ? 4 : type == 64 ? 8 : type == 30 ? s.readU32() : 0;
        if (len > s.size()) throw EOfficeError("Stream read error");
        std::string value(len, '\0');
        if (len) s.read(&value[0], len);
        if (type == 3 || type == 30 || type == 64) this->set(set, id, std::move(value));
        s.seek(back);
    }
}

const std::string* TOfficeSummaryInformation::get(Set s, uint32_t id) const {
    auto it = values_.find({s, id});
    return it == values_.end() ? nullptr : &it->second;
}
