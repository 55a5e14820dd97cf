/*
 * Splits an XML text into an outline and runs of sibling elements, so that a large part can be
 * parsed piece by piece. One forward scan tracks the open elements, notes where the target
 * element's content begins and ends, and cuts it between direct children once a run is long
 * enough. The scan accepts only a plain subset of XML and returns nothing for the rest, which
 * tells the caller to parse the whole text instead. Runs are offsets into the caller's text, while
 * the outline is a copy with the target's content removed.
 */
#include "extract/xls/xml_pieces.h"

#include <cstring>

namespace trawlet::xls {

namespace {

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool nameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':'; }
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Length of the ASCII name at p; 0 when none starts there.
size_t nameAt(std::string_view x, size_t p) {
    if (p >= x.size() || !nameStart(x[p])) return 0;
    size_t e = p + 1;
    while (e < x.size() && nameChar(x[e])) ++e;
    return e - p;
}

std::string_view localPart(std::string_view name) {
    size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
    return true;
}

// Only a declaration saying UTF-8, or none, keeps the parser reading the bytes as they are.
bool declaresOtherThanUtf8(std::string_view decl) {
    size_t enc = decl.find("encoding");
    if (enc == std::string_view::npos) return false;
    size_t q = decl.find_first_of("\"'", enc);
    if (q == std::string_view::npos) return true;
    size_t q2 = decl.find(decl[q], q + 1);
    if (q2 == std::string_view::npos) return true;
    return !equalsIgnoringCase(decl.substr(q + 1, q2 - q - 1), "utf-8");
}

}  // namespace

std::optional<XmlPieces> cutXmlChildren(std::string_view x, std::string_view childOf, size_t runBytes) {
    const size_t n = x.size();
    // NUL bytes (UTF-16 or UTF-32 text, or damage) end the parser's reading early.
    if (std::memchr(x.data(), 0, n)) return std::nullopt;
    size_t p = 0;
    if (x.starts_with("\xEF\xBB\xBF")) p = 3;
    else if (n >= 2 && (uint8_t(x[0]) == 0xFE || uint8_t(x[0]) == 0xFF)) return std::nullopt;
    // An XML declaration is accepted only at this position, right after a byte order mark if there
    // is one.
    const size_t docStart = p;

    // The names are views into x, so tracking the nesting copies no text.
    std::vector<std::string_view> open;  // names of the open elements
    bool rootSeen = false, inTarget = false, targetDone = false;
    size_t targetLevel = 0;  // open elements while inside the target
    size_t contentStart = 0, contentEnd = 0, runStart = 0;
    XmlPieces out;
    while (p < n) {
        if (x[p] != '<') {
            size_t e = x.find('<', p);
            if (e == std::string_view::npos) e = n;
            // Outside the root element only white space may stand.
            if (open.empty())
                for (size_t i = p; i < e; ++i)
                    if (!space(x[i])) return std::nullopt;
            p = e;
            continue;
        }
        std::string_view rest = x.substr(p);
        if (rest.starts_with("<!--")) {
            // The search starts behind the opening mark, so its own dashes cannot serve as the
            // end. Skipping comments and CDATA whole keeps any "<" in them from being taken for a
            // tag.
            size_t e = x.find("-->", p + 4);
            if (e == std::string_view::npos) return std::nullopt;
            p = e + 3;
            continue;
        }
        if (rest.starts_with("<![CDATA[")) {
            size_t e = x.find("]]>", p + 9);
            if (open.empty() || e == std::string_view::npos) return std::nullopt;
            p = e + 3;
            continue;
        }
        if (rest.starts_with("<?")) {
            size_t len = nameAt(x, p + 2);
            size_t e = x.find("?>", p + 2);
            if (len == 0 || e == std::string_view::npos) return std::nullopt;
            if (equalsIgnoringCase(x.substr(p + 2, len), "xml") &&
                (p != docStart || declaresOtherThanUtf8(x.substr(p, e - p))))
                return std::nullopt;
            p = e + 2;
            continue;
        }
        if (rest.starts_with("<!")) return std::nullopt;  // document type and the like
        if (rest.starts_with("</")) {
            size_t len = nameAt(x, p + 2);
            // The full name with its prefix must match the innermost open element.
            if (len == 0 || open.empty() || x.substr(p + 2, len) != open.back()) return std::nullopt;
            size_t q = p + 2 + len;
            while (q < n && space(x[q])) ++q;
            if (q >= n || x[q] != '>') return std::nullopt;
            // Children have been popped by now, so an end tag at this depth is the target's own.
            // Empty content adds no run.
            if (inTarget && open.size() == targetLevel) {
                contentEnd = p;
                if (contentEnd > runStart) out.runs.emplace_back(runStart, contentEnd);
                inTarget = false;
                targetDone = true;
            }
            open.pop_back();
            p = q + 1;
            continue;
        }
        // A start tag: its name, then name="value" pairs each after white space.
        const size_t tagStart = p;
        size_t len = nameAt(x, p + 1);
        if (len == 0) return std::nullopt;
        std::string_view name = x.substr(p + 1, len);
        size_t q = p + 1 + len;
        bool empty = false;
        for (;;) {
            size_t before = q;
            while (q < n && space(x[q])) ++q;
            if (q >= n) return std::nullopt;
            if (x[q] == '>') {
                ++q;
                break;
            }
            if (x[q] == '/') {
                if (q + 1 >= n || x[q + 1] != '>') return std::nullopt;
                q += 2;
                empty = true;
                break;
            }
            size_t attrLen = nameAt(x, q);
            // An attribute must be set off by white space; q equal to before means there was none.
            if (q == before || attrLen == 0) return std::nullopt;
            q += attrLen;
            if (q + 1 >= n || x[q] != '=' || (x[q + 1] != '"' && x[q + 1] != '\'')) return std::nullopt;
            size_t e = x.find(x[q + 1], q + 2);
            if (e == std::string_view::npos || x.substr(q + 2, e - q - 2).find('<') != std::string_view::npos)
                return std::nullopt;
            q = e + 1;
        }
        if (open.empty()) {
            if (rootSeen) return std::nullopt;  // a second document element
            rootSeen = true;
        }
        // Cuts only before a direct child. For rows in a sheetData below the root, targetLevel is
        // 2: a row starts with two elements open and may be cut, a cell starts with three and may
        // not. A run therefore exceeds runBytes by up to its last child.
        if (inTarget && open.size() == targetLevel && tagStart - runStart >= runBytes) {
            out.runs.emplace_back(runStart, tagStart);
            runStart = tagStart;
        }
        // An empty childOf selects the root itself, otherwise the first matching child of the
        // root. Later elements of the same name stay in the outline.
        if (!inTarget && !targetDone &&
            (childOf.empty() ? open.empty() : open.size() == 1 && localPart(name) == childOf)) {
            contentStart = contentEnd = runStart = q;
            // A self-closed target has no content, so there are no runs and the outline equals the
            // whole text.
            if (empty) targetDone = true;
            else {
                inTarget = true;
                targetLevel = open.size() + 1;
            }
        }
        if (!empty) open.push_back(name);
        p = q;
    }
    // Unclosed elements, no root or no target found: nothing is returned.
    if (!open.empty() || !rootSeen || !targetDone) return std::nullopt;
    // For "<a><b/><b/></a>" with childOf empty and runBytes 1, the runs are 3 to 7 and 7 to 11,
    // and the outline is "<a></a>".
    out.outline.reserve(n - (contentEnd - contentStart));
    out.outline.append(x.substr(0, contentStart));
    out.outline.append(x.substr(contentEnd));
    return out;
}

}  // namespace trawlet::xls
