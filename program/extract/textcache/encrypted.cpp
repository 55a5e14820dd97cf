#include "extract/textcache/encrypted.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "shared/cfb/cfb.h"

namespace trawlet::textcache {

namespace {

// The first bytes of a root stream, without reading the rest of it.
std::string streamHead(const cfb::CompoundFile& f, const std::u16string& name, size_t n) {
    std::vector<cfb::CompoundFile::Extent> ext;
    std::string out;
    if (!f.rootStreamExtents(name, ext)) {
        std::string whole;  // a small stream lives in the mini stream
        if (f.readRootStream(name, whole)) out = whole.substr(0, n);
        return out;
    }
    for (const auto& e : ext) {
        if (out.size() >= n) break;
        size_t take = size_t(std::min<uint64_t>(e.size, n - out.size()));
        std::string piece(take, '\0');
        if (!f.readAt(e.offset, take, piece.data())) break;
        out += piece;
    }
    return out;
}

unsigned u16at(const std::string& b, size_t i) {
    return static_cast<unsigned char>(b[i]) | (static_cast<unsigned char>(b[i + 1]) << 8);
}

bool wordHeaderEncrypted(const cfb::CompoundFile& f) {
    std::string fib = streamHead(f, u"WordDocument", 12);
    return fib.size() >= 12 && (u16at(fib, 10) & 0x0100);  // fEncrypted
}

bool compoundEncrypted(const std::u16string& path) {
    cfb::CompoundFile f;
    if (!f.open(path)) return false;
    if (f.hasRootStream(u"EncryptionInfo") || f.hasRootStream(u"EncryptedPackage")) return true;
    if (wordHeaderEncrypted(f)) return true;
    for (const char16_t* book : {u"Workbook", u"Book"}) {
        // The password record sits among the first records of the workbook.
        std::string head = streamHead(f, book, 4096);
        for (size_t i = 0, k = 0; i + 4 <= head.size() && k < 64; ++k) {
            unsigned type = u16at(head, i), len = u16at(head, i + 2);
            if (type == 0x002F) return true;  // FILEPASS
            if (type == 0x0085) break;        // sheet records: past the header
            i += 4 + len;
        }
    }
    return false;
}

bool pdfEncrypted(const std::u16string& path) {
    platform::File f;
    return f.open(path) && pdfTailNamesEncryption(f);
}

}  // namespace

bool pdfTailNamesEncryption(platform::File& f) {
    // The trailer (or the cross-reference stream) near the end names the encryption dictionary.
    const int64_t size = f.sizeAtOpen() >= 0 ? f.sizeAtOpen() : f.size();
    const int64_t tail = std::min<int64_t>(size, 1 << 16);
    std::string b(size_t(tail), '\0');
    if (size < 0 || !f.seek(size - tail) || f.read(b.data(), tail) != tail) return false;
    return b.find("/Encrypt") != std::string::npos;
}

bool lockedWordDocument(const std::u16string& path) {
    cfb::CompoundFile f;
    if (!f.open(path)) return false;  // not a compound file, or a damaged one: the library's to say
    if (!f.hasRootStream(u"WordDocument"))
        return f.hasRootStream(u"EncryptionInfo") || f.hasRootStream(u"EncryptedPackage");
    return wordHeaderEncrypted(f);
}

bool looksEncrypted(const std::u16string& path) {
    platform::File f;
    unsigned char sig[8] = {};
    if (!f.open(path) || f.read(sig, 8) != 8) return false;
    f.close();
    if (cfb::CompoundFile::hasSignature(sig, 8)) return compoundEncrypted(path);
    if (std::memcmp(sig, "%PDF", 4) == 0) return pdfEncrypted(path);
    return false;
}

}  // namespace trawlet::textcache
