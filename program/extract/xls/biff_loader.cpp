// Binary workbooks: the BIFF8 (and BIFF5) record stream of the "Workbook"/"Book" stream.
#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "extract/xls/xls_file.h"

namespace trawlet::xls {

namespace {

// Record ids the two loops below switch on. kBof and kEof bracket a substream, and kContinue
// carries on the record before it. An id without a case, such as kRow, falls to the default branch
// and is ignored.
enum : uint16_t {
    kFormula = 0x0006,
    kEof = 0x000A,
    kDateMode = 0x0022,
    kFilePass = 0x002F,
    kContinue = 0x003C,
    kCodePage = 0x0042,
    kBoundSheet = 0x0085,
    kMulRk = 0x00BD,
    kMulBlank = 0x00BE,
    kRString = 0x00D6,
    kXf = 0x00E0,
    kSst = 0x00FC,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kNumber = 0x0203,
    kLabel = 0x0204,
    kBoolErr = 0x0205,
    kString = 0x0207,
    kRow = 0x0208,
    kRk = 0x027E,
    kFormat = 0x041E,
    kBof = 0x0809,
    kNote = 0x001C,
    kObj = 0x005D,
    kTxo = 0x01B6,
};

// Little-endian read with a bounds check. Parsing code leans on the exception: a short record
// throws here instead of being read past its end, and the caller decides whether that costs one
// cell or the whole load.
uint16_t rd16(std::string_view d, size_t p) {
    if (p + 2 > d.size()) throw XlsError("record too short");
    return uint16_t(uint8_t(d[p]) | (uint8_t(d[p + 1]) << 8));
}
uint32_t rd32(std::string_view d, size_t p) { return uint32_t(rd16(d, p)) | (uint32_t(rd16(d, p + 2)) << 16); }
// Copied with memcpy because record data has no alignment. The bytes are taken in host order,
// which presumes a little-endian machine.
double rdDouble(std::string_view d, size_t p) {
    if (p + 8 > d.size()) throw XlsError("record too short");
    double v;
    std::memcpy(&v, d.data() + p, 8);
    return v;
}

// Unpacks the 4-byte number form. Bit 1 selects a signed 30-bit integer, otherwise the upper 30
// bits are the top of a double; bit 0 divides by 100. For example 0xC0E7 has both bits set:
// shifted right by 2 it is 12345, and divided by 100 it gives 123.45. 0x3FF00000 has neither and
// gives 1.0.
double decodeRk(uint32_t rk) {
    double v;
    if (rk & 2) {
        v = double(int32_t(rk) >> 2);
    } else {
        uint64_t bits = uint64_t(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, 8);
    }
    return (rk & 1) ? v / 100 : v;
}

// data is a view into the workbook stream, not a copy, so a Record must not outlive the string
// given to loadBiffStream.
struct Record {
    uint16_t id;
    std::string_view data;
};

// Walks records laid out as a 2-byte id, a 2-byte length and the data. When next returns false the
// position has not moved.
class RecordStream {
public:
    RecordStream(std::string_view s, size_t pos) : s_(s), pos_(pos) {}
    bool next(Record& r) {
        if (pos_ + 4 > s_.size()) return false;
        r.id = rd16(s_, pos_);
        size_t len = rd16(s_, pos_ + 2);
        if (pos_ + 4 + len > s_.size()) return false;  // a cut-off record ends the stream
        r.data = s_.substr(pos_ + 4, len);
        pos_ += 4 + len;
        return true;
    }
    // Lets a caller collect the CONTINUE records that follow and stop in front of the first record
    // of another kind, which the main loop then reads as usual.
    bool peek(Record& r) {
        size_t save = pos_;
        bool ok = next(r);
        pos_ = save;
        return ok;
    }

private:
    std::string_view s_;
    size_t pos_;
};

// Characters of a string split over a record and its CONTINUE records: each
// continuation of the character array starts with a fresh option byte.
class FragmentReader {
public:
    explicit FragmentReader(std::vector<std::string_view> frags) : frags_(std::move(frags)) {}
    // Settles first, so trailing empty fragments count as the end and not as more data.
    bool atEnd() {
        settle();
        return fi_ >= frags_.size();
    }
    uint8_t byte() {
        settle();
        if (fi_ >= frags_.size()) throw XlsError("shared string table cut off");
        return uint8_t(frags_[fi_][pos_++]);
    }
    uint16_t u16() {
        uint16_t lo = byte();
        return uint16_t(lo | (byte() << 8));
    }
    uint32_t u32() {
        uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }
    // Formatting runs and phonetic blocks may span several fragments. Unlike characters they get
    // no option byte at a boundary, so the count is simply carried across.
    void skip(uint64_t n) {
        while (n > 0) {
            settle();
            if (fi_ >= frags_.size()) throw XlsError("shared string table cut off");
            uint64_t take = std::min<uint64_t>(n, frags_[fi_].size() - pos_);
            pos_ += size_t(take);
            n -= take;
        }
    }
    // Reads cch characters, one or two bytes each. It must not call settle at a boundary, since
    // the first byte of the next fragment is an option byte and not text. Say 5 characters are
    // wanted and the fragment ends after 2 narrow ones: the next fragment's option byte 1 switches
    // to wide, and the other 3 take two bytes each.
    std::u16string chars(uint32_t cch, bool high) {
        std::u16string out;
        out.reserve(std::min<uint32_t>(cch, 1u << 16));
        while (out.size() < cch) {
            if (fi_ >= frags_.size()) throw XlsError("shared string table cut off");
            if (pos_ >= frags_[fi_].size()) {
                ++fi_;
                pos_ = 0;
                // An empty continuation has no option byte to read, so it is treated as the end of
                // the data.
                if (fi_ >= frags_.size() || frags_[fi_].empty()) throw XlsError("shared string table cut off");
                high = frags_[fi_][pos_++] & 1;
                continue;
            }
            std::string_view f = frags_[fi_];
            if (high) {
                // A wide character is never split over two fragments, so a single leftover byte
                // means damage.
                if (pos_ + 2 > f.size()) throw XlsError("shared string table damaged");
                out += char16_t(uint8_t(f[pos_]) | (uint8_t(f[pos_ + 1]) << 8));
                pos_ += 2;
            } else {
                out += char16_t(uint8_t(f[pos_]));
                pos_ += 1;
            }
        }
        return out;
    }

private:
    // Moves past used-up and empty fragments. Afterwards either fi_ is at the end or at least one
    // byte can be read at pos_.
    void settle() {
        while (fi_ < frags_.size() && pos_ >= frags_[fi_].size()) {
            ++fi_;
            pos_ = 0;
        }
    }
    std::vector<std::string_view> frags_;
    size_t fi_ = 0, pos_ = 0;
};

// What the globals part of the workbook establishes and the sheets need for decoding. codePage
// matters only for BIFF5 byte strings and stays 1252 until a CODEPAGE record changes it.
struct Context {
    bool biff8 = true;
    int codePage = 1252;
    StringPool* strings = nullptr;
    uint32_t sstFirst = 0, sstCount = 0;  // the shared strings in the workbook's pool
};

// XLUnicodeString (16-bit count) in BIFF8, or a code-page byte string in BIFF5.
std::u16string readString(const Context& ctx, std::string_view d, size_t p, bool shortCount) {
    uint32_t cch;
    if (shortCount) {
        if (p + 1 > d.size()) throw XlsError("record too short");
        cch = uint8_t(d[p]);
        p += 1;
    } else {
        cch = rd16(d, p);
        p += 2;
    }
    if (!ctx.biff8) {
        // A count larger than the record is cut down to the bytes present, so a damaged length
        // gives a shorter string and not an error.
        size_t n = std::min<size_t>(cch, d.size() - std::min(p, d.size()));
        return platform::decodeCodePage(d.data() + p, n, ctx.codePage);
    }
    if (p + 1 > d.size()) throw XlsError("record too short");
    uint8_t flags = uint8_t(d[p++]);
    // The two sizes stand between the option byte and the characters, so they must be stepped over
    // even though the runs and the phonetic block are not used. With both flags set the text
    // starts 6 bytes later.
    if (flags & 0x08) p += 2;  // rich-text run count
    if (flags & 0x04) p += 4;  // phonetic block size
    std::u16string out;
    bool high = flags & 1;
    for (uint32_t i = 0; i < cch; ++i) {
        if (high) {
            // Text cut off by the end of the record keeps the characters read so far.
            if (p + 2 > d.size()) break;
            out += char16_t(uint8_t(d[p]) | (uint8_t(d[p + 1]) << 8));
            p += 2;
        } else {
            if (p + 1 > d.size()) break;
            out += char16_t(uint8_t(d[p]));
            p += 1;
        }
    }
    return out;
}

// Adds the shared strings to the workbook's pool in table order. Cells refer to them by position,
// so sstFirst + idx is right only while these strings sit one after another in the pool; nothing
// else may be added in between.
void readSst(Context& ctx, std::vector<std::string_view> frags) {
    FragmentReader r(std::move(frags));
    r.u32();  // total references
    uint32_t unique = r.u32();
    ctx.sstFirst = ctx.strings->size();
    ctx.sstCount = 0;
    try {
        // The declared count is not relied on alone: the loop also ends when the data does.
        for (uint32_t i = 0; i < unique && !r.atEnd(); ++i) {
            uint16_t cch = r.u16();
            uint8_t flags = r.byte();
            uint16_t runs = (flags & 0x08) ? r.u16() : 0;
            uint32_t ext = (flags & 0x04) ? r.u32() : 0;
            // The string is added and counted before its runs and phonetic block are skipped, so
            // damage in those still leaves it usable. A string whose characters are cut off is
            // neither added nor counted.
            ctx.strings->add(r.chars(cch, flags & 1));
            ++ctx.sstCount;
            r.skip(uint64_t(runs) * 4);
            r.skip(ext);
        }
    } catch (const XlsError&) {
        // A damaged tail keeps the strings read so far.
    }
}

void storeCellAt(Sheet& sheet, int row, Cell cell) {
    cell.row = row;
    sheet.cells.put(cell);
}

// Reads one sheet substream starting at its BOF record. Cells go into sheet.cells as they come;
// texts of notes and drawing objects are gathered on the side and joined after the loop, because a
// note and its text are separate records linked by an object id.
void loadSheetStream(const Context& ctx, std::string_view stream, size_t offset, Sheet& sheet) {
    RecordStream rs(stream, offset);
    Record rec;
    if (!rs.next(rec) || rec.id != kBof) return;  // not a sheet substream: leave the sheet empty
    int depth = 1;
    // A FORMULA with a string result is followed (maybe after other records) by STRING.
    int pendingRow = -1, pendingCol = -1;
    size_t pendingFrom = 0;  // the formula's cell is stored at this index or later
    // Text objects (a note's box, a text box) by the id of the object they belong
    // to, and the notes in the order the sheet lists them.
    int objId = -1;
    std::vector<std::pair<int, std::u16string>> textObjects;
    std::vector<int> noteObjects;
    while (depth > 0 && rs.next(rec)) {
        std::string_view d = rec.data;
        if (rec.id == kBof) {
            ++depth;
            continue;
        }
        if (rec.id == kEof) {
            --depth;
            continue;
        }
        // Embedded substreams, such as a chart, have their own BOF and EOF. Their records are
        // passed over, so their cells do not mix with the sheet's.
        if (depth != 1) continue;
        try {
            Cell cell;
            int row = -1;
            // Reads the row, column and format index that open every single-cell record. A row of
            // 0 or more is also the signal to store the cell after the switch, so cases that do
            // not call head store nothing there.
            auto head = [&]() {
                row = rd16(d, 0);
                cell.col = rd16(d, 2);
                cell.xf = rd16(d, 4);
            };
            switch (rec.id) {
                case kLabelSst: {
                    head();
                    uint32_t idx = rd32(d, 6);
                    cell.type = Cell::Type::String;
                    // An index outside the table leaves the text unset, but the cell itself is
                    // still stored.
                    if (idx < ctx.sstCount) cell.text = ctx.sstFirst + idx;
                    break;
                }
                case kLabel:
                case kRString:
                    head();
                    cell.type = Cell::Type::String;
                    cell.text = ctx.strings->add(readString(ctx, d, 6, false));
                    break;
                case kNumber:
                    head();
                    cell.type = Cell::Type::Number;
                    cell.number = rdDouble(d, 6);
                    break;
                case kRk:
                    head();
                    cell.type = Cell::Type::Number;
                    cell.number = decodeRk(rd32(d, 6));
                    break;
                case kMulRk: {
                    int r = rd16(d, 0);
                    int first = rd16(d, 2);
                    // The data is row, first column, then 6 bytes per cell, then the last column,
                    // which makes 6 bytes of frame. A record of 18 bytes holds (18 - 6) / 6 = 2
                    // cells, with their numbers at offsets 6 and 12.
                    size_t count = d.size() >= 6 ? (d.size() - 6) / 6 : 0;
                    for (size_t i = 0; i < count; ++i) {
                        Cell c;
                        c.col = first + int(i);
                        c.xf = rd16(d, 4 + i * 6);
                        c.type = Cell::Type::Number;
                        c.number = decodeRk(rd32(d, 6 + i * 6));
                        // Stored here directly. row stays -1, so the common store after the switch
                        // is not reached for these cells.
                        storeCellAt(sheet, r, std::move(c));
                    }
                    break;
                }
                case kBlank: head(); break;
                case kMulBlank: {
                    int r = rd16(d, 0);
                    int first = rd16(d, 2);
                    // Same frame as MULRK, but each cell is only a 2-byte format index: 12 bytes
                    // give (12 - 6) / 2 = 3 cells.
                    size_t count = d.size() >= 6 ? (d.size() - 6) / 2 : 0;
                    for (size_t i = 0; i < count; ++i) {
                        Cell c;
                        c.col = first + int(i);
                        c.xf = rd16(d, 4 + i * 2);
                        storeCellAt(sheet, r, std::move(c));
                    }
                    break;
                }
                case kBoolErr: {
                    head();
                    if (d.size() < 8) throw XlsError("record too short");
                    // The same byte holds either the truth value or the error code; the last one
                    // tells which.
                    bool isError = uint8_t(d[7]) != 0;
                    cell.type = isError ? Cell::Type::Error : Cell::Type::Bool;
                    cell.number = uint8_t(d[6]);
                    break;
                }
                case kFormula: {
                    head();
                    if (d.size() < 14) throw XlsError("record too short");
                    // The 8-byte result at offset 6 is a double unless its top two bytes are both
                    // 0xFF. That pattern would be a NaN, so no ordinary number is mistaken for it.
                    // Byte 6 then gives the kind of result, and byte 8 the value of a boolean or
                    // error.
                    if (uint8_t(d[12]) == 0xFF && uint8_t(d[13]) == 0xFF) {
                        uint8_t kind = uint8_t(d[6]);
                        if (kind == 0) {
                            cell.type = Cell::Type::String;
                            pendingRow = row;
                            pendingCol = cell.col;
                            // Taken before this cell is stored, so the search for it when the
                            // STRING record arrives can begin here and does not pick up an earlier
                            // cell at the same place.
                            pendingFrom = sheet.cells.size();
                        } else if (kind == 1) {
                            cell.type = Cell::Type::Bool;
                            cell.number = uint8_t(d[8]);
                        } else if (kind == 2) {
                            cell.type = Cell::Type::Error;
                            cell.number = uint8_t(d[8]);
                        } else {
                            cell.type = Cell::Type::String;  // empty string result
                        }
                    } else {
                        cell.type = Cell::Type::Number;
                        cell.number = rdDouble(d, 6);
                    }
                    break;
                }
                case kString: {
                    if (pendingRow >= 0) {
                        std::u16string s = readString(ctx, d, 0, false);
                        if (Cell* c = sheet.cells.lastPutAt(pendingRow, pendingCol, pendingFrom))
                            c->text = ctx.strings->add(s);
                    }
                    // Cleared even if no cell was found, so a stray second STRING cannot overwrite
                    // the result of the first.
                    pendingRow = pendingCol = -1;
                    break;
                }
                case kObj:
                    // The common sub-record comes first: type 0x15, then the object type and id.
                    if (d.size() >= 8 && rd16(d, 0) == 0x15) objId = rd16(d, 6);
                    break;
                case kTxo: {
                    // The characters follow in CONTINUE records, each starting with its own
                    // option byte; after them come the formatting runs.
                    std::vector<std::string_view> frags;
                    Record more;
                    // The continuations are consumed before any check below can leave the case, so
                    // the main loop never meets them.
                    while (rs.peek(more) && more.id == kContinue) {
                        rs.next(more);
                        frags.push_back(more.data);
                    }
                    // The id comes from the OBJ record read before. It is used once and reset, so
                    // a text without an OBJ of its own gets -1 and is not tied to the previous
                    // object.
                    int id = objId;
                    objId = -1;
                    if (!ctx.biff8) break;
                    uint16_t cch = rd16(d, 10);
                    if (cch == 0 || frags.empty()) break;
                    FragmentReader r(std::move(frags));
                    // The first fragment's option byte is read here; chars reads those of the
                    // later fragments itself.
                    bool high = r.byte() & 1;
                    textObjects.emplace_back(id, r.chars(cch, high));
                    break;
                }
                case kNote:
                    if (ctx.biff8) {
                        // Only the object id is kept, as the text may belong to an object read
                        // earlier or later.
                        noteObjects.push_back(rd16(d, 6));
                    } else if (d.size() >= 6) {
                        // Older files keep the note's text in the record itself, longer
                        // ones carried on by notes whose row is 0xFFFF.
                        size_t n = std::min<size_t>(rd16(d, 4), d.size() - 6);
                        std::u16string text = platform::decodeCodePage(d.data() + 6, n, ctx.codePage);
                        // A continuation is appended to the latest note. When there is none yet,
                        // its text starts a note of its own rather than being lost.
                        if (rd16(d, 0) == 0xFFFF && !sheet.notes.empty()) sheet.notes.back() += text;
                        else sheet.notes.push_back(std::move(text));
                    }
                    break;
                default: break;  // ROW, DIMENSION, formatting and drawing records carry no cell text
            }
            if (row >= 0) {
                // Columns past 16383 are dropped; continue goes on with the next record.
                if (row > 65535 * 16 || cell.col > 16383) continue;
                storeCellAt(sheet, row, cell);
            }
        } catch (const XlsError&) {
            // One malformed cell record: skip it, keep the rest of the sheet.
        }
    }
    sheet.cells.finish();
    // Notes first, in their order; then text boxes and shapes no note names.
    std::vector<bool> used(textObjects.size(), false);
    std::map<int, size_t> byId;
    // Walking backwards lets the earliest entry overwrite later ones. With ids 5, 7, 5 the key 5
    // is set to index 2 first and ends at 0.
    for (size_t i = textObjects.size(); i-- > 0;) byId[textObjects[i].first] = i;  // the first of an id
    for (int id : noteObjects) {
        auto it = byId.find(id);
        // A note without a text object is passed over, and a second note naming the same object
        // does not repeat its text.
        if (it == byId.end() || used[it->second]) continue;
        used[it->second] = true;
        if (!textObjects[it->second].second.empty()) sheet.notes.push_back(textObjects[it->second].second);
    }
    for (size_t i = 0; i < textObjects.size(); ++i)
        if (!used[i] && !textObjects[i].second.empty()) sheet.notes.push_back(textObjects[i].second);
}

}  // namespace

// Loads in two passes: the globals first, up to their EOF, then each listed sheet by its offset.
// Sheets need the code page and the shared strings complete, so they cannot be read while the
// globals are still being walked. Errors in the globals end the load, except a damaged tail of the
// shared strings.
void loadBiffStream(const std::string& streamData, Workbook& wb) {
    std::string_view stream(streamData);
    Context ctx;
    ctx.strings = &wb.strings;
    RecordStream rs(stream, 0);
    Record rec;
    if (!rs.next(rec) || rec.id != kBof || rec.data.size() < 2) throw XlsError("not a BIFF workbook stream");
    uint16_t version = rd16(rec.data, 0);
    // Has to be settled before any string is read, since readString chooses its layout by it.
    if (version == 0x0600) ctx.biff8 = true;
    else if (version == 0x0500) ctx.biff8 = false;
    else throw XlsError("unsupported Excel file version");

    struct SheetRef {
        uint32_t offset;
        std::u16string name;
    };
    std::vector<SheetRef> refs;
    while (rs.next(rec)) {
        std::string_view d = rec.data;
        if (rec.id == kEof) break;
        switch (rec.id) {
            case kFilePass: throw XlsError(kWorkbookEncrypted);
            case kCodePage: {
                int cp = rd16(d, 0);
                if (cp == 0x8000) cp = 10000;
                // The values 1200 and 0 are ignored and leave the page set before, at first 1252.
                if (cp != 1200 && cp != 0) ctx.codePage = cp;
                break;
            }
            case kDateMode: wb.date1904 = rd16(d, 0) != 0; break;
            case kFormat: {
                int id = rd16(d, 0);
                // The length of a number format is 16 bits wide in BIFF8 and 8 bits in BIFF5,
                // hence the negated flag.
                wb.formats[id] = readString(ctx, d, 2, !ctx.biff8);
                break;
            }
            // Appended in stream order, because cells name their format by its position among the
            // XF records.
            case kXf: wb.xfFormats.push_back(rd16(d, 2)); break;
            case kBoundSheet: {
                if (d.size() < 7) break;
                uint8_t type = uint8_t(d[5]);
                if (type == 6) break;  // Visual Basic module, not a sheet
                // Collected only; the offset counts from the start of the whole stream and is
                // followed after the globals are done.
                refs.push_back({rd32(d, 0), readString(ctx, d, 6, true)});
                break;
            }
            case kSst: {
                std::vector<std::string_view> frags{d};
                Record more;
                while (rs.peek(more) && more.id == kContinue) {
                    rs.next(more);
                    frags.push_back(more.data);
                }
                readSst(ctx, std::move(frags));
                break;
            }
            default: break;
        }
    }
    for (const SheetRef& ref : refs) {
        Sheet sheet;
        sheet.name = ref.name;
        // A sheet whose offset lies outside the stream is still added, empty but with its name, so
        // the order and number of the listed sheets is kept.
        if (ref.offset < stream.size()) loadSheetStream(ctx, stream, ref.offset, sheet);
        wb.sheets.push_back(std::move(sheet));
    }
}

}  // namespace trawlet::xls
