#include "extract/FindText.h"
#include "extract/document_types.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "platform/platform.h"
#include "shared/utf_convert.h"
#include "main/text/text_util.h"
#include "extract/pdf/pdfium.h"
#include "extract/textcache/encrypted.h"
#include "extract/textcache/pdf_lock.h"
#include "extract/textcache/text_cache.h"
#include "extract/xls/xls_file.h"

namespace trawlet {

std::atomic<doc2str_fn> docEntries[6];

std::u16string normaliseLineEnds(std::u16string_view s) {
    std::u16string out;
    out.reserve(s.size() + s.size() / 32 + 2);
    size_t i = 0, n = s.size();
    while (i < n) {
        size_t j = i;
        while (j < n && s[j] != u'\r' && s[j] != u'\n') ++j;
        out.append(s.substr(i, j - i));
        out += u"\r\n";
        if (j < n && s[j] == u'\r' && j + 1 < n && s[j + 1] == u'\n') j += 2;
        else if (j < n) j += 1;
        i = j;
    }
    return out;
}

static std::u16string decodeUtf16(const std::string& b, size_t start, bool bigEndian) {
    std::u16string out;
    size_t units = (b.size() - start) / 2;
    out.resize(units);
    for (size_t k = 0; k < units; ++k) {
        auto b0 = static_cast<unsigned char>(b[start + 2 * k]), b1 = static_cast<unsigned char>(b[start + 2 * k + 1]);
        out[k] = bigEndian ? char16_t((b0 << 8) | b1) : char16_t((b1 << 8) | b0);
    }
    if ((b.size() - start) % 2) out += u'\uFFFD';  // a cut-off last unit
    return out;
}

std::u16string decodePlainText(const std::string& b, int legacyCodePage) {
    unsigned mark = b.size() >= 2 ? (static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]) : 0;
    if (mark == 0xEFBB) {
        size_t skip = (b.size() >= 3 && static_cast<unsigned char>(b[2]) == 0xBF) ? 3 : 0;
        return platform::fromUtf8(std::string_view(b).substr(skip));
    }
    if (mark == 0xFEFF) return decodeUtf16(b, 2, true);
    if (mark == 0xFFFE) return decodeUtf16(b, 2, false);
    int unmarked = unmarkedUtf16(b.data(), b.size(), b.size());
    if (unmarked) return decodeUtf16(b, 0, unmarked > 0);
    if (readsAsUtf8(b.data(), b.size())) return platform::fromUtf8(b);
    return platform::decodeCodePage(b.data(), b.size(), legacyCodePage);
}

Failure openTxtFailure(const std::u16string& fileName) {
    return Failure(kFailOpenTxt.reason, platform::lastErrorText(), fileName);
}

void GetTxtText(const std::u16string& fileName, Failure& fail, std::u16string& text) {
    fail.clear();
    text.clear();
    std::string bytes;
    if (!platform::readWholeFile(fileName, bytes)) {
        fail = openTxtFailure(fileName);
        return;
    }
    std::u16string decoded = decodePlainText(bytes, platform::legacyCodePage());
    std::string().swap(bytes);
    text = normaliseLineEnds(decoded);
    if (text.empty()) fail = Failure(kFailEmptyTxt, fileName);
}

bool GetTxtTextHead(const std::u16string& fileName, uint64_t maxBytes, Failure& fail, std::u16string& text) {
    fail.clear();
    text.clear();
    platform::File f;
    if (!f.open(fileName)) {
        fail = openTxtFailure(fileName);
        return false;
    }
    const int64_t total = f.size();
    if (total >= 0 && uint64_t(total) <= maxBytes) {
        f.close();
        GetTxtText(fileName, fail, text);
        return false;
    }
    std::string bytes(size_t(maxBytes & ~uint64_t(1)), '\0');  // even: UTF-16 units stay whole
    int64_t got = 0;
    while (got < int64_t(bytes.size())) {
        int64_t n = f.read(bytes.data() + got, int64_t(bytes.size()) - got);
        if (n <= 0) break;
        got += n;
    }
    bytes.resize(size_t(got));
    // A UTF-8 character cut at the end would make the head fail the UTF-8 test and
    // decode as the legacy code page: leave the cut character out.
    size_t n = bytes.size();
    const bool utf16 =
        (n >= 2 && ((bytes[0] == '\xFE' && bytes[1] == '\xFF') || (bytes[0] == '\xFF' && bytes[1] == '\xFE'))) ||
        unmarkedUtf16(bytes.data(), n, uint64_t(total)) != 0;
    for (size_t back = 1; !utf16 && back <= 3 && back <= n; ++back) {
        auto b = static_cast<unsigned char>(bytes[n - back]);
        if ((b & 0xC0) == 0x80) continue;
        size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len > back) bytes.resize(n - back);
        break;
    }
    text = normaliseLineEnds(decodePlainText(bytes, platform::legacyCodePage()));
    if (text.empty()) fail = Failure(kFailEmptyTxt, fileName);
    return true;
}

void GetDocText(const std::u16string& fileName, doc2str_fn entry, const std::u16string& reportName, Failure& fail,
                std::u16string& text) {
    fail.clear();
    text.clear();
    if (entry) {
        quillon_string result = nullptr;
#ifdef _WIN32
        std::wstring wide(fileName.begin(), fileName.end());
        entry(&result, wide.c_str());
        text.assign(reinterpret_cast<const char16_t*>(result), quillon_string_units(result));
#else
        // The library opens by name: a path too long for the kernel goes over
        // through its folder, held open here.
        platform::ShortPath name(fileName);
        entry(&result, name.path().c_str());
        text.assign(result ? result : u"", quillon_string_units(result));
#endif
        quillon_free_string(result);
    }
    if (text.empty()) fail = Failure(kFailDoc, reportName);
}

namespace {

// Legacy: a compound file, or a Word file of its own kind (one of the words
// the library takes at its start). Anything else cannot be a Word document,
// and is refused from these bytes without reading the rest of the file.
enum class Signature { Zip, Legacy, Other };

Signature readSignature(const std::u16string& fileName) {
    static const unsigned char kCompound[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    platform::File f;
    unsigned char b[8] = {};
    const int64_t got = f.open(fileName) ? f.read(b, 8) : -1;
    if (got < 4) throw std::runtime_error("读取文件头失败");
    if (b[0] == 0x50 && b[1] == 0x4B && b[2] == 0x03 && b[3] == 0x04) return Signature::Zip;
    if (got == 8 && std::memcmp(b, kCompound, 8) == 0) return Signature::Legacy;
    const unsigned ident = b[0] | (b[1] << 8);
    if (ident == 0xBE31 || ident == 0xBE32 || ident == 0x6031 || ident == 0xA59B || ident == 0xA5DB)
        return Signature::Legacy;
    return Signature::Other;
}

// A ".docx" that is really a legacy document is read through a ".doc" copy in the
// private temporary folder: the user's file is never moved or renamed.
void readMisnamedDocx(const std::u16string& fileName, doc2str_fn entry, uint8_t instance, Failure& fail,
                      std::u16string& text) {
    // The folder is this process's own: another search never reads or removes the copy.
    std::u16string temp = platform::processFolder();
    if (temp.empty()) {
        fail = Failure(kFailDoc, fileName);
        return;
    }
    std::u16string copy = temp + u"docx-as-doc-" + decimalU16(instance) + u".doc";
    // The library goes by the name's extension. A link gives it one without
    // copying a document of any size; a copy only where no link can be made.
    bool linked = false;
#ifndef _WIN32
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::path target = fs::absolute(fs::path(platform::toNative(fileName)), ec);
        fs::path link(platform::toNative(copy));
        fs::remove(link, ec);
        if (!target.empty()) {
            fs::create_symlink(target, link, ec);
            linked = !ec;
        }
    }
#endif
    if (!linked && !platform::copyFile(fileName, copy)) {
        fail = Failure(kFailDoc, fileName);
        return;
    }
    GetDocText(copy, entry, fileName, fail, text);
    platform::deleteFile(copy);
}

}  // namespace

// A Word name on a file of plain text (a text saved or renamed as ".doc"): read
// as the text it is, as other readers of Word files do. Judged on its head: a
// mark, UTF-16, or no control bytes but white space (and the old end-of-file
// byte). RTF is text too, but its markup would be searched: it stays refused.
static bool plainTextUnderWordName(const std::u16string& fileName) {
    platform::File f;
    std::string head(kUtf16SniffBytes, '\0');
    const int64_t got = f.open(fileName) ? f.read(head.data(), int64_t(head.size())) : -1;
    if (got <= 0) return false;
    head.resize(size_t(got));
    const int64_t size = f.size();
    if (head.starts_with("\xEF\xBB\xBF") || head.starts_with("\xFF\xFE") || head.starts_with("\xFE\xFF") ||
        unmarkedUtf16(head.data(), head.size(), uint64_t(size < 0 ? got : size)) != 0)
        return true;
    if (head.starts_with("{\\rtf")) return false;
    for (unsigned char c : head)
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\v' && c != '\f' && c != '\r' && c != 0x1A) return false;
    return true;
}

bool needsDocLibrary(const std::u16string& fileName) {
    if (readerFor(fileName) != Reader::Word) return false;
    Signature s;
    try {
        s = readSignature(fileName);
    } catch (const std::exception&) {
        return false;  // the reader reports it
    }
    return s == Signature::Legacy && !textcache::lockedWordDocument(fileName);
}

namespace {

// A failure its reader gives only for a document locked by a password: the
// cache need not look at the file again to know it keeps nothing of it.
bool saysLocked(const std::u16string& fileName, const Failure& fail) {
    switch (readerFor(fileName)) {
        case Reader::Pdf: return fail.detail == kPdfPasswordError;
        case Reader::Workbook: return fail.detail == platform::fromUtf8(xls::kWorkbookEncrypted);
        default: return false;
    }
}

// False when a failure came from a missing library or engine rather than from
// the file: such an outcome is not kept.
bool readByType(const std::u16string& fileName, uint8_t instance, Failure& fail, std::u16string& text, bool& locked) {
    doc2str_fn entry = docEntries[instance <= 5 ? instance : 0].load();
    bool ownOutcome = true;
    switch (readerFor(fileName)) {
        case Reader::Word:
            switch (readSignature(fileName)) {
                case Signature::Zip: GetDocxText(fileName, fail, text); break;
                case Signature::Legacy:
                    // What the library would say of a locked file, without it (or its copy).
                    if (textcache::lockedWordDocument(fileName)) {
                        fail = Failure(kFailDocLocked, fileName);
                        locked = true;
                        break;
                    }
                    ownOutcome = entry != nullptr;
                    // The library goes by the extension: only a ".doc" name is given to it as it is.
                    if (kDocumentTypes[documentTypeIndex(fileName)].extension == u".doc")
                        GetDocText(fileName, entry, fileName, fail, text);
                    else readMisnamedDocx(fileName, entry, instance, fail, text);
                    break;
                case Signature::Other:
                    if (plainTextUnderWordName(fileName)) GetTxtText(fileName, fail, text);
                    else fail = Failure(kFailDocNotWord, fileName);
                    break;
            }
            break;
        case Reader::Wps: GetWpsText(fileName, fail, text); break;
        case Reader::Workbook: GetXlsText(fileName, fail, text); break;
        case Reader::Pdf:
            // What the engine would say of a file locked by a password, without loading it.
            if (textcache::pdfLock(fileName) == textcache::PdfLock::Locked) {
                fail = Failure(kPdfOpenFailed, kPdfPasswordError, fileName);
                locked = true;
                break;
            }
            GetPdfText(fileName, fail, text);
            ownOutcome = fail.empty() || pdfEngineLoaded();
            break;
        case Reader::PlainText: GetTxtText(fileName, fail, text); break;
    }
    locked = locked || (!fail.empty() && saysLocked(fileName, fail));
    return ownOutcome;
}

}  // namespace

bool GetKeptText(const std::u16string& fileName, Failure& fail, std::u16string& text) {
    platform::FileStamp stamp;
    return readerFor(fileName) != Reader::PlainText && platform::fileStamp(fileName, stamp) &&
           textcache::lookup(fileName, stamp, fail, text);
}

bool GetKeptText(const std::u16string& fileName, textcache::KeptText& kept, const textcache::PairsTest* test,
                 const platform::FileStamp* seen) {
    if (readerFor(fileName) == Reader::PlainText) return false;
    // A document changed since the walk is then taken as the walk saw it, if its
    // text of that version is kept; a later search sees the change.
    platform::FileStamp stamp;
    if (seen) stamp = *seen;
    else if (!platform::fileStamp(fileName, stamp)) return false;
    return textcache::lookup(fileName, stamp, kept, test);
}

void GetFileText(const std::u16string& fileName, uint8_t instance, Failure& fail, std::u16string& text,
                 bool keptLookedUp) {
    fail.clear();
    text.clear();
    if (!platform::fileExists(fileName)) {
        // A file gone since the walk is tested against no text; a link to nothing
        // or a link loop is still there and would otherwise be silently skipped.
        std::u16string why = platform::lastErrorText();
        if (platform::nameExists(fileName)) fail = Failure(kFailOpen, why, fileName);
        return;
    }
    // Documents keep their text in the cache; a plain-text file is its own text.
    // The stamp is taken before reading: a document changed meanwhile is read again next time.
    platform::FileStamp stamp;
    const bool kept = readerFor(fileName) != Reader::PlainText && platform::fileStamp(fileName, stamp);
    if (kept && !keptLookedUp && textcache::lookup(fileName, stamp, fail, text)) return;
    bool locked = false;
    if (readByType(fileName, instance, fail, text, locked) && kept)
        textcache::store(fileName, stamp, fail, text, locked);
}

}  // namespace trawlet
