/*
 * Opens a workbook from a path or from bytes in memory and hands out the text of its cells. The
 * first bytes pick the loader: zip package, compound file or bare BIFF stream, and the loader
 * fills wb_, whose locale is set beforehand. Readers then go through the active sheet to a row's
 * cells and on to cellText, which applies the number format. Rows, columns and sheets count from 1
 * in the TXlsFile calls but from 0 in the stored cells. Row lookup relies on the order that
 * SheetCells::finish establishes, so it must run after the last cell is put.
 */
#include "extract/xls/xls_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "extract/xls/number_format.h"
#include "platform/platform.h"
#include "extract/zip_source.h"

#include "shared/cfb/cfb.h"
#include "extract/readers.h"

namespace trawlet::xls {

namespace {

// The BOF record that opens a BIFF5 or BIFF8 workbook stream: some programs save
// the stream as it is, without the compound file around it.
bool bareWorkbookStream(const unsigned char* b, size_t n) {
    if (n < 8 || b[0] != 0x09 || b[1] != 0x08) return false;
    // Fields are little-endian: bytes 00 06 at offset 4 give version 0x0600.
    const unsigned len = b[2] | (b[3] << 8), version = b[4] | (b[5] << 8), type = b[6] | (b[7] << 8);
    return len >= 4 && (version == 0x0500 || version == 0x0600) && type == 0x0005;
}

}  // namespace

TXlsFile::TXlsFile(const std::u16string& fileName) {
    wb_.locale = sheetLocaleFromEnvironment();  // built-in dates and money as the user's spreadsheet shows them
    // What the file is, from its first bytes; then only the parts the workbook
    // needs are read, where they lie in the file.
    auto file = std::make_unique<platform::File>();
    unsigned char head[8] = {};
    if (!file->open(fileName)) throw XlsError("cannot open the file for reading");
    const int64_t got = file->read(head, 8);
    if (got >= 4 && head[0] == 'P' && head[1] == 'K') {
        std::unique_ptr<zip::Archive> zip;
        try {
            // Must come before the move below, which leaves file empty.
            if (file->size() < 0) throw XlsError("cannot read the file");
            zip = std::make_unique<zip::Archive>(
                openZipPackage(std::make_unique<FileZipSource>(std::move(file)), zip::Rules::workbooks()));
        } catch (const zip::Error& e) {
            throw XlsError(e.what());
        }
        loadXlsx(*zip, wb_);
    } else if (got == 8 && cfb::CompoundFile::hasSignature(head, 8)) {
        // Let go of our handle first, since CompoundFile opens the path again by name.
        file.reset();
        cfb::CompoundFile cf;
        // Set before open, so that the callback is already in place while the file is being
        // opened.
        cf.setCheckpoint([] { throwIfReaderStopped(); });
        if (!cf.open(fileName)) throw XlsError("damaged compound file: " + cf.error());
        loadCompound(cf);
    } else if (got == 8 && bareWorkbookStream(head, 8)) {
        // The whole file is the stream, under the compound file's limit for one.
        const int64_t size = file->size();
        // A negative size has to be caught before the cast below, which would turn it into a huge
        // number and a misleading "too large" message.
        if (size < 0) throw XlsError("cannot read the file");
        if (uint64_t(size) > cfb::CompoundFile::maxStreamSize())
            throw XlsError("stream too large (" + std::to_string(size >> 20) + " MB)");
        std::string stream(size_t(size), '\0');
        // The signature check has already consumed the first 8 bytes, so go back to the start; a
        // short read counts as failure.
        if (!file->seek(0) || file->read(stream.data(), size) != size) throw XlsError("cannot read the file");
        file.reset();
        loadBiffStream(stream, wb_);
    } else {
        throw XlsError(got < 0 ? "cannot open the file for reading" : "not an Excel workbook");
    }
}

TXlsFile::TXlsFile(FromBytes, std::string data) { load(std::move(data)); }

void TXlsFile::load(std::string data) {
    wb_.locale = sheetLocaleFromEnvironment();  // built-in dates and money as the user's spreadsheet shows them
    static const unsigned char kCfb[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    // data is moved only inside the branch that takes it, so the later tests still see it whole.
    if (data.size() >= 4 && data.compare(0, 2, "PK") == 0) {
        loadXlsx(std::move(data), wb_);
    } else if (data.size() >= 8 && std::memcmp(data.data(), kCfb, 8) == 0) {
        cfb::CompoundFile cf;
        if (!cf.openMemory(std::move(data))) throw XlsError("damaged compound file: " + cf.error());
        loadCompound(cf);
    } else if (bareWorkbookStream(reinterpret_cast<const unsigned char*>(data.data()), data.size())) {
        loadBiffStream(data, wb_);
    } else {
        throw XlsError("not an Excel workbook");
    }
}

void TXlsFile::loadCompound(cfb::CompoundFile& cf) {
    {
        // Tested first, so that an encrypted workbook gets its own message and not the one about a
        // missing workbook stream.
        if (cf.hasRootStream(u"EncryptedPackage") || cf.hasRootStream(u"EncryptionInfo"))
            throw XlsError(kWorkbookEncrypted);
        std::string stream;
        // Workbook wins when both streams can be read; Book is the name BIFF5 files use. If
        // neither can be read, the check below tells a damaged stream from an absent one.
        if (!cf.readRootStream(u"Workbook", stream) && !cf.readRootStream(u"Book", stream)) {
            if (cf.hasRootStream(u"Workbook") || cf.hasRootStream(u"Book"))
                throw XlsError("workbook stream unreadable: " + cf.error());
            throw XlsError("no workbook stream in the compound file");
        }
        loadBiffStream(stream, wb_);
    }
}

void TXlsFile::SetActiveSheet(int sheet) {
    if (sheet < 1 || sheet > SheetCount()) throw XlsError("sheet index out of range");
    active_ = sheet;
}

const Sheet& TXlsFile::sheet() const {
    // Needed besides the check in SetActiveSheet: a workbook without sheets has no valid active_
    // at all.
    if (active_ < 1 || active_ > SheetCount()) throw XlsError("the workbook has no sheets");
    return wb_.sheets[size_t(active_ - 1)];
}

std::u16string TXlsFile::SheetName() const { return sheet().name; }

int TXlsFile::RowCount() const { return sheet().cells.rowCount(); }

// Counts stored cells, not columns: a row with cells only in A and E gives 2, while LastColInRow
// gives 5.
int TXlsFile::ColCountInRow(int row) const { return int(sheet().cells.row(row - 1).size()); }

int TXlsFile::LastColInRow(int row) const {
    std::span<const Cell> cells = sheet().cells.row(row - 1);
    return cells.empty() ? 0 : cells.back().col + 1;
}

std::u16string TXlsFile::GetStringFromCell(int row, int col) const {
    for (const Cell& c : sheet().cells.row(row - 1)) {
        if (c.col == col - 1) return cellText(wb_, c);
        // Cells are in column order, so once past the wanted column it cannot follow.
        if (c.col > col - 1) break;
    }
    return {};
}

// Copies the characters into a block and returns the index of a view on them. Blocks are not
// reallocated, so earlier views stay valid as the pool grows.
uint32_t StringPool::add(std::u16string_view s) {
    // Blocks of a million characters; a longer string gets a block of its own. Not
    // cleared: zeroing a block touched all its pages, 2 MB for every workbook.
    constexpr size_t kBlock = size_t(1) << 20;
    // Keeps returned indexes below kNone, so that no string's index equals that value.
    if (items_.size() >= kNone) throw XlsError("too many strings in the workbook");
    char16_t* at;
    // Above 262144 characters. next_ and left_ stay as they are here, so the shared block goes on
    // filling afterwards, and changing blocks wastes less than a quarter of one.
    if (s.size() > kBlock / 4) {
        blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(s.size()));
        at = blocks_.back().get();
    } else {
        if (s.size() > left_) {
            blocks_.push_back(std::make_unique_for_overwrite<char16_t[]>(kBlock));
            next_ = blocks_.back().get();
            left_ = kBlock;
        }
        at = next_;
        next_ += s.size();
        left_ -= s.size();
    }
    std::copy(s.begin(), s.end(), at);
    items_.emplace_back(at, s.size());
    return uint32_t(items_.size() - 1);
}

// Searches backwards from the newest cell down to index since, in the order the cells were put:
// with 5 cells and since 3 it looks at 4, then 3. The pointer does not outlast finish, which may
// move or drop cells.
Cell* SheetCells::lastPutAt(int row, int col, size_t since) {
    for (size_t i = cells_.size(); i-- > since;)
        if (cells_[i].row == row && cells_[i].col == col) return &cells_[i];
    return nullptr;
}

void SheetCells::finish() {
    auto before = [](const Cell& a, const Cell& b) { return a.row != b.row ? a.row < b.row : a.col < b.col; };
    bool strictlySorted = true;
    // Equal neighbours also fail this test, so duplicates lead to the sort even when the order is
    // right.
    for (size_t i = 1; i < cells_.size() && strictlySorted; ++i) strictlySorted = before(cells_[i - 1], cells_[i]);
    if (strictlySorted) return;
    // Stable, so that of the cells put at one place the last comes last and stays.
    std::stable_sort(cells_.begin(), cells_.end(), before);
    size_t out = 0;
    for (size_t i = 0; i < cells_.size(); ++i) {
        // After sorting, "not before the next" means the same place, so all but the last of a run
        // are skipped: A1=1, A1=2, B1=3 leaves A1=2, B1=3. out never passes i, so compacting in
        // place overwrites nothing still to be read.
        if (i + 1 < cells_.size() && !before(cells_[i], cells_[i + 1])) continue;
        cells_[out++] = cells_[i];
    }
    cells_.resize(out);
    cells_.shrink_to_fit();
}

std::span<const Cell> SheetCells::row(int r) const {
    // Binary search for the first cell at or after row r; if that row has no cells, lo equals hi
    // and the span is empty.
    auto lo = std::lower_bound(cells_.begin(), cells_.end(), r, [](const Cell& c, int v) { return c.row < v; });
    auto hi = lo;
    while (hi != cells_.end() && hi->row == r) ++hi;
    return {lo, hi};
}

std::u16string cellText(const Workbook& wb, const Cell& cell) {
    // A missing or out-of-range xf falls back to format 0, General.
    int fmtId = cell.xf >= 0 && size_t(cell.xf) < wb.xfFormats.size() ? wb.xfFormats[size_t(cell.xf)] : 0;
    auto codeFor = [&]() {
        // A code defined in the workbook takes precedence over the built-in one with the same id.
        auto f = wb.formats.find(fmtId);
        return f != wb.formats.end() ? f->second : builtinFormatCode(fmtId);
    };
    switch (cell.type) {
        case Cell::Type::Blank: return {};
        case Cell::Type::String: return formatText(std::u16string(wb.strings[cell.text]), codeFor());
        case Cell::Type::Bool: return cell.number != 0 ? u"TRUE" : u"FALSE";
        case Cell::Type::Error:
            switch (int(cell.number)) {
                case 0x00: return u"#NULL!";
                case 0x07: return u"#DIV/0!";
                case 0x0F: return u"#VALUE!";
                case 0x17: return u"#REF!";
                case 0x1D: return u"#NAME?";
                case 0x24: return u"#NUM!";
                case 0x2A: return u"#N/A";
                case 0x2B: return u"#GETTING_DATA";
                default: return u"#N/A";
            }
        case Cell::Type::Number:
            // Only ids the workbook does not define itself go through the region's formats; a code
            // of its own is applied as written.
            if (wb.formats.find(fmtId) == wb.formats.end())
                return formatBuiltin(cell.number, fmtId, wb.locale, wb.date1904);
            return formatNumber(cell.number, codeFor(), wb.date1904);
    }
    return {};
}

}  // namespace trawlet::xls
