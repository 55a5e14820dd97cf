/*
 * Reads an Excel binary workbook, from a path or from bytes, into sheet names, shared strings,
 * defined names and a few workbook settings. Both entry points reset the object, then choose by
 * signature between a compound file, whose workbook stream is walked substream by substream, and a
 * bare record stream, walked straight to its end. Both walks share one cursor: readHeader must
 * come before readData, which fills the buffer that handleRecord and its helpers decode. The
 * shared string table moves the cursor itself, because its text can run on into following records.
 * Input that can't be accepted ends in EExcelError.
 */
#include "u_ExcelBin.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "shared/cfb/cfb.h"
#include "u_WordXml.h"
#include "u_XML.h"

namespace quillon {

namespace {

// The path as the compound-file calls get it: through the ANSI code page
// (UTF-8 for file names here) into a buffer of 259 characters.
std::u16string convertedPath(const std::u16string& path) {
    // A well-formed surrogate pair is stepped over as two units; a lone half, high or low, makes
    // the result empty.
    for (size_t i = 0; i < path.size(); ++i) {
        char16_t c = path[i];
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] < 0xE000) {
                ++i;
                continue;
            }
            return {};
        }
        if (c >= 0xDC00 && c < 0xE000) return {};
    }
    // The limit counts UTF-16 units, so a character outside the basic plane uses two of the 259.
    if (path.size() > 259) return {};
    return path;
}

// An empty converted path answers false, which sends Load down the bare-file branch with the
// original name.
bool hasCompoundSignature(const std::u16string& path) {
    if (path.empty()) return false;
    std::string head;  // regular files only, by the wide name on Windows
    return office::readFileHead(path, 8, head) && cfb::CompoundFile::hasSignature(head.data(), head.size());
}

}  // namespace

// FileName is left alone, since Load sets it just before calling this. maxRecord_ must return to 0
// because bareFile picks a limit only when it finds none.
void TMSExcel::reset() {
    sheetNames.clear();
    sharedStrings.clear();
    names_.clear();
    summaryProperties.clear();
    summary_.clear();
    version_ = 0;
    maxRecord_ = 0;
    build_ = buildYear_ = 0;
    biff8_ = false;
    date1904_ = dimensions_ = false;
}

void TMSExcel::Load(const std::u16string& fileName) {
    FileName = fileName;
    reset();
    if (office::trimmed(fileName).empty()) throw EExcelError("File is not defined.");
    if (!fileExists(fileName)) throw EExcelError("File " + utf16ToUtf8(fileName) + " is not found.");

    std::u16string cpath = convertedPath(fileName);
    if (!hasCompoundSignature(cpath)) {
        // A bare BIFF file starts with a BOF record: one that does not is
        // refused from its first bytes, without reading the rest.
        std::string bytes;
        if (!office::readFileHead(fileName, 4, bytes))
            throw EExcelError("File " + utf16ToUtf8(fileName) + " is not found.");
        // The id is little-endian: bytes 09 08 give 0x0809. Fewer than four bytes give 0, so the
        // whole file isn't read and bareFile rejects the short head.
        const uint16_t id = bytes.size() >= 4 ? uint16_t(uint8_t(bytes[0]) | (uint8_t(bytes[1]) << 8)) : 0;
        if ((id == 0x0009 || id == 0x0209 || id == 0x0409 || id == 0x0809) && !office::readFile(fileName, bytes))
            throw EExcelError("File " + utf16ToUtf8(fileName) + " is not found.");
        bareFile(bytes);
        return;
    }
    cfb::CompoundFile cf;
    if (!cf.open(cpath)) throw EExcelError(cf.error().empty() ? "OLE error 80030003" : cf.error());
    compoundFile(cf);
}

void TMSExcel::LoadFromBytes(const std::string& bytes) {
    reset();
    if (!cfb::CompoundFile::hasSignature(bytes.data(), bytes.size())) {
        bareFile(bytes);
        return;
    }
    cfb::CompoundFile cf;
    if (!cf.openMemory(bytes)) throw EExcelError(cf.error().empty() ? "OLE error 80030003" : cf.error());
    compoundFile(cf);
}

void TMSExcel::compoundFile(cfb::CompoundFile& cf) {
    std::u16string chosen;
    // "Workbook" wins over "Book" whichever comes first in the directory: it overwrites the
    // choice, while "Book" is taken only when nothing is chosen yet.
    for (const cfb::Entry& e : cf.rootEntries()) {
        std::u16string up = office::asciiUpper(e.name);
        if (up == u"WORKBOOK") chosen = e.name;
        else if (up == u"BOOK" && chosen.empty()) chosen = e.name;
        // Not part of the text, but a damaged property set fails the load.
        // The macro storage matters only when macros are read.
        bool summary = e.name == u"\u0005SummaryInformation";
        if (!e.isStorage && (summary || e.name == u"\u0005DocumentSummaryInformation")) {
            std::string raw;
            if (!cf.readRootStream(e.name, raw)) throw EExcelError("OLE error: " + cf.error());
            TOleStream s(std::move(raw));
            summary_.readPropertySet(
                s, summary ? TOfficeSummaryInformation::Set::Summary : TOfficeSummaryInformation::Set::DocumentSummary);
        }
    }
    if (chosen.empty()) chosen = u"Workbook";
    bool book = chosen == u"Book";
    // These are starting values; the globals BOF and record 0x01C0 may replace version_ later. The
    // record limit stays, and it must be set before workbookStream, which skips longer records.
    version_ = book ? 5 : 6;
    maxRecord_ = book ? 2080 : 8224;

    std::string stream;
    if (!cf.readRootStream(chosen, stream)) throw EExcelError("File is not valid Excel Workbook");
    workbookStream(stream, book);
}

bool TMSExcel::readHeader(uint16_t& id, uint32_t& len) {
    const std::string& s = *stream_;
    // The first test also keeps the unsigned subtraction from wrapping. A tail shorter than a
    // header counts as the end.
    if (pos_ >= s.size() || s.size() - pos_ < 4) {
        pos_ = s.size();
        return false;
    }
    auto p = reinterpret_cast<const uint8_t*>(s.data()) + pos_;
    id = uint16_t(p[0] | (p[1] << 8));
    len = uint32_t(p[2] | (p[3] << 8));
    pos_ += 4;
    return true;
}

// Reads the data of the record whose header was just read. What the stream
// lacks is not there, and nothing beyond the 32 KiB buffer is kept.
void TMSExcel::readData(uint32_t len) {
    const std::string& s = *stream_;
    size_t avail = pos_ < s.size() ? std::min<size_t>(len, s.size() - pos_) : 0;
    size_t keep = std::min<size_t>(avail, data_.size());
    if (keep) std::memcpy(data_.data(), s.data() + pos_, keep);
    len_ = uint32_t(keep);
    // The cursor moves by what the stream held, not by what was kept, so the next header is found
    // even after a record larger than the buffer.
    pos_ += avail;
}

// Needs the BOF data already in the buffer. For id 0x0809 the word at offset 0 decides: 0x0600
// gives version 5 with biff8_ set, anything else version 4. An unknown id is an error only for a
// bare file.
void TMSExcel::setVersionFromBof(uint16_t id, bool bare) {
    switch (id) {
        case 0x0009: version_ = 1; break;
        case 0x0209: version_ = 2; break;
        case 0x0409: version_ = 3; break;
        case 0x0809: {
            version_ = 4;
            uint16_t v = u16(0);
            if (v == 0x0500) version_ = 4;
            if (v == 0x0600) version_ = 5;
            biff8_ = v == 0x0600;
            build_ = u16(4);
            buildYear_ = u16(6);
            break;
        }
        default:
            if (bare) throw EExcelError("File is not an Excel file");
            break;
    }
}

void TMSExcel::workbookStream(const std::string& stream, bool book) {
    stream_ = &stream;
    pos_ = 0;
    bool handling = true;
    int32_t sheetCounter = 0;
    uint16_t id;
    uint32_t len;
    while (readHeader(id, len)) {
        // Offset of the record's header, kept for the check that a jump from a chart goes forward.
        size_t recordStart = pos_ - 4;
        id_ = id;
        if (len > maxRecord_) {
            pos_ = std::min(stream.size(), pos_ + len);
            continue;
        }
        readData(len);
        // handleRecord returns false for BOF and EOF, so those reach the substream logic below
        // even while handling is on.
        if (handling && handleRecord(true)) continue;

        if (id == 0x000A) {
            // With three sheet names, the globals EOF sees counter 0 against 2 and goes on; the
            // first sheet raises it to 1, the second to 2, and the second sheet's EOF ends the
            // walk. With one name, the globals EOF already ends it.
            if (sheetCounter >= 0 && sheetCounter >= int32_t(sheetNames.count()) - 1) break;
            continue;
        }
        if ((id & 0xFF) != 0x09) continue;
        uint16_t type = u16(2);
        if (type == 0x0005) {
            setVersionFromBof(id, false);
        } else if (type == 0x0000 || type == 0x0020) {
            // a chart: over its records to the next BOF, which is read next
            uint16_t nid;
            uint32_t nlen;
            while (readHeader(nid, nlen)) {
                if ((nid & 0xFF) == 0x09) {
                    // Steps back over the four header bytes so the outer loop reads this BOF again
                    // as a record of its own.
                    pos_ -= 4;
                    break;
                }
                pos_ = std::min(stream.size(), pos_ + nlen);
            }
            if (!handling) {
                if (sheetCounter < int32_t(sheetNames.count()) - 1) {
                    // The position was stored as a signed 32-bit value; the cast restores offsets
                    // from 2 GiB up. One past the end of the stream just makes the next readHeader
                    // fail.
                    size_t next = uint32_t(sheetNames.value(size_t(sheetCounter) + 1));
                    // only ever forward: a position at or before this chart would loop
                    if (next <= recordStart) break;
                    pos_ = next;
                } else {
                    break;
                }
            }
        } else if (type == 0x0010 || type == 0x0040) {
            ++sheetCounter;
            handling = true;
        } else {
            // Other substream types are passed over record by record: only BOF and EOF count until
            // a sheet BOF turns handling on again.
            handling = false;
        }
    }
    stream_ = nullptr;
}

void TMSExcel::bareFile(const std::string& bytes) {
    stream_ = &bytes;
    pos_ = 0;
    uint16_t id;
    uint32_t len;
    if (!readHeader(id, len) || (id & 0xFF) != 0x09 ||
        !(id == 0x0009 || id == 0x0209 || id == 0x0409 || id == 0x0809)) {
        stream_ = nullptr;
        throw EExcelError("File is not an Excel file");
    }
    readData(len);
    id_ = id;
    setVersionFromBof(id, true);
    if (!maxRecord_) maxRecord_ = version_ < 6 ? 2080 : 8224;

    // The BOF was read once to settle version and record limit; the walk now starts over from it.
    pos_ = 0;
    while (readHeader(id, len)) {
        id_ = id;
        if (len > maxRecord_) {
            pos_ = std::min(bytes.size(), pos_ + len);
            continue;
        }
        readData(len);
        // There is no substream tracking here: each BOF resets the version, and one with an
        // unknown id throws. The string table is refused, so its record is ignored.
        if (!handleRecord(false) && (id & 0xFF) == 0x09) setVersionFromBof(id, true);
    }
    stream_ = nullptr;
}

// True means the record was consumed. False leaves it to the caller, which still has to look for
// BOF and EOF.
bool TMSExcel::handleRecord(bool streamAvailable) {
    switch (id_) {
        case 0x0085: sheetName(); return true;
        case 0x00FC:
            if (!streamAvailable) return false;
            readSst();
            return true;
        case 0x002F: throw EExcelError("Could not read the password protected file");
        case 0x01C0: version_ = 7; return true;
        case 0x0018:
        case 0x0218: {
            TXLSName n;
            n.options = u16(0);
            size_t cch = u8(3);
            // BIFF8 puts a flags byte at 14, whose low bit marks two-byte characters, and the text
            // at 15; older records start the text at 14.
            if (biff8_) {
                bool wide = u8(14) & 1;
                for (size_t i = 0; i < cch; ++i) n.name += wide ? char16_t(u16(15 + 2 * i)) : char16_t(u8(15 + i));
            } else {
                for (size_t i = 0; i < cch; ++i) n.name += char16_t(u8(14 + i));
            }
            names_.push_back(std::move(n));
            return true;
        }
        case 0x0022: date1904_ = u16(0) == 1; return true;
        case 0x0200: dimensions_ = true; return true;
        default: return false;
    }
}

void TMSExcel::sheetName() {
    size_t cch = u8(6);
    std::u16string name;
    static const uint16_t builds[] = {21, 2412, 3218, 3321, 3515, 5618};
    bool listed = false;
    for (uint16_t b : builds) listed = listed || build_ == b;
    // BIFF8 names carry a flags byte whatever the writer: Excel 97 files have
    // neither record 0x01C0 nor a listed build, and their UTF-16 names would
    // otherwise be read as bytes.
    if (version_ == 7 || listed || biff8_) {
        bool wide = u8(7) & 1;
        size_t room = len_ > 8 ? len_ - 8 : 0;
        if (wide) {
            // The declared length is cut to what the record holds: 14 bytes leave 6 after the text
            // offset, so a wide name of 5 characters yields 3.
            cch = std::min(cch, room / 2);
            for (size_t i = 0; i < cch; ++i) name += char16_t(u16(8 + 2 * i));
        } else {
            cch = std::min(cch, room);
            name = latin1ToUtf16(reinterpret_cast<const char*>(data_.data()) + 8, cch);
        }
    } else {
        // Without a flags byte the text starts at 7, unless that byte is zero, in which case it is
        // skipped.
        size_t start = u8(7) == 0 ? 8 : 7;
        size_t room = len_ > start ? len_ - start : 0;
        cch = std::min(cch, room);
        name = ansiToUtf16(std::string(reinterpret_cast<const char*>(data_.data()) + start, cch));
    }
    sheetNames.add(name, int32_t(u32(0)));
}

// Replaces the buffer, so the caller must restart its own offset. Any other record here, or the
// end of the stream, throws.
void TMSExcel::readContinuation() {
    uint16_t id;
    uint32_t len;
    if (!readHeader(id, len) || id != 0x003C) throw EExcelError("CONTINUE record is not found in the stream");
    id_ = id;
    readData(len);
}

void TMSExcel::readSst() {
    int32_t count = int32_t(u32(4));
    // A count with the top bit set turns negative and leaves the table empty, as zero does.
    if (count < 1) return;
    size_t r = 8;
    auto decode = [&](size_t from, size_t bytes, bool wide, std::u16string& out) {
        size_t end = std::min<size_t>(from + bytes, len_);
        if (from >= end) return;
        if (wide) {
            // Stops before a lone last byte, so half a character is never decoded.
            for (size_t i = from; i + 1 < end; i += 2) out += char16_t(data_[i] | (data_[i + 1] << 8));
        } else {
            for (size_t i = from; i < end; ++i) out += char16_t(data_[i]);
        }
    };
    // Skips formatting and extension data, which resume at offset 0 of a continuation with no
    // flags byte. From r = 100 in a 120-byte record, skipping 50 uses 20 here and ends at 30 in
    // the next.
    auto passOver = [&](uint64_t n) {
        while (r + n > len_) {
            n -= len_ > r ? len_ - r : 0;
            readContinuation();
            r = 0;
        }
        r += size_t(n);
    };
    for (int32_t k = 0; k < count; ++k) {
        // A string's three-byte header is not split: with less than that left, the string starts
        // in the next record.
        if (r + 3 > len_) {
            readContinuation();
            r = 0;
        }
        size_t cch = u16(r);
        uint8_t flags = u8(r + 2);
        r += 3;
        if (flags != 0 && flags != 1 && !(flags & 0x04) && !(flags & 0x08)) {
            char msg[80];
            std::snprintf(msg, sizeof msg, "String in SST (Options byte is 0x%.2x) can not be processed.", flags);
            throw EExcelError(msg);
        }
        // Both sizes stand before the text, but the data they measure follows it, so they are kept
        // until the characters are read. A run takes four bytes; ext is already in bytes.
        uint32_t runs = 0, ext = 0;
        if (flags & 0x08) {
            runs = u16(r);
            r += 2;
        }
        if (flags & 0x04) {
            ext = u32(r);
            r += 4;
        }
        bool wide = flags & 1;
        size_t bytes = wide ? cch * 2 : cch;
        std::u16string s;
        while (r + bytes > len_) {
            size_t avail = len_ > r ? len_ - r : 0;
            decode(r, avail, wide, s);
            bytes -= std::min(bytes, avail);
            readContinuation();
            uint8_t f = u8(0);
            r = 1;
            // Continued text opens with its own flags byte and may change width, so the remaining
            // byte count is rescaled. Ten wide characters are 20 bytes; if 12 fit, 8 remain, and a
            // narrow continuation holds those four characters in 4 bytes.
            if (wide && f == 0) bytes /= 2;
            else if (!wide && f == 1) bytes *= 2;
            wide = f & 1;
        }
        decode(r, bytes, wide, s);
        r += bytes;
        // Empty strings are added too, since cells refer to a shared string by its position in the
        // table.
        sharedStrings.add(std::move(s));
        passOver(uint64_t(runs) * 4);
        passOver(ext);
    }
}

}  // namespace quillon
