// XML workbooks: workbook part, relationships, shared strings, styles, sheets.
#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "extract/package_path.h"
#include "shared/plain_number.h"
#include "platform/platform.h"
#include "extract/xls/xls_file.h"
#include "extract/xls/xml_pieces.h"
#include "extract/zip_source.h"
#include "extract/readers.h"

namespace trawlet::xls {

namespace {

// Element names compare without their namespace prefix (files use several prefixes).
const char* localName(const pugi::xml_node& n) {
    const char* name = n.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// The first child element with that local name, or a null node when there is none. pugixml answers
// calls on a null node with null or empty results, so callers chain lookups without testing each
// step.
pugi::xml_node child(const pugi::xml_node& n, const char* local) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(localName(c), local) == 0) return c;
    return {};
}

// Calls f for the direct children with that local name, in document order; deeper descendants are
// not searched. A null n simply gives no calls.
template <typename F>
void eachChild(const pugi::xml_node& n, const char* local, F f) {
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(localName(c), local) == 0) f(c);
}

// Attribute by local name (r:id, relationships:id ...).
pugi::xml_attribute attr(const pugi::xml_node& n, const char* local) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
        const char* name = a.name();
        const char* colon = std::strrchr(name, ':');
        if (std::strcmp(colon ? colon + 1 : name, local) == 0) return a;
    }
    return {};
}

// The default flags drop text nodes made of white space alone. Keeping them preserves a string
// whose whole text is a space, but it also puts such text nodes between elements, so every walk
// here checks for node_element.
constexpr unsigned kParse = pugi::parse_default | pugi::parse_ws_pcdata;

void parseText(const std::string& xml, const std::string& part, pugi::xml_document& doc) {
    // load_buffer parses a copy of its own, so the caller may free xml as soon as this returns.
    pugi::xml_parse_result r = doc.load_buffer(xml.data(), xml.size(), kParse);
    if (!r) throw XlsError("damaged XML in " + part + ": " + r.description());
}

void parse(const zip::Archive& zip, const std::string& part, pugi::xml_document& doc) {
    parseText(zip.read(part), part, doc);
}

// The large parts (shared strings, sheets) go through the parser a run of
// children at a time when their shape allows (see xml_pieces.h): `outline` gets
// the part without those children, `child` each child in document order. False
// when the part has to be parsed whole instead.
template <typename Outline, typename Child>
bool parseInRuns(const std::string& xml, std::string_view childOf, Outline outline, Child child) {
    constexpr size_t kRunBytes = size_t(1) << 20;
    // Runs are begin and end offsets into xml, so xml has to stay unchanged until the loop below
    // is done.
    std::optional<XmlPieces> pieces = cutXmlChildren(xml, childOf, kRunBytes);
    if (!pieces) return false;
    {
        pugi::xml_document doc;
        // The outline is judged before any child is handed out, so a refusal here leaves the
        // caller's state untouched.
        if (!doc.load_buffer(pieces->outline.data(), pieces->outline.size(), kParse) || !outline(doc)) return false;
    }
    for (const auto& [begin, end] : pieces->runs) {
        throwIfReaderStopped();
        pugi::xml_document run;
        // A run is a bare row of siblings without a root, which parse_fragment allows. The
        // encoding is given because a slice from the middle has no declaration to detect it from.
        // Prefixes declared on the root are missing here, which does no harm as names are compared
        // by their local part. On failure, children of earlier runs have already been delivered,
        // so the caller must discard what it gathered before parsing the whole part.
        if (!run.load_buffer(xml.data() + begin, end - begin, kParse | pugi::parse_fragment, pugi::encoding_utf8))
            return false;
        // Nodes live only as long as this run's document: child has to copy what it keeps. It also
        // receives text nodes and must filter by type.
        for (pugi::xml_node c = run.first_child(); c; c = c.next_sibling()) child(c);
    }
    return true;
}

// "_xHHHH_" escapes of characters XML cannot carry.
std::u16string decodeEscapes(std::u16string s) {
    size_t p = 0;
    while ((p = s.find(u"_x", p)) != std::u16string::npos) {
        // An escape takes seven characters: "_x" at p, four hex digits from p + 2 and the closing
        // "_" at p + 6.
        if (p + 7 <= s.size() && s[p + 6] == u'_') {
            unsigned v = 0;
            bool ok = true;
            for (size_t i = p + 2; i < p + 6; ++i) {
                char16_t c = s[i];
                v <<= 4;
                if (c >= u'0' && c <= u'9') v |= c - u'0';
                else if (c >= u'a' && c <= u'f') v |= c - u'a' + 10;
                else if (c >= u'A' && c <= u'F') v |= c - u'A' + 10;
                else ok = false;
            }
            if (ok) {
                s.replace(p, 7, 1, char16_t(v));
                // Stepping past the decoded character keeps it out of the next search. So
                // "_x005F_x000D_" becomes the literal text "_x000D_" and is not decoded a second
                // time into a carriage return.
                ++p;
                continue;
            }
        }
        p += 2;
    }
    return s;
}

std::u16string u16(const char* utf8) { return platform::fromUtf8(utf8); }

// Text of a string item: plain <t> or rich runs <r><t>; phonetic runs are left out.
std::u16string itemText(const pugi::xml_node& si) {
    std::u16string out;
    // Only direct children count, so a <t> nested in some other element is never reached.
    for (pugi::xml_node c = si.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        const char* ln = localName(c);
        if (std::strcmp(ln, "t") == 0) {
            out += u16(c.text().get());
        } else if (std::strcmp(ln, "r") == 0) {
            eachChild(c, "t", [&](const pugi::xml_node& t) { out += u16(t.text().get()); });
        }
    }
    // Decoding the joined text also catches an escape that is split between two rich runs.
    return decodeEscapes(out);
}

// Relationship targets of a part, by id; also the first target of each type suffix.
struct Rels {
    // A repeated id keeps its last target here, while byType keeps its first.
    std::map<std::string, std::string> byId;
    std::map<std::string, std::string> byType;
    std::vector<std::pair<std::string, std::string>> inOrder;  // type suffix, target
};

Rels readRels(const zip::Archive& zip, const std::string& part) {
    Rels rels;
    // The relationships lie beside the part: "xl/workbook.xml" has "xl/_rels/workbook.xml.rels".
    // An empty part name stands for the package itself and gives "_rels/.rels".
    std::string relPart = packageFolderOf(part) + "_rels/" + part.substr(packageFolderOf(part).size()) + ".rels";
    // A part without relationships is normal and gives empty maps, not an error.
    if (!zip.has(relPart)) return rels;
    pugi::xml_document doc;
    parse(zip, relPart, doc);
    pugi::xml_node root = doc.document_element();
    eachChild(root, "Relationship", [&](const pugi::xml_node& r) {
        std::string mode = r.attribute("TargetMode").value();
        // External targets point outside the package, so their ids stay unknown to the lookups by
        // id.
        if (mode == "External") return;
        std::string target = resolvePackageTarget(part, r.attribute("Target").value());
        rels.byId[r.attribute("Id").value()] = target;
        std::string type = r.attribute("Type").value();
        size_t slash = type.rfind('/');
        // Only the text after the last slash is kept, so type addresses with different beginnings
        // but the same ending are treated alike.
        std::string suffix = slash == std::string::npos ? type : type.substr(slash + 1);
        rels.byType.emplace(suffix, target);
        rels.inOrder.emplace_back(suffix, target);
    });
    return rels;
}

// "AB12" -> column 27 (0-based 27), row 11; false when malformed.
bool parseRef(const char* ref, int& row, int& col) {
    int c = 0, r = 0;
    const char* p = ref;
    int letters = 0;
    while (*p && ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))) {
        // Letters are digits from 1 to 26 in base 26: "AB" gives 1 * 26 + 2 = 28, and the
        // subtraction at the end makes it column 27. The 0x20 bit folds upper case to lower.
        c = c * 26 + ((*p | 0x20) - 'a' + 1);
        ++p;
        if (++letters > 3) return false;
    }
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        r = r * 10 + (*p - '0');
        ++p;
        // The limits of three letters and seven digits also keep both sums well inside an int.
        if (++digits > 7) return false;
    }
    if (*p || letters == 0 || digits == 0 || r == 0) return false;
    // The outputs are written only on success, so a caller's defaults survive a malformed
    // reference up to this point.
    row = r - 1;
    col = c - 1;
    return true;
}

// Turns the error's text into the numeric code that Cell::number holds for Error cells. Any text
// not listed, "#N/A" among them, gives 0x2A.
int errorCode(const std::string& s) {
    if (s == "#NULL!") return 0x00;
    if (s == "#DIV/0!") return 0x07;
    if (s == "#VALUE!") return 0x0F;
    if (s == "#REF!") return 0x17;
    if (s == "#NAME?") return 0x1D;
    if (s == "#NUM!") return 0x24;
    return 0x2A;
}

// ISO 8601 date-time of a "d" cell to a serial number.
double isoToSerial(const std::string& s, bool date1904) {
    int y = 0, mo = 1, d = 1, h = 0, mi = 0;
    double sec = 0;
    // A value without a dash is a time of day only: y stays 0 and the date part below is skipped.
    if (s.find('-') != std::string::npos) {
        std::sscanf(s.c_str(), "%d-%d-%d", &y, &mo, &d);
    }
    size_t t = s.find('T');
    // Seconds may carry a fraction: read apart from sscanf, which follows LC_NUMERIC.
    auto readTime = [&](const char* p) {
        int used = 0;
        // %n is reached only after the second colon, so used stays 0 for "12:30" and the seconds
        // remain 0.
        if (std::sscanf(p, "%d:%d:%n", &h, &mi, &used) >= 2 && used > 0) sec = plainnum::leadingDouble(p + used);
    };
    if (t != std::string::npos) readTime(s.c_str() + t + 1);
    else if (s.find(':') != std::string::npos) readTime(s.c_str());
    double days = 0;
    if (y) {
        // Days from civil (proleptic Gregorian) to the 1899-12-30 epoch.
        int yy = y - (mo <= 2);
        // Eras are blocks of 400 years, which all have 146097 days. The adjustment makes the
        // division round down for negative years.
        int era = (yy >= 0 ? yy : yy - 399) / 400;
        int yoe = yy - era * 400;
        // Day of a year that begins on 1 March, which is day 0. January and February count to the
        // year before, so a leap day falls at the end and needs no special case.
        int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        long z = long(era) * 146097 + doe - 719468;  // days since 1970-01-01
        // 1970-01-01 has z = 0 and becomes serial 25569.
        days = double(z + 25569);
        // 1900-01-01 comes out as 2 and is lowered to 1; 1900-03-01 comes out as 61 and stays.
        if (days < 61) days -= 1;  // the 1900 system's phantom leap day
        if (date1904) days -= 1462;
    }
    // The time is a fraction of a day: 18:00 is 64800 / 86400 = 0.75.
    return days + (h * 3600 + mi * 60 + sec) / 86400.0;
}

// Where a workbook's shared strings lie in its string pool.
struct SharedStrings {
    uint32_t first = 0, count = 0;
};

// Reads the stored cells of one sheet part. Shared strings and the date system must already be
// loaded, since cells are resolved against both here. Damaged XML throws and so fails the whole
// workbook.
void loadSheet(const zip::Archive& zip, const std::string& part, const SharedStrings& sst, Workbook& wb, Sheet& sheet) {
    const bool date1904 = wb.date1904;
    int nextRow = 0;
    auto eachRow = [&](const pugi::xml_node& rowNode) {
        if (rowNode.type() != pugi::node_element || std::strcmp(localName(rowNode), "row") != 0) return;
        // Row numbers are optional: a row without a usable one follows the row before it, and the
        // next unnumbered row continues from there. Cells do the same with nextCol.
        int row = nextRow;
        if (pugi::xml_attribute ra = rowNode.attribute("r")) {
            int v = ra.as_int();
            if (v >= 1 && v <= 1048576) row = v - 1;
        }
        nextRow = row + 1;
        int nextCol = 0;
        eachChild(rowNode, "c", [&](const pugi::xml_node& c) {
            Cell cell;
            int r = row, col = nextCol;
            if (pugi::xml_attribute ref = c.attribute("r")) {
                if (!parseRef(ref.value(), r, col)) {
                    r = row;
                    col = nextCol;
                }
            }
            nextCol = col + 1;
            cell.col = col;
            cell.xf = c.attribute("s").as_int(0);
            std::string t = c.attribute("t").value();
            pugi::xml_node v = child(c, "v");
            const char* vs = v.text().get();
            if (t == "s") {
                if (v) {
                    long idx = std::strtol(vs, nullptr, 10);
                    cell.type = Cell::Type::String;
                    // An index outside the table leaves text at kNone, which the string pool reads
                    // as an empty string. The cell still counts as a String cell.
                    if (idx >= 0 && idx < long(sst.count)) cell.text = sst.first + uint32_t(idx);
                }
            } else if (t == "inlineStr") {
                pugi::xml_node is = child(c, "is");
                cell.type = Cell::Type::String;
                // Inline text is added to the same pool as the shared strings, behind them, so
                // their indexes do not move.
                cell.text = wb.strings.add(is ? itemText(is) : decodeEscapes(u16(vs)));
            } else if (t == "str") {
                cell.type = Cell::Type::String;
                cell.text = wb.strings.add(decodeEscapes(u16(vs)));
            } else if (t == "b") {
                if (v) {
                    cell.type = Cell::Type::Bool;
                    cell.number = std::atoi(vs) != 0;
                }
            } else if (t == "e") {
                if (v) {
                    cell.type = Cell::Type::Error;
                    cell.number = errorCode(vs);
                }
            } else if (t == "d") {
                if (v) {
                    cell.type = Cell::Type::Number;
                    cell.number = isoToSerial(vs, date1904);
                }
            } else if (v && *vs) {
                cell.type = Cell::Type::Number;
                cell.number = plainnum::leadingDouble(vs);
            }
            // A cell without a value counts as stored only when it carries a format.
            if (cell.type == Cell::Type::Blank && !c.attribute("s")) return;
            if (r != row) return;  // a reference outside its row is damaged; ignore the cell
            cell.row = row;
            sheet.cells.put(cell);  // out of order or repeated: sorted, the last kept, by finish()
        });
    };
    std::string xml = zip.read(part);
    // Without a sheetData element in the outline the runs are refused, and the whole parse below
    // then finds no rows either.
    bool inRuns = parseInRuns(
        xml, "sheetData",
        [](const pugi::xml_document& doc) { return bool(child(doc.document_element(), "sheetData")); }, eachRow);
    if (!inRuns) {
        // Some runs may have been stored before a later one failed, so cells and row counter start
        // afresh. Inline strings already added stay in the pool, but no cell points to them.
        sheet.cells.clear();
        nextRow = 0;
        pugi::xml_document doc;
        parseText(xml, part, doc);
        // The parsed document holds its own copy, so the text is freed before the rows are walked
        // to lower the peak memory.
        xml = std::string();
        eachChild(child(doc.document_element(), "sheetData"), "row", eachRow);
    }
    sheet.cells.finish();
}

// Visits the elements below root in document order without recursion (the nesting
// of a damaged or hostile part has no bound); f returns whether to enter an element.
template <typename F>
void eachElementBelow(const pugi::xml_node& root, F f) {
    pugi::xml_node cur = root.first_child();
    while (cur) {
        if (cur.type() == pugi::node_element && f(cur) && cur.first_child()) {
            cur = cur.first_child();
            continue;
        }
        while (cur != root && !cur.next_sibling()) cur = cur.parent();
        // Back at the root, everything below it has been seen; stopping here keeps the walk from
        // going on to the root's own siblings.
        if (cur == root) break;
        cur = cur.next_sibling();
    }
}

// Paragraphs of the shapes' text bodies in a drawing part, one text per shape.
// Alternate content is read from its first choice, as the text would otherwise come twice.
void drawingTexts(const pugi::xml_node& root, std::vector<std::u16string>& out) {
    eachElementBelow(root, [&](const pugi::xml_node& n) {
        const char* ln = localName(n);
        if (std::strcmp(ln, "Fallback") == 0) return false;
        if (std::strcmp(ln, "txBody") != 0) return true;
        std::u16string text;
        bool first = true;
        eachChild(n, "p", [&](const pugi::xml_node& para) {
            if (!first) text += u"\r\n";
            first = false;
            // Walks all levels of the paragraph, since text may sit inside runs, fields or other
            // wrappers. Returning false at a "t" skips its children, whose text is already taken.
            eachElementBelow(para, [&](const pugi::xml_node& t) {
                if (std::strcmp(localName(t), "t") != 0) return true;
                text += u16(t.text().get());
                return false;
            });
        });
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
        if (!text.empty()) out.push_back(std::move(text));
        return false;
    });
}

// Comments, threaded comments and the text of shapes and text boxes of one sheet,
// found through the sheet's relationships. A part that cannot be read is left out.
void loadSheetExtras(const zip::Archive& zip, const std::string& sheetPart, Sheet& sheet) {
    Rels rels;
    try {
        rels = readRels(zip, sheetPart);
    } catch (const std::exception&) {
        return;
    }
    auto each = [&](const char* type, const std::function<void(const pugi::xml_node&)>& f) {
        // Goes through inOrder and not byType, because a sheet may have several parts of one type
        // and byType holds just the first.
        for (const auto& [t, target] : rels.inOrder) {
            if (t != type || !zip.has(target)) continue;
            try {
                pugi::xml_document doc;
                parse(zip, target, doc);
                f(doc.document_element());
            } catch (const std::exception&) {}
        }
    };
    // A threaded comment also leaves a plain comment behind for older programs, by
    // an author "tc=" + the thread's id; the thread's own text replaces it.
    std::vector<std::u16string> threaded;
    std::set<std::string> threadIds;
    // Threaded comments must be read before the plain ones, which are filtered by the ids gathered
    // here. Their texts wait in threaded so that they follow the plain comments in the notes.
    each("threadedComment", [&](const pugi::xml_node& root) {
        eachChild(root, "threadedComment", [&](const pugi::xml_node& c) {
            threadIds.insert(c.attribute("id").value());
            std::u16string text = decodeEscapes(u16(child(c, "text").text().get()));
            if (!text.empty()) threaded.push_back(std::move(text));
        });
    });
    each("comments", [&](const pugi::xml_node& root) {
        std::vector<std::string> authors;
        eachChild(child(root, "authors"), "author",
                  [&](const pugi::xml_node& a) { authors.push_back(a.text().get()); });
        eachChild(child(root, "commentList"), "comment", [&](const pugi::xml_node& c) {
            // A missing authorId becomes the largest unsigned value, which fails the range test
            // below, so the comment is kept.
            size_t author = c.attribute("authorId").as_uint(~0u);
            if (author < authors.size() && authors[author].rfind("tc=", 0) == 0 &&
                threadIds.count(authors[author].substr(3)))
                return;
            std::u16string text = itemText(child(c, "text"));
            if (!text.empty()) sheet.notes.push_back(std::move(text));
        });
    });
    for (auto& t : threaded) sheet.notes.push_back(std::move(t));
    each("drawing", [&](const pugi::xml_node& root) { drawingTexts(root, sheet.notes); });
}

}  // namespace

void loadXlsx(std::string data, Workbook& wb) {
    std::unique_ptr<zip::Archive> zipPtr;
    try {
        // zip errors are turned into XlsError here, as callers are promised that type only.
        zipPtr = std::make_unique<zip::Archive>(zip::Archive::fromBytes(std::move(data), zip::Rules::workbooks()));
        zipPtr->setCheckpoint([] { throwIfReaderStopped(); });
    } catch (const zip::Error& e) {
        throw XlsError(e.what());
    }
    loadXlsx(*zipPtr, wb);
}

void loadXlsx(const zip::Archive& zip, Workbook& wb) {
    try {
        Rels root = readRels(zip, "");
        std::string wbPart;
        auto it = root.byType.find("officeDocument");
        if (it != root.byType.end()) wbPart = it->second;
        // Falls back to the usual part name when the package relationships are absent or name a
        // part that is not there.
        if (wbPart.empty() || !zip.has(wbPart)) wbPart = "xl/workbook.xml";
        if (!zip.has(wbPart)) {
            if (zip.has("xl/workbook.bin")) throw XlsError("binary workbook parts (.xlsb) are not supported");
            throw XlsError("no workbook part in the package");
        }
        Rels rels = readRels(zip, wbPart);

        pugi::xml_document wbDoc;
        parse(zip, wbPart, wbDoc);
        pugi::xml_node wbRoot = wbDoc.document_element();
        // Read before the sheets, because ISO dates are converted to serial numbers while cells
        // load.
        if (pugi::xml_node pr = child(wbRoot, "workbookPr")) {
            wb.date1904 = pr.attribute("date1904").as_bool(false);
        }

        SharedStrings sst;
        auto sstIt = rels.byType.find("sharedStrings");
        std::string sstPart = sstIt != rels.byType.end() ? sstIt->second : std::string();
        if (!sstPart.empty() && zip.has(sstPart)) {
            // Each <si> takes a pool entry even when its text is empty. Cells refer to items by
            // position, so leaving one out would shift all later strings.
            auto addItem = [&](const pugi::xml_node& si) {
                if (si.type() != pugi::node_element || std::strcmp(localName(si), "si") != 0) return;
                wb.strings.add(itemText(si));
                ++sst.count;
            };
            std::string xml = zip.read(sstPart);
            sst.first = wb.strings.size();
            if (!parseInRuns(
                    xml, "", [](const pugi::xml_document&) { return true; }, addItem)) {
                // Items added before a failed run remain in the pool, so the table starts anew
                // behind them. With 40 leftovers in an otherwise empty pool, first becomes 40 and
                // a cell's index 3 means entry 43.
                sst.first = wb.strings.size();
                sst.count = 0;
                pugi::xml_document doc;
                parseText(xml, sstPart, doc);
                xml = std::string();
                eachChild(doc.document_element(), "si", addItem);
            }
        }

        auto stIt = rels.byType.find("styles");
        if (stIt != rels.byType.end() && zip.has(stIt->second)) {
            pugi::xml_document doc;
            parse(zip, stIt->second, doc);
            pugi::xml_node ss = doc.document_element();
            eachChild(child(ss, "numFmts"), "numFmt", [&](const pugi::xml_node& f) {
                wb.formats[f.attribute("numFmtId").as_int()] = u16(f.attribute("formatCode").value());
            });
            // The order of these entries matters: a cell's "s" attribute is a position in this
            // list.
            eachChild(child(ss, "cellXfs"), "xf",
                      [&](const pugi::xml_node& xf) { wb.xfFormats.push_back(xf.attribute("numFmtId").as_int(0)); });
        }

        // Sheets keep the order of the workbook part. One whose part is missing is still added,
        // with its name and no cells, so the numbering of the others holds.
        eachChild(child(wbRoot, "sheets"), "sheet", [&](const pugi::xml_node& s) {
            Sheet sheet;
            sheet.name = u16(s.attribute("name").value());
            // Looked up by local name because the prefix of the relationship id varies; "sheetId"
            // is a different local name and does not match.
            std::string id = attr(s, "id").value();
            auto r = rels.byId.find(id);
            if (r != rels.byId.end() && zip.has(r->second)) {
                loadSheet(zip, r->second, sst, wb, sheet);
                loadSheetExtras(zip, r->second, sheet);
            }
            wb.sheets.push_back(std::move(sheet));
        });
    } catch (const zip::Error& e) {
        throw XlsError(e.what());
    }
}

}  // namespace trawlet::xls
