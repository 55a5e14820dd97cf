/*
 * Reads the sheet names and shared strings of a spreadsheet package. Load checks the path, picks
 * one of two readers by the file extension and passes the bytes to LoadFromBytes, which empties
 * the lists and opens the archive. The XML reader runs XmlScan over the workbook and shared-string
 * parts and receives elements through a callback. The binary reader takes sheet names from XML
 * parts through a chain of fallbacks, then walks length-prefixed records for the strings.
 * Malformed XML met by XmlScan throws EExcelError, while an overlong record is cut to the bytes at
 * hand.
 */
#include "u_ExcelXml.h"

#include <cctype>
#include <cstring>
#include <functional>
#include <string_view>

#include "u_WordXml.h"
#include "u_XML.h"

namespace quillon {

// ---------------------------------------------------------------- DOM-style reading

namespace {

// One forward pass that builds no tree: stack_ holds just the elements still open. Position and
// stacks are never reset, so an object serves a single run(), and its constructor arguments must
// outlive it.
class XmlScan {
public:
    XmlScan(std::string_view s, const std::string& name, const std::function<void(XmlElementInfo&)>& found)
        : s_(s), name_(name), emit_(found) {}

    void run() {
        size_t n = s_.size();
        while (p_ < n) {
            if (s_[p_] != '<') {
                size_t e = s_.find('<', p_);
                if (e == std::string::npos) e = n;
                text(p_, e, false);
                p_ = e;
                continue;
            }
            if (starts("<!--")) {
                size_t e = s_.find("-->", p_ + 4);
                if (e == std::string::npos) fail("Error parsing comment");
                p_ = e + 3;
            } else if (starts("<![CDATA[")) {
                size_t e = s_.find("]]>", p_ + 9);
                if (e == std::string::npos) fail("Error parsing CDATA section");
                if (stack_.empty()) fail("Error parsing CDATA section");
                text(p_ + 9, e, true);
                p_ = e + 3;
            } else if (starts("<!DOCTYPE")) {
                doctype();
            } else if (starts("<?")) {
                size_t e = s_.find("?>", p_ + 2);
                if (e == std::string::npos) fail("Error parsing document declaration/processing instruction");
                p_ = e + 2;
            } else if (starts("</")) {
                endTag();
            } else {
                // Takes whatever the tests above leave, so another "<!" form such as <!ELEMENT
                // fails in readName, because '!' cannot start a name.
                startTag();
            }
        }
        if (!stack_.empty()) fail("Start-end tags mismatch");
        if (!sawRoot_) fail("No document element found");
        // An empty element such as <t/> does not trigger a flush itself, so those after the last
        // closing match still wait here. A failure before this point drops them.
        flush();
    }

private:
    struct Open {
        std::string name;
        long found;  // index into found_, or -1
        bool hasText;
    };

    std::string_view s_;
    const std::string& name_;
    const std::function<void(XmlElementInfo&)>& emit_;
    size_t p_ = 0;
    std::vector<Open> stack_;
    // Elements found and not yet handed on: an open one may still get its text,
    // and they go out in the order they start.
    std::vector<XmlElementInfo> found_;
    // Number of entries in found_ whose end tag is still to come. While it is above zero found_
    // must not be cleared, because stack_ refers to its entries by index.
    size_t openFound_ = 0;
    bool sawRoot_ = false;

    void flush() {
        for (XmlElementInfo& e : found_) emit_(e);
        found_.clear();
    }

    // The offset counts in the scanned text, after a byte-order mark is removed and UTF-16
    // converted, so it can differ from the offset in the part.
    [[noreturn]] void fail(const char* what) const {
        throw EExcelError(std::string(what) + " at offset " + std::to_string(p_));
    }
    bool starts(const char* t) const { return s_.compare(p_, std::strlen(t), t) == 0; }

    static bool nameStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; }
    static bool nameChar(unsigned char c) { return nameStart(c) || std::isdigit(c) || c == '-' || c == '.'; }
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // Leaves p_ on the first byte after the name. A colon belongs to the name, so a prefixed x:t
    // does not match t.
    std::string readName() {
        size_t b = p_;
        if (p_ >= s_.size() || !nameStart(uint8_t(s_[p_]))) fail("Error parsing element name");
        while (p_ < s_.size() && nameChar(uint8_t(s_[p_]))) ++p_;
        return std::string(s_.substr(b, p_ - b));
    }
    void skipSpace() {
        while (p_ < s_.size() && space(s_[p_])) ++p_;
    }

    // Entity references and character references below U+FFFF resolved; any
    // other reference stays as written. CR LF and lone CR become LF.
    static std::u16string decode(const std::string& raw, bool attribute) {
        std::string out;
        out.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '\r') {
                // A CR LF pair becomes one character. A line break written as &#10; is added
                // further down and stays a line break even in an attribute.
                if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
                out += attribute ? ' ' : '\n';
                continue;
            }
            if (attribute && (c == '\n' || c == '\t')) {
                out += ' ';
                continue;
            }
            if (c != '&') {
                out += c;
                continue;
            }
            size_t semi = raw.find(';', i + 1);
            if (semi == std::string::npos || semi - i > 12) {
                out += c;
                continue;
            }
            std::string ent = raw.substr(i + 1, semi - i - 1);
            const char* rep = nullptr;
            if (ent == "amp") rep = "&";
            else if (ent == "lt") rep = "<";
            else if (ent == "gt") rep = ">";
            else if (ent == "quot") rep = "\"";
            else if (ent == "apos") rep = "'";
            if (rep) {
                out += rep;
                // Jumping to the semicolon keeps the replacement from being read again: &amp;lt;
                // gives the text &lt; and not '<'.
                i = semi;
                continue;
            }
            if (ent.size() >= 2 && ent[0] == '#') {
                bool hex = ent[1] == 'x';
                std::string digits = ent.substr(hex ? 2 : 1);
                // Eight digits at most keep v within 32 bits, as both 99999999 and FFFFFFFF fit.
                // For &#x41; the loop gives 4 * 16 + 1 = 65, the letter A.
                bool ok = !digits.empty() && digits.size() <= 8;
                uint32_t v = 0;
                for (char d : digits) {
                    int k = std::isdigit(uint8_t(d))           ? d - '0'
                            : hex && std::isxdigit(uint8_t(d)) ? (std::tolower(uint8_t(d)) - 'a' + 10)
                                                               : -1;
                    if (k < 0) {
                        ok = false;
                        break;
                    }
                    v = v * (hex ? 16 : 10) + uint32_t(k);
                }
                if (ok && v < 0xFFFF) {
                    out += utf16ToUtf8(std::u16string(1, char16_t(v)));
                    i = semi;
                    continue;
                }
            }
            out += c;  // unknown: as written
        }
        return utf8ToUtf16(out);
    }

    void text(size_t b, size_t e, bool cdata) {
        if (stack_.empty()) {
            // only white space may stand outside the document element
            for (size_t i = b; i < e; ++i)
                if (!space(s_[i])) fail("Error parsing PCDATA outside the document element");
            return;
        }
        Open& top = stack_.back();
        // The first text that counts wins, and later pieces after a child element or comment are
        // ignored: <t>a<!-- -->b</t> gives a.
        if (top.hasText) return;
        if (!cdata) {
            bool blank = true;
            for (size_t i = b; i < e && blank; ++i) blank = space(s_[i]);
            if (blank) return;  // white space alone makes no text node
        }
        top.hasText = true;
        if (top.found >= 0) {
            std::string raw(s_.substr(b, e - b));
            found_[size_t(top.found)].text = cdata ? utf8ToUtf16(raw) : decode(raw, false);
        }
    }

    void doctype() {
        // Brackets are counted so that a '>' inside the internal subset does not end the
        // declaration: in <!DOCTYPE a [<!ENTITY b "c">]> the first is met at depth 1, the last at
        // 0. Declarations are not kept, so a reference to b stays as written.
        int depth = 0;
        for (p_ += 9; p_ < s_.size(); ++p_) {
            char c = s_[p_];
            if (c == '[') ++depth;
            else if (c == ']') --depth;
            else if (c == '>' && depth <= 0) {
                ++p_;
                return;
            }
        }
        fail("Error parsing document type declaration");
    }

    void startTag() {
        ++p_;
        std::string name = readName();
        if (stack_.empty()) {
            sawRoot_ = true;
        }
        // The stack is still empty when the document element's tag is read, which is what keeps it
        // from matching. Case is ignored here, but endTag compares names exactly.
        bool wanted = !stack_.empty() && sameTextIgnoringAsciiCase(name, name_);
        XmlElementInfo info;
        bool firstAttr = true;
        for (;;) {
            // Lets the test further down demand white space before an attribute: a="1"b="2" is
            // refused, while '>' and '/' may follow directly.
            size_t before = p_;
            skipSpace();
            if (p_ >= s_.size()) fail("Error parsing start element tag");
            char c = s_[p_];
            if (c == '/') {
                if (p_ + 1 >= s_.size() || s_[p_ + 1] != '>') fail("Error parsing start element tag");
                p_ += 2;
                if (wanted) found_.push_back(std::move(info));
                return;
            }
            if (c == '>') {
                ++p_;
                long idx = -1;
                if (wanted) {
                    found_.push_back(std::move(info));
                    idx = long(found_.size()) - 1;
                    ++openFound_;
                }
                stack_.push_back({std::move(name), idx, false});
                return;
            }
            if (p_ == before) fail("Error parsing start element tag");
            readName();  // attribute name
            skipSpace();
            if (p_ >= s_.size() || s_[p_] != '=') fail("Attribute value expected");
            ++p_;
            skipSpace();
            if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) fail("Attribute value expected");
            char q = s_[p_++];
            size_t e = s_.find(q, p_);
            if (e == std::string::npos) fail("Error parsing attribute value");
            std::string raw(s_.substr(p_, e - p_));
            if (raw.find('<') != std::string::npos) fail("Error parsing attribute value");
            if (firstAttr && wanted) info.firstAttribute = decode(raw, true);
            firstAttr = false;
            p_ = e + 1;
        }
    }

    void endTag() {
        p_ += 2;
        std::string name = readName();
        skipSpace();
        if (p_ >= s_.size() || s_[p_] != '>') fail("Error parsing end element tag");
        ++p_;
        if (stack_.empty() || stack_.back().name != name) fail("Start-end tags mismatch");
        // Handing on waits for the outermost match. In <t>a<t>b</t></t> the inner end tag takes
        // the count from 2 to 1 and the outer one from 1 to 0, then both go out, outer first. The
        // top entry's index is stale after the flush, so nothing may use it before the pop.
        if (stack_.back().found >= 0 && --openFound_ == 0) flush();
        stack_.pop_back();
    }
};

// Takes a part in UTF-8 (with or without its byte-order mark) or UTF-16 with
// one; only UTF-16 is converted, into `converted`.
std::string_view asUtf8(const std::string& part, std::string& converted) {
    if (part.size() >= 3 && part.compare(0, 3, "\xEF\xBB\xBF") == 0) return std::string_view(part).substr(3);
    // The two marks are the same two bytes in opposite order: FF FE means little-endian, FE FF
    // big-endian. An odd last byte is dropped below, so 7 bytes give (7 - 2) / 2 = 2 units.
    if (part.size() >= 2 && (uint8_t(part[0]) == 0xFF || uint8_t(part[0]) == 0xFE) &&
        (uint8_t(part[1]) == 0xFF || uint8_t(part[1]) == 0xFE) && part[0] != part[1]) {
        bool le = uint8_t(part[0]) == 0xFF;
        std::u16string u((part.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < u.size(); ++i) {
            uint8_t a = uint8_t(part[2 + 2 * i]), b = uint8_t(part[3 + 2 * i]);
            u[i] = le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
        }
        converted = utf16ToUtf8(u);
        return converted;
    }
    return part;
}

std::u16string extensionUpper(const std::u16string& path) {
    // Searching for separators as well keeps a dot in a folder name from counting: dir.x/book has
    // no extension, dir.x/book.xlsb gives .XLSB.
    size_t p = path.find_last_of(u".\\:/");
    if (p == std::u16string::npos || path[p] != u'.') return {};
    std::u16string ext = path.substr(p);
    for (auto& c : ext)
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
    return ext;
}

}  // namespace

void xmlEachElement(const std::string& part, const std::string& name, const std::function<void(XmlElementInfo&)>& f) {
    // Must outlive the scan, because the view may point into it.
    std::string converted;
    XmlScan(asUtf8(part, converted), name, f).run();
}

std::vector<XmlElementInfo> xmlFindElements(const std::string& part, const std::string& name) {
    std::vector<XmlElementInfo> found;
    xmlEachElement(part, name, [&](XmlElementInfo& e) { found.push_back(std::move(e)); });
    return found;
}

// ---------------------------------------------------------------- reader

void TMSExcelX::Load(const std::u16string& fileName) {
    // Earlier results are cleared before the path is checked, so a failed check leaves empty lists
    // and not old ones.
    FileName = fileName;
    sheetNames.clear();
    sharedStrings.clear();
    summaryProperties.clear();
    if (office::trimmed(fileName).empty()) throw EExcelError("File is not defined.");
    if (!fileExists(fileName)) throw EExcelError("File " + utf16ToUtf8(fileName) + " is not found.");

    std::u16string ext = extensionUpper(fileName);
    class_ = (ext == u".XLSB" || ext == u".XLTB" || ext == u".XLAB") ? 9 : 8;

    LoadFromBytes(readWholeFile(fileName), class_ == 9);
}

void TMSExcelX::LoadFromBytes(const std::string& bytes, bool binary) {
    class_ = binary ? 9 : 8;
    sheetNames.clear();
    sharedStrings.clear();
    summaryProperties.clear();
    const zip::Archive archive = zip::Archive::overBytes(bytes, zip::Rules::library());
    if (class_ == 8) loadXml(archive);
    else loadBinary(archive);
}

void TMSExcelX::loadXml(const zip::Archive& zip) {
    Bytes part = zip.readIfPresent("xl/workbook.xml");
    // The scan fails on input without an element, so an empty part is skipped and leaves the list
    // empty.
    if (!part.empty())
        for (auto& e : xmlFindElements(part, "sheet")) sheetNames.add(e.firstAttribute, 0);
    part = zip.readIfPresent("xl/sharedStrings.xml");
    if (part.empty()) return;
    // Strings reach the list while the scan is still running, so a late failure finds earlier ones
    // already added. They are removed and the error passed on, while the sheet names stay. Each t
    // element adds its own entry, even an empty one.
    try {
        // Each item as it is read: a million strings are not held twice.
        xmlEachElement(part, "t", [&](XmlElementInfo& e) { sharedStrings.add(office::trimmed(e.text), 0); });
    } catch (...) {
        sharedStrings.clear();  // a damaged part yields none of its strings
        throw;
    }
}

void TMSExcelX::loadBinary(const zip::Archive& zip) {
    for (const char* entry : {"docProps/app.xml", "docProps/core.xml"}) {
        Bytes part = zip.readIfPresent(entry);
        if (part.empty()) continue;
        TSMXMLEngine xml;
        xml.Parse(part);
        // Depth-first walk on an explicit stack, so deep nesting here does not use up the call
        // stack. Children are pushed last to first so that the first is popped next: A with
        // children B and D, B holding C, gives A, B, C, D.
        std::vector<const TSMXMLItem*> stack;
        if (xml.RootItem()) stack.push_back(xml.RootItem());
        while (!stack.empty()) {
            const TSMXMLItem* n = stack.back();
            stack.pop_back();
            summaryProperties.emplace_back(n->TagName, TSMXMLEngine::value(n));
            for (auto it = n->Items.rbegin(); it != n->Items.rend(); ++it) stack.push_back(it->get());
        }
    }

    // Sheet names: the first source that yields any.
    auto fromWorkbook = [&]() {
        Bytes part = zip.readIfPresent("xl/workbook.xml");
        if (part.empty()) return;
        TSMXMLEngine xml;
        xml.Parse(part);
        TSMXMLItem* sheets = xml.find(nullptr, "sheets");
        if (!sheets) return;
        for (auto& child : sheets->Items)
            if (child->TagName == "sheet")
                if (TSMXMLItem* n = xml.find(child.get(), "name")) sheetNames.add(TSMXMLEngine::value(n), 0);
    };
    // With true, each vt:lpstr directly under the vector that find returns gives a name. With
    // false, each vt:vector directly under TitlesOfParts gives at most one.
    auto fromTitles = [&](bool lpstrChildren) {
        Bytes part = zip.readIfPresent("docProps/app.xml");
        if (part.empty()) return;
        TSMXMLEngine xml;
        xml.Parse(part);
        TSMXMLItem* titles = xml.find(nullptr, "TitlesOfParts");
        if (!titles) return;
        if (lpstrChildren) {
            TSMXMLItem* vector = xml.find(titles, "vt:vector");
            if (!vector) return;
            for (auto& child : vector->Items)
                if (child->TagName == "vt:lpstr") sheetNames.add(TSMXMLEngine::value(child.get()), 0);
        } else {
            for (auto& child : titles->Items)
                if (child->TagName == "vt:vector")
                    if (TSMXMLItem* n = xml.find(child.get(), "vt:lpstr")) sheetNames.add(TSMXMLEngine::value(n), 0);
        }
    };
    // The order is the preference: a later source runs only while the list is empty. The count
    // also sets how many sheet parts are walked below, so the three fallback names lead to
    // sheet1.bin through sheet3.bin.
    fromWorkbook();
    if (sheetNames.count() == 0) fromTitles(true);
    if (sheetNames.count() == 0) fromTitles(false);
    if (sheetNames.count() == 0)
        for (const char16_t* n : {u"SheetName1", u"SheetName2", u"SheetName3"}) sheetNames.add(n, 0);

    walkRecords(zip.readIfPresent("xl/sharedStrings.bin"), true);
    for (size_t k = 1; k <= sheetNames.count(); ++k)
        walkRecords(zip.readIfPresent("xl/worksheets/sheet" + std::to_string(k) + ".bin"), false);
}

// Binary records: variable-length id and size; only the shared-string item
// (0x13) adds text. Record data is read in place, never beyond the record or
// the part.
void TMSExcelX::walkRecords(const Bytes& c, bool sharedStringPart) {
    const auto* d = reinterpret_cast<const uint8_t*>(c.data());
    size_t n = c.size(), p = 0;
    while (p < n) {
        // The id takes up to four bytes, each with its high bit set if another follows. Those bits
        // stay in the value and bytes are shifted by 8, so 96 01 gives 0x0196.
        uint32_t id = d[p++];
        uint8_t b = uint8_t(id);
        for (int i = 1; i < 4 && (b & 0x80) && p < n; ++i) {
            b = d[p++];
            id |= uint32_t(b) << (8 * i);
        }
        if (p >= n) break;
        b = d[p++];
        // Unlike the id, the size drops the high bit and shifts by 7: 85 02 gives 5 + 2 * 128 =
        // 261.
        uint32_t size = b & 0x7F;
        for (int i = 1; i < 4 && (b & 0x80) && p < n; ++i) {
            b = d[p++];
            size += uint32_t(b & 0x7F) << (7 * i);
        }
        // A size past the end is cut to what is left. Moving p before the record is examined puts
        // it on the next header whether or not the record is used.
        size_t len = std::min<size_t>(size, n - p);
        const uint8_t* rec = d + p;
        p += len;
        if (id == 0x13 && sharedStringPart && len >= 5) {
            uint32_t cch =
                uint32_t(rec[1]) | (uint32_t(rec[2]) << 8) | (uint32_t(rec[3]) << 16) | (uint32_t(rec[4]) << 24);
            // The text starts after one unread byte and a four-byte count, and that count is held
            // to the units present. A record of 11 bytes has (11 - 5) / 2 = 3, so a count of 10
            // becomes 3 and the last byte read is rec[10]. Unlike the XML path, the string is not
            // trimmed.
            size_t have = (len - 5) / 2;
            if (cch > have) cch = uint32_t(have);
            std::u16string s(cch, u'\0');
            for (size_t i = 0; i < cch; ++i) s[i] = char16_t(rec[5 + 2 * i] | (rec[6 + 2 * i] << 8));
            sharedStrings.add(std::move(s), 0);
        }
    }
}

}  // namespace quillon
