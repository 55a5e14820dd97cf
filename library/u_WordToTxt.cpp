#include "u_WordToTxt.h"

#include "u_ExcelBin.h"
#include "u_ExcelXml.h"
#include "u_WordXml.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "shared/cfb/cfb.h"

// ---------------------------------------------------------------------------
// Character and field mapping

std::u16string TWordTextMapper::fieldEnd() {
    std::u16string result;
    if (pending_.empty()) return result;
    std::u16string p = pending_;
    if (!p.empty() && p[0] == 0x13) p.erase(0, 1);
    if (!p.empty() && p[0] == u' ') p.erase(0, 1);
    // d counts from 1; 0 means no separator and no switch.
    size_t d = 0;
    size_t sep = p.find(char16_t(0x14));
    if (sep != std::u16string::npos) {
        d = sep + 1;
    } else {
        size_t sw = p.find(u" \\");
        if (sw != std::u16string::npos) d = sw;  // (sw + 1) - 1
    }
    if (d > 0) {
        std::u16string instruction = office::trimmed(p.substr(0, d - 1));
        bool embedded = office::asciiUpper(instruction.substr(0, 5)) == u"EMBED";
        if (!embedded && p.compare(0, 5, u"EMBED") == 0) {
            result = u"<embdeded:" + p.substr(5, p.size() - 6) + u">";
            embedded = true;
        }
        if (d < p.size() && p[d] == 0x14) ++d;
        if (!embedded) result = p.substr(d);
    }
    pending_.clear();
    count_ = 0;
    return result;
}

void TWordTextMapper::flush(std::u16string& out) {
    if (!pending_.empty()) {
        out += char16_t(0x96);
        out.append(pending_, 1, std::u16string::npos);
    }
    pending_.clear();
    count_ = 0;
}

void TWordTextMapper::emit(std::u16string& out, const char16_t* s, size_t n) {
    if (!pending_.empty()) {
        pending_.append(s, n);
        ++count_;
    } else {
        out.append(s, n);
    }
}

void TWordTextMapper::step(char16_t ch, bool last, char16_t& next, std::u16string& out) {
    if (count_ > 0 && ch == 0x13) out += fieldEnd();
    if (count_ > 200) flush(out);
    switch (ch) {
        case 0x00:
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x05:
        case 0x06:
        case 0x08:
        case 0x0C:
        case 0x1F:
            if (!pending_.empty()) ++count_;
            break;
        case 0x07:
            // A cell mark changes the character after it.
            if (!last && next == 0x07) {
                next = 0x0A;
                emit(out, u"\r", 1);
            } else {
                emit(out, u" ", 1);
            }
            break;
        case 0x0B:
        case 0x0D: emit(out, u"\r\n", 2); break;
        case 0x13:
            pending_.assign(1, ch);
            count_ = 1;
            break;
        case 0x15:
            // The field ends here, so its text goes out, not into a field.
            out += fieldEnd();
            break;
        default: emit(out, &ch, 1); break;
    }
}

void TWordTextMapper::begin(std::u16string& out, size_t expected) {
    out.reserve(out.size() + expected + expected / 8);
    office::adviseLargeBuffer(out.data(), out.capacity() * sizeof(char16_t));
    pending_.clear();
    count_ = 0;
    held_ = false;
}

void TWordTextMapper::feed(const char16_t* t, size_t n, std::u16string& out) {
    if (n == 0) return;
    size_t i = 0;
    if (!held_) {
        ch_ = t[0];
        held_ = true;
        i = 1;
    }
    // ch_ is the character before t[i], not mapped yet: it needs its successor.
    while (i < n) {
        if (ch_ >= 0x20 && pending_.empty()) {
            // Plain characters outside a field go out as one run.
            size_t j = i;
            while (j < n && t[j] >= 0x20) ++j;
            if (j > i) {
                out += ch_;
                out.append(t + i, j - 1 - i);
                ch_ = t[j - 1];
                i = j;
                continue;
            }
        }
        char16_t next = t[i];
        step(ch_, false, next, out);
        ch_ = next;
        ++i;
    }
}

void TWordTextMapper::finish(std::u16string& out) {
    if (held_) {
        char16_t none = 0;
        step(ch_, true, none, out);
        held_ = false;
    }
    if (count_ > 0) flush(out);
}

std::u16string TWordTextMapper::map(const std::u16string& text) {
    std::u16string out;
    begin(out, text.size());
    feed(text.data(), text.size(), out);
    finish(out);
    return out;
}

// ---------------------------------------------------------------------------
// Header, code page and layout

int wordCodePage(uint16_t lid, uint16_t lidFE, bool farEast) {
    const uint16_t L = farEast ? lidFE : lid;
    const uint8_t P = uint8_t(L & 0xFF);
    auto in = [P](std::initializer_list<int> v) {
        for (int x : v)
            if (P == x) return true;
        return false;
    };
    if (in({0x05, 0x0E, 0x15, 0x18, 0x1B, 0x24})) return 1250;
    if (in({0x02, 0x19, 0x1C, 0x22, 0x23, 0x2F}) || L == 0x0C1A || L == 0x082C || L == 0x0843) return 1251;
    if (in({0x03, 0x06, 0x07, 0x09, 0x0A, 0x0B, 0x0C, 0x0F, 0x10, 0x13,
            0x14, 0x16, 0x17, 0x1D, 0x21, 0x2D, 0x36, 0x38, 0x3E, 0x41}) ||
        L == 0x041A || L == 0x081A)
        return 1252;
    if (P == 0x08) return 1253;
    if (P == 0x1F) return 1254;
    if (in({0x25, 0x26, 0x27})) return 1257;
    if (P == 0x0D) return 1255;
    if (P == 0x01) return 1256;
    if (P == 0x04) {
        if (L == 0x0404 || L == 0x0C04) return 950;
        if (L == 0x0804) return 936;
        return 0;
    }
    if (P == 0x11) return 932;
    if (P == 0x12) {
        if (L == 0x0812) return 1361;
        if (L == 0x0412) return 949;
        return 0;
    }
    if (L == 0x041E) return 874;
    return 0;
}

int wordLayoutClass(uint16_t wIdent, uint16_t nFib) {
    if (wIdent == 0x37FE) return 5;
    if (nFib < 101) return 2;
    if (nFib == 101) return 6;
    if (nFib == 103) return 0;
    if (nFib == 104) return 7;
    return 8;
}

namespace {

uint16_t at16(std::string_view b, size_t off) {
    if (off + 2 > b.size()) return 0;
    return uint16_t(uint8_t(b[off]) | (uint8_t(b[off + 1]) << 8));
}
uint32_t at32(std::string_view b, size_t off) {
    if (off + 4 > b.size()) return 0;
    return uint32_t(at16(b, off)) | (uint32_t(at16(b, off + 2)) << 16);
}
uint8_t at8(std::string_view b, size_t off) { return off < b.size() ? uint8_t(b[off]) : 0; }

// The first word of a Word file that is not a compound file.
bool isWordIdent(uint16_t w) { return w == 0xBE31 || w == 0xBE32 || w == 0x6031 || w == 0xA59B || w == 0xA5DB; }

}  // namespace

void TByteRuns::add(std::string_view run) {
    if (run.empty()) return;
    runs_.push_back(Run{run.data(), 0, run.size()});
    starts_.push_back(size_);
    size_ += run.size();
}

TByteRuns::TByteRuns(const cfb::CompoundFile& file, const std::vector<cfb::CompoundFile::Extent>& extents)
    : file_(&file) {
    for (const auto& e : extents) {
        if (e.size == 0) continue;
        runs_.push_back(Run{nullptr, e.offset, e.size});
        starts_.push_back(size_);
        size_ += e.size;
    }
}

void TByteRuns::copy(uint64_t off, size_t n, char* to) const {
    if (n == 0) return;
    size_t r = size_t(std::upper_bound(starts_.begin(), starts_.end(), off) - starts_.begin()) - 1;
    while (n > 0) {
        const uint64_t at = off - starts_[r];
        const size_t len = size_t(std::min<uint64_t>(n, runs_[r].size - at));
        if (runs_[r].data) std::memcpy(to, runs_[r].data + at, len);
        else if (!file_->readAt(runs_[r].offset + at, len, to)) throw EOfficeError("OLE error: " + file_->error());
        to += len;
        off += len;
        n -= len;
        ++r;
    }
}

void TCustomWordDocument::readHeader(const TByteRuns& main) {
    record_.fill(0);
    header_ = Header{};
    // Every field read lies in the first kilobyte; past the stream's end
    // they read as zeros.
    char head[1024];
    const size_t headSize = size_t(std::min<uint64_t>(main.size(), sizeof head));
    main.copy(0, headSize, head);
    const std::string_view b(head, headSize);
    header_.wIdent = at16(b, 0);
    header_.nFib = at16(b, 2);
    layoutClass_ = wordLayoutClass(header_.wIdent, header_.nFib);
    // A header cut short by the end of the stream reads as zeros.
    header_.lid = at16(b, 0x06);
    header_.flagsA = at8(b, 0x0A);
    header_.flagsB = at8(b, 0x0B);
    header_.fcMin = at32(b, 0x18);
    header_.fcMac = at32(b, 0x1C);
    switch (layoutClass_) {
        case 8:
        case 0:
            std::memcpy(record_.data(), b.data(), std::min(b.size(), record_.size()));
            header_.lidFE = at16(b, 0x3C);
            header_.fcClx = at32(b, 0x1A2);
            header_.lcbClx = at32(b, 0x1A6);
            break;
        case 5:
        case 6:
        case 7:
            header_.fcClx = at32(b, 0x160);
            header_.lcbClx = at32(b, 0x164);
            break;
        default:
            header_.fcClx = at32(b, 0x158);
            header_.lcbClx = at32(b, 0x15C);
            break;
    }
}

void TCustomWordDocument::singlePiece() {
    positions_ = {0, int32_t(header_.fcMac - header_.fcMin)};
    TPCD pcd;
    pcd.fc = header_.fcMin & ~0x40000000u;
    pcds_ = {pcd};
}

void TCustomWordDocument::readPieceTable(TOleStream* table) {
    positions_.clear();
    pcds_.clear();
    if (table && header_.lcbClx != 0) {
        table->seek(header_.fcClx);
        // Past the end of the table stream there is no table.
        uint8_t type = table->position() < table->size() ? table->readU8() : 0;
        while (type == 1 && table->position() < table->size()) {
            if (table->size() - table->position() < 2) {
                type = 0;
                break;
            }
            uint16_t cb = table->readU16();
            table->seek(table->position() + cb);
            type = table->position() < table->size() ? table->readU8() : 0;
        }
        if (type == 2 && table->size() - std::min(table->size(), table->position()) >= 4) {
            uint32_t lcb = table->readU32();
            uint64_t left = table->size() - std::min(table->size(), table->position());
            // Documents edited many times carry thousands of pieces; only an
            // array that does not fit the table stream is taken as damaged.
            if (lcb >= 16 && lcb <= left) {
                uint32_t n = (lcb - 4) / 12;
                positions_.resize(size_t(n) + 1);
                for (auto& p : positions_) p = int32_t(table->readU32());
                pcds_.resize(n);
                for (auto& d : pcds_) {
                    d.flags = table->readU8();
                    d.fn = table->readU8();
                    d.fc = table->readU32();
                    d.prm = table->readU16();
                }
            }
        }
    }
    if (pcds_.empty()) singlePiece();
}

void TCustomWordDocument::pieceWalk(const TByteRuns& m) {
    const int cp = layoutClass_ == 8 || layoutClass_ == 0 ? wordCodePage(header_.lid, header_.lidFE, header_.farEast())
                                                          : wordCodePage(header_.lid, 0, header_.farEast());
    const uint64_t size = m.size();
    const size_t n = pcds_.size();
    // Pieces do not share characters, so together they hold no more characters
    // than the main stream has bytes; overlapping pieces of a damaged table
    // would otherwise multiply the text without bound.
    uint64_t total = 0;
    for (size_t i = 0; i < n; ++i) {
        const int64_t cch = int64_t(positions_[i + 1]) - int64_t(positions_[i]);
        if (cch > 0) total += uint64_t(cch);
    }
    if (total > size) throw EOfficeError("Piece Bounds out of range");
    // Pieces go through the mapper as they are decoded, without a copy of
    // the whole body.
    std::u16string out;
    TWordTextMapper mapper;
    mapper.begin(out, size_t(total));
    std::u16string piece;
    std::string bytes;
    char raw[16384];
    char16_t chunk[sizeof raw / 2];
    for (size_t i = 0; i < n; ++i) {
        const bool narrow = pcds_[i].fc & 0x40000000u;
        const uint64_t start = narrow ? (pcds_[i].fc & ~0x40000000u) / 2 : pcds_[i].fc;
        const int64_t cch = int64_t(positions_[i + 1]) - int64_t(positions_[i]);
        if (cch < 0 || start > size || start + uint64_t(cch) > size) throw EOfficeError("Piece Bounds out of range");
        const uint64_t width = narrow ? 1 : 2;
        // The lone piece of a document without a piece table stops once past
        // fcMac; any piece stops at the end of the stream. Characters not read
        // stay zero.
        uint64_t got = std::min<uint64_t>(uint64_t(cch), (size - start) / width);
        if (n == 1) got = start > header_.fcMac ? 0 : std::min<uint64_t>(got, (header_.fcMac - start) / width + 1);
        const size_t missing = size_t(uint64_t(cch) - got);
        if (!narrow && layoutClass_ == 8) {
            const auto* p = reinterpret_cast<const unsigned char*>(raw);
            for (uint64_t k = 0; k < got;) {
                const size_t len = size_t(std::min<uint64_t>(got - k, std::size(chunk)));
                m.copy(start + 2 * k, 2 * len, raw);
                for (size_t c = 0; c < len; ++c) chunk[c] = char16_t(p[2 * c] | (p[2 * c + 1] << 8));
                mapper.feed(chunk, len, out);
                k += len;
            }
            piece.assign(missing, u'\0');
        } else {
            bytes.assign(size_t(cch) * size_t(width), '\0');
            m.copy(start, size_t(got * width), bytes.data());
            piece.clear();
            office::appendCodePage(cp, bytes.data(), bytes.size(), piece);
        }
        mapper.feed(piece.data(), piece.size(), out);
    }
    mapper.finish(out);
    mainText.add(std::move(out));
}

void TCustomWordDocument::flatRead(const TByteRuns& m) {
    if (int64_t(header_.fcMac) - int64_t(header_.fcMin) <= 0) return;
    uint64_t from = std::min<uint64_t>(header_.fcMin, m.size());
    uint64_t to = std::min<uint64_t>(header_.fcMac, m.size());
    std::string bytes(size_t(to - from), '\0');
    m.copy(from, bytes.size(), bytes.data());
    std::u16string text = office::decodeCodePage(0, bytes);
    TWordTextMapper mapper;
    mainText.add(mapper.map(text));
}

void TCustomWordDocument::textRead(const TByteRuns& main, TOleStream* table1, TOleStream* table0) {
    readHeader(main);
    if (header_.encrypted()) throw EOfficeError("Could not read the password protected file");
    if (!(options & ReadText)) return;
    // The flag names the table stream that holds the piece table. With the flag
    // clear the table is "0Table"; taking the whole text as one 16-bit piece
    // instead turns the 8-bit text of such files into garbage.
    readPieceTable(header_.whichTblStm() ? (table1 ? table1 : table0) : table0);
    const size_t bodyIndex = mainText.count();
    if (layoutClass_ > 2) pieceWalk(main);
    else flatRead(main);
    mainText.insert(bodyIndex, u"");
    mainText.add(u"");
    // Footnote, header, comment, endnote and text-box texts follow the body
    // in the main stream; the result never contains them, so they are not read.
}

// ---------------------------------------------------------------------------
// Container

void TWordDocDocument::Load() {
    const std::string path8 = office::toUtf8(fileName_);
    if (!office::fileExists(fileName_)) throw EOfficeError(office::format("File %s is not found.", path8));
    // A compound file is read where its sectors lie; anything else is refused
    // from its first bytes unless they are those of a Word file of its own.
    std::string all;
    if (!office::readFileHead(fileName_, 8, all)) throw EOfficeError(office::format("File %s is not found.", path8));
    if (cfb::CompoundFile::hasSignature(all.data(), all.size())) {
        cfb::CompoundFile storage;
        if (!storage.open(fileName_)) throw EOfficeError("OLE error: " + storage.error());
        loadStorage(storage);
        return;
    }
    if (all.size() >= 4 && isWordIdent(at16(all, 0)) && !office::readFile(fileName_, all))
        throw EOfficeError(office::format("File %s is not found.", path8));
    loadBytes(std::move(all));
}

void TWordDocDocument::loadBytes(std::string all) {
    if (cfb::CompoundFile::hasSignature(all.data(), all.size())) {
        cfb::CompoundFile storage;
        if (!storage.openMemory(std::move(all))) throw EOfficeError("OLE error: " + storage.error());
        loadStorage(storage);
        return;
    }
    uint16_t wIdent = at16(all, 0);
    if (all.size() < 4 || !isWordIdent(wIdent))
        throw EOfficeError(office::format("File %s is not valid MS Word document", office::toUtf8(fileName_)));
    textRead(TByteRuns(all), nullptr, nullptr);
}

void TWordDocDocument::loadStorage(const cfb::CompoundFile& storage) {
    {
        summary_.clear();
        std::unique_ptr<TOleStream> table1, table0;
        std::string bytes;
        if (storage.readRootStream(u"1Table", bytes)) table1 = std::make_unique<TOleStream>(std::move(bytes));
        if (storage.readRootStream(u"0Table", bytes)) table0 = std::make_unique<TOleStream>(std::move(bytes));
        for (const cfb::Entry& e : storage.rootEntries()) {
            if (e.isStorage) continue;  // "Macros" is read only for macro text, never here
            if (e.name == u"WordDocument") {
                // Large main streams are read where they lie in the file.
                std::vector<cfb::CompoundFile::Extent> extents;
                if (storage.rootStreamExtents(e.name, extents)) {
                    textRead(TByteRuns(storage, extents), table1.get(), table0.get());
                    continue;
                }
                std::string m;
                if (!storage.readRootStream(e.name, m) || m.empty()) continue;
                textRead(TByteRuns(m), table1.get(), table0.get());
            } else if ((options & ReadSummary) && e.name.size() > 1) {
                std::u16string rest = e.name.substr(1);
                bool summary = rest == u"SummaryInformation";
                if (!summary && rest != u"DocumentSummaryInformation") continue;
                std::string raw;
                if (!storage.readRootStream(e.name, raw)) throw EOfficeError("OLE error: " + storage.error());
                TOleStream s(std::move(raw));
                summary_.readPropertySet(s, summary ? TOfficeSummaryInformation::Set::Summary
                                                    : TOfficeSummaryInformation::Set::DocumentSummary);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Entry routine

TDocumentKind documentKindOf(const std::u16string& fileName) {
    size_t p = fileName.find_last_of(u".\\:/");
    if (p == std::u16string::npos || fileName[p] != u'.') return TDocumentKind::None;
    std::u16string ext = fileName.substr(p);
    // Extensions are compared with ASCII ones, so lower-casing ASCII is enough:
    // no other character lower-cases to a letter of d, o, c, x, l, s, t, a, b.
    for (auto& c : ext)
        if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    if (ext == u".doc") return TDocumentKind::WordBinary;
    if (ext == u".docx") return TDocumentKind::WordXml;
    if (ext == u".xls") return TDocumentKind::ExcelBinary;
    if (ext == u".xlsx" || ext == u".xlsb" || ext == u".xltb" || ext == u".xlab") return TDocumentKind::ExcelXml;
    return TDocumentKind::None;
}

namespace {

void assign(quillon_string* result, const std::u16string& text) {
    quillon_string s = nullptr;
    if (!text.empty()) {
        if (text.size() > UINT32_MAX / 4) throw EOfficeError("Out of memory");
        // Allocated unfilled, so that a large block can take huge pages first.
        s = quillon_alloc_string(static_cast<const char16_t*>(nullptr), uint32_t(text.size()));
        if (!s) throw EOfficeError("Out of memory");
        office::adviseLargeBuffer(s, text.size() * sizeof(char16_t));
        std::memcpy(s, text.data(), text.size() * sizeof(char16_t));
    }
    quillon_free_string(*result);
    *result = s;
}

std::u16string readDocument(TDocumentKind kind, const std::u16string& fileName) {
    switch (kind) {
        case TDocumentKind::WordBinary: {
            TWordDocDocument doc(fileName);
            doc.Load();
            return doc.mainText.takeText();
        }
        case TDocumentKind::WordXml: {
            quillon::TWordDocXDocument doc;
            doc.Load(fileName);
            return doc.mainText.text();
        }
        case TDocumentKind::ExcelBinary: {
            quillon::TMSExcel book;
            book.Load(fileName);
            return book.text();
        }
        case TDocumentKind::ExcelXml: {
            quillon::TMSExcelX book;
            book.Load(fileName);
            return book.text();
        }
        case TDocumentKind::None: break;
    }
    throw EOfficeError("unknown document kind");
}

}  // namespace

void convertDocument(const std::u16string& fileName, quillon_string* result) {
    if (!result) return;
    TDocumentKind kind = documentKindOf(fileName);
    if (kind == TDocumentKind::None) return;
    try {
        std::u16string text = readDocument(kind, fileName);
        assign(result, text);
    } catch (...) {
        quillon_free_string(*result);
        *result = nullptr;
    }
}

namespace {

void entry(quillon_string* result, quillon_path path) {
    try {
        if (!result) return;
        std::u16string name;
        if (path) name = reinterpret_cast<const char16_t*>(path);
        convertDocument(name, result);
    } catch (...) {
        // Nothing may cross the export boundary.
    }
}

}  // namespace

#ifdef _WIN32
#define QUILLON_EXPORT extern "C" __declspec(dllexport)
#else
#define QUILLON_EXPORT extern "C" __attribute__((visibility("default")))
#endif

QUILLON_EXPORT void QUILLON_CALL doc2str(quillon_string* result, quillon_path path) { entry(result, path); }
QUILLON_EXPORT void QUILLON_CALL doc2str2(quillon_string* result, quillon_path path) { entry(result, path); }
QUILLON_EXPORT void QUILLON_CALL doc2str3(quillon_string* result, quillon_path path) { entry(result, path); }
QUILLON_EXPORT void QUILLON_CALL doc2str4(quillon_string* result, quillon_path path) { entry(result, path); }
QUILLON_EXPORT void QUILLON_CALL doc2str5(quillon_string* result, quillon_path path) { entry(result, path); }
