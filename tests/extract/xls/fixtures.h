// Hand-built workbook bytes for the tests: zip packages, BIFF records and a
// minimal compound file around them.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "zip_writer.h"

namespace fixtures {

using testzip::put16;
using testzip::put32;

// Appends the double's eight bytes as they lie in memory, which on a little-endian host is the
// order BIFF stores them in.
inline void f64(std::string& s, double v) {
    char b[8];
    std::memcpy(b, &v, 8);
    s.append(b, 8);
}

// ---------- zip ----------

// An XML workbook package: sheets given by name and sheetData content.
struct XlsxBook {
    std::vector<std::pair<std::string, std::string>> sheets;  // name, inner XML of <sheetData>
    std::string sharedStrings;                                // <si> items, or empty for no part
    std::string numFmts;                                      // <numFmt> items
    // A cell's s attribute is an index into this list. The default gives one entry with the
    // General format, enough for cells without a style.
    std::string cellXfs = "<xf numFmtId=\"0\"/>";
    bool date1904 = false;
    bool deflate = true;
    // Relationship elements of sheet i's own relationships (none when missing or empty),
    // and further parts such as comments and drawings.
    std::vector<std::string> sheetRels;
    // Added to the package as they are, so each entry brings its own full path and compression
    // setting; the deflate flag above does not reach them.
    std::vector<testzip::Entry> parts;
};

// Joins the caller's strings into the XML without escaping, so names and cell content must already
// be valid XML. The workbook part and its relationships grow together in the sheet loop and are
// added to the package after it.
inline std::string xlsx(const XlsxBook& book) {
    const std::string ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const std::string rns = "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
    const std::string relType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::vector<testzip::Entry> e;
    e.push_back(
        {"[Content_Types].xml",
         "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>",
         book.deflate});
    e.push_back(
        {"_rels/.rels",
         "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Type=\"" +
             relType + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>",
         book.deflate});
    std::string wb = "<?xml version=\"1.0\"?><workbook " + ns + " " + rns + ">";
    if (book.date1904) wb += "<workbookPr date1904=\"1\"/>";
    wb += "<sheets>";
    std::string rels =
        "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (size_t i = 0; i < book.sheets.size(); ++i) {
        // Sheet ids start at rId10 to stay clear of rId1 for the styles and rId2 for the shared
        // strings. The first sheet gets rId10, sheetId 1 and the file sheet1.xml.
        std::string id = "rId" + std::to_string(i + 10);
        wb += "<sheet name=\"" + book.sheets[i].first + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id +
              "\"/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + relType + "worksheet\" Target=\"worksheets/sheet" +
                std::to_string(i + 1) + ".xml\"/>";
        e.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".xml",
                     "<?xml version=\"1.0\"?><worksheet " + ns + "><sheetData>" + book.sheets[i].second +
                         "</sheetData></worksheet>",
                     book.deflate});
        // sheetRels may be shorter than sheets; the size test must come first.
        if (i < book.sheetRels.size() && !book.sheetRels[i].empty())
            e.push_back({"xl/worksheets/_rels/sheet" + std::to_string(i + 1) + ".xml.rels",
                         "<?xml version=\"1.0\"?><Relationships "
                         "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                             book.sheetRels[i] + "</Relationships>",
                         book.deflate});
    }
    for (const auto& part : book.parts) e.push_back(part);
    wb += "</sheets></workbook>";
    rels += "<Relationship Id=\"rId1\" Type=\"" + relType + "styles\" Target=\"styles.xml\"/>";
    // The part and its relationship are added or left out together, so the package never points to
    // a shared strings part that is not there.
    if (!book.sharedStrings.empty()) {
        rels += "<Relationship Id=\"rId2\" Type=\"" + relType + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
        e.push_back({"xl/sharedStrings.xml", "<?xml version=\"1.0\"?><sst " + ns + ">" + book.sharedStrings + "</sst>",
                     book.deflate});
    }
    rels += "</Relationships>";
    e.push_back({"xl/workbook.xml", wb, book.deflate});
    e.push_back({"xl/_rels/workbook.xml.rels", rels, book.deflate});
    e.push_back({"xl/styles.xml",
                 "<?xml version=\"1.0\"?><styleSheet " + ns + "><numFmts>" + book.numFmts + "</numFmts><cellXfs>" +
                     book.cellXfs + "</cellXfs></styleSheet>",
                 book.deflate});
    return testzip::build(e);
}

// ---------- BIFF8 records ----------

struct Biff {
    std::string s;
    // Writes the record id, the data length and the data. Nothing is split into CONTINUE records,
    // so the caller keeps data within BIFF8's limit of 8224 bytes per record.
    void rec(uint16_t id, const std::string& data) {
        put16(s, id);
        put16(s, uint32_t(data.size()));
        s += data;
    }
    // Starts a substream, which the caller closes with eof(). The data is 16 bytes long: four
    // 16-bit and two 32-bit fields.
    void bof(uint16_t type) {  // 0x0005 workbook globals, 0x0010 worksheet
        std::string d;
        put16(d, 0x0600);
        put16(d, type);
        put16(d, 0x0DBB);
        put16(d, 0x07CC);
        put32(d, 0);
        put32(d, 0x0206);
        rec(0x0809, d);
    }
    void eof() { rec(0x000A, {}); }
};

// XLUnicodeString body: flags then characters (UTF-16 when high, else one byte each).
inline std::string chars(const std::u16string& text, bool high) {
    std::string d;
    d += char(high ? 1 : 0);
    for (char16_t c : text) {
        // Low byte first. With high set, U+4E2D becomes 2D 4E; without it the upper byte is lost,
        // so text must then stay within U+00FF.
        d += char(c & 0xFF);
        if (high) d += char(c >> 8);
    }
    return d;
}
inline std::string xlString16(const std::u16string& text, bool high) {
    std::string d;
    // The length counts UTF-16 units, not bytes: "ab" with high set gives 02 00, the flag 01, then
    // 61 00 62 00.
    put16(d, uint32_t(text.size()));
    return d + chars(text, high);
}
// The six bytes that cell records begin with. Row and column count from 0 in the file, so A1 is 0,
// 0.
inline std::string cellHead(int row, int col, int xf) {
    std::string d;
    put16(d, uint32_t(row));
    put16(d, uint32_t(col));
    put16(d, uint32_t(xf));
    return d;
}

// ---------- compound file with one root stream ----------

inline std::string compoundFile(const std::u16string& streamName, std::string stream) {
    // Special values of the sector table. kFree has the same bits as the directory's "no entry"
    // mark and is used for both below.
    const uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kFatSect = 0xFFFFFFFD;
    if (stream.size() < 4096) stream.resize(4096, '\0');  // keep it out of the mini stream
    // Rounds up to whole sectors: 5000 bytes become 5120, which is 10 sectors.
    stream.resize((stream.size() + 511) / 512 * 512, '\0');
    const uint32_t dataSectors = uint32_t(stream.size() / 512);
    const uint32_t total = 2 + dataSectors;  // FAT, directory, data
    // A 512-byte sector holds 128 four-byte entries, which leaves room for 126 data sectors or
    // 64512 bytes. A larger stream gives an empty string instead of a file.
    if (total > 128) return {};              // one FAT sector is enough for the fixtures
    std::string h;
    static const unsigned char sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    h.append(reinterpret_cast<const char*>(sig), 8);
    h.append(16, '\0');
    put16(h, 0x003E);
    put16(h, 0x0003);
    put16(h, 0xFFFE);
    // Sector sizes are stored as powers of two: 9 means 512 bytes, which every fixed 512 in this
    // function relies on, and 6 means 64-byte mini sectors.
    put16(h, 9);
    put16(h, 6);
    h.append(6, '\0');
    put32(h, 0);     // directory sectors (v3: 0)
    put32(h, 1);     // FAT sectors
    put32(h, 1);     // first directory sector
    put32(h, 0);     // transaction
    put32(h, 4096);  // mini cutoff
    // An end mark as the first sector says that there is no mini FAT; the padding to the cutoff of
    // 4096 bytes makes this true.
    put32(h, kEnd);  // first mini FAT
    put32(h, 0);
    put32(h, kEnd);  // first DIFAT
    put32(h, 0);
    put32(h, 0);  // DIFAT[0] = FAT in sector 0
    while (h.size() < 512) put32(h, kFree);

    std::string fat;
    // Entry n describes sector n: 0 is this table itself and 1 is the directory, a chain of one
    // sector.
    put32(fat, kFatSect);
    put32(fat, kEnd);
    // Each data sector points to the next and the last one ends the chain. With 8 data sectors,
    // entries 2 to 8 hold 3 to 9, and entry 9 holds kEnd.
    for (uint32_t i = 0; i < dataSectors; ++i) put32(fat, i + 1 < dataSectors ? 2 + i + 1 : kEnd);
    while (fat.size() < 512) put32(fat, kFree);

    // Builds one directory entry of exactly 128 bytes. The name field takes 64 bytes with its
    // closing zero, so a name may have at most 31 characters; the resize would cut a longer one.
    auto dirEntry = [&](const std::u16string& name, uint8_t type, uint32_t child, uint32_t start, uint64_t size) {
        std::string d;
        for (char16_t c : name) put16(d, c);
        put16(d, 0);
        d.resize(64, '\0');
        // A length in bytes that includes the closing zero: "Workbook" gives 18. Unused entries
        // store 0.
        put16(d, name.empty() ? 0 : uint32_t((name.size() + 1) * 2));
        d += char(type);
        d += char(1);  // black
        // No left and no right sibling, as the root has just one child.
        put32(d, kFree);
        put32(d, kFree);
        put32(d, child);
        d.append(16 + 4 + 16, '\0');
        put32(d, start);
        put32(d, uint32_t(size));
        put32(d, uint32_t(size >> 32));
        return d;
    };
    // The child index 1 is the position of the stream's entry in this directory. The root has no
    // mini stream, hence the end mark and size 0.
    std::string dir = dirEntry(u"Root Entry", 5, 1, kEnd, 0);
    // The stream starts in sector 2, after the table and the directory. Its size is the padded
    // one, so a reader also gets the zeros at the end.
    dir += dirEntry(streamName, 2, kFree, 2, stream.size());
    // Two unused entries fill the sector: 4 times 128 is 512. Without them the data would not
    // begin on a sector boundary.
    dir += dirEntry(u"", 0, kFree, 0, 0);
    dir += dirEntry(u"", 0, kFree, 0, 0);
    // The order must match the sector numbers used above: header, then sector 0, sector 1 and the
    // data from sector 2.
    return h + fat + dir + stream;
}

// ---------- files ----------

class TempDir {
public:
    // The process id keeps test programs running side by side apart, and the counter does so for
    // several directories within one process.
    TempDir() {
        path_ = std::filesystem::temp_directory_path() /
                ("trawlet_xls_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter()++));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw for file system errors; an exception
        // leaving a destructor would end the test program.
        std::filesystem::remove_all(path_, ec);
    }
    std::filesystem::path write(const std::string& name, const std::string& bytes) const {
        std::filesystem::path p = path_ / name;
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // out before the path is returned. A file of the same name is overwritten, and a failed
        // write is not reported.
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        return p;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    // A static inside an inline function needs no definition in a source file and is one shared
    // counter for all files that include this header.
    static int& counter() {
        static int c = 0;
        return c;
    }
    std::filesystem::path path_;
};

}  // namespace fixtures
