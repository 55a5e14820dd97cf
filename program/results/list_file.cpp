/*
 * Turns a search's text, expression flag and result rows into a list file and back, and derives
 * the file names offered for it. Saving formats everything into one byte string and writes it;
 * loading reads the whole file, picks the encoding, splits lines and then fields. The first two
 * lines hold the search settings by position, and the rows follow. Failures reach the caller as
 * ListFileError.
 */
#include "results/list_file.h"

#include <fstream>
#include <sstream>

#include "extract/FindText.h"  // isStrictUtf8
#include "shared/plain_number.h"
#include "platform/platform.h"
#include "main/text/text_util.h"

namespace trawlet {

// "a,b" gives "包含a_b的文件列表.TXT".
std::u16string proposedListName(std::u16string_view searchBoxText) {
    std::u16string s(searchBoxText);
    for (auto& c : s)
        if (c == u',') c = u'_';
    return u"包含" + s + u"的文件列表.TXT";
}

std::u16string switchListExtension(std::u16string_view currentName, int filterIndex) {
    std::u16string_view base = currentName;
    // The folder goes first, so a dot in it is not taken for the extension: "/my.dir/list" becomes
    // "list.TXT", and "a.b.TXT" with index 1 becomes "a.b.CSV".
    size_t slash = base.find_last_of(u"/\\");
    if (slash != std::u16string_view::npos) base.remove_prefix(slash + 1);
    size_t dot = base.rfind(u'.');
    if (dot != std::u16string_view::npos) base = base.substr(0, dot);
    return std::u16string(base) + (filterIndex == 1 ? u".CSV" : u".TXT");
}

// The field a,"b is written as "a,""b", while a field without comma or quote stays as it is.
static std::u16string quoteField(const std::u16string& f) {
    // A leading quote would otherwise be read as the start of a quoted field.
    if (f.find_first_of(u",\"") == std::u16string::npos) return f;
    std::u16string q = u"\"";
    for (char16_t c : f) {
        if (c == u'"') q += u'"';
        q += c;
    }
    q += u'"';
    return q;
}

std::string formatListFile(const ListFileData& data) {
    // The search text needs no quoting, because the reader takes all that follows the first "=" on
    // its line.
    std::u16string text =
        u"SEARCHTEXT=" + data.searchText + u"\r\nUSESREGEX=" + (data.useRegex ? u"-1" : u"0") + u"\r\n";
    for (const auto& row : data.rows) {
        for (int i = 0; i < 5; ++i) {
            if (i) text += u',';
            text += quoteField(row.cells[i]);
        }
        text += u"\r\n";
    }
    // Names that are not UTF-8 keep their own bytes, so a saved list opens them again.
    return "\xEF\xBB\xBF" + platform::toNative(text);
}

static std::u16string decodeListBytes(std::string_view b) {
    // Needs from <= b.size(), which the callers' length checks ensure. An odd last byte is
    // dropped.
    auto u16 = [&](size_t from, bool bigEndian) {
        std::u16string s;
        s.reserve((b.size() - from) / 2);
        for (size_t i = from; i + 1 < b.size(); i += 2) {
            unsigned char lo = b[i], hi = b[i + 1];
            // lo and hi name the first and second byte, so in big-endian text lo is the upper
            // half: 00 41 and, little-endian, 41 00 both give "A".
            s += bigEndian ? char16_t(lo << 8 | hi) : char16_t(hi << 8 | lo);
        }
        return s;
    };
    // fromNative reverses the toNative of formatListFile, so names with raw bytes survive a save
    // and a load.
    if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return platform::fromNative(b.substr(3));
    if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") return u16(2, false);
    if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") return u16(2, true);
    // The strict check comes before the code page, which is the last resort for bytes that fail
    // it.
    if (isStrictUtf8(b.data(), b.size())) return platform::fromUtf8(b);
    return platform::decodeCodePage(b.data(), b.size(), platform::legacyCodePage());
}

// Returns false without touching out when the text is no Boolean.
bool parseListBoolean(std::u16string_view s, bool& out) {
    std::u16string t = trimText(s);
    if (equalsIgnoreAsciiCase(t, u"true")) return out = true, true;
    if (equalsIgnoreAsciiCase(t, u"false")) return out = false, true;
    if (t.empty()) return false;
    std::string a;
    for (char16_t c : t) {
        // Without this check the narrowing below could turn another character into a digit: U+0131
        // would become "1".
        if (c > 127) return false;
        a += char(c);
    }
    double v = 0;
    if (!plainnum::parseDouble(a, v)) return false;
    out = v != 0;
    return true;
}

// The views point into text, which must outlive them. "a\r\n\r\nb" gives "a", "" and "b"; an end
// of line at the very end adds no empty line.
static std::vector<std::u16string_view> splitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    size_t start = 0, i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.push_back(text.substr(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Cuts at the first "=" only, so "SEARCHTEXT=a=b" yields "a=b". A line without one is taken whole,
// and the key's name is not checked.
static std::u16string afterEquals(std::u16string_view line) {
    size_t eq = line.find(u'=');
    return std::u16string(eq == std::u16string_view::npos ? line : line.substr(eq + 1));
}

ListFileData parseListFile(std::string_view bytes) {
    std::u16string text = decodeListBytes(bytes);
    auto lines = splitLines(text);
    if (lines.size() < 2) throw ListFileError("列表文件不完整：缺少 SEARCHTEXT 或 USESREGEX 行");
    ListFileData d;
    d.searchText = afterEquals(lines[0]);
    std::u16string flag = afterEquals(lines[1]);
    if (!parseListBoolean(flag, d.useRegex))
        throw ListFileError("'" + platform::toUtf8(flag) + "' is not a valid boolean value");
    for (size_t i = 2; i < lines.size(); ++i) {
        auto fields = splitDelimited(lines[i], u',');
        // Short lines, blank ones included, are skipped; fields past the fifth are ignored.
        if (fields.size() < 5) continue;
        ResultRow row;
        // Numbered by rows kept, not by line, so a skipped line leaves no gap. The number stored
        // in the file is discarded.
        row.cells[0] = decimalU16(int64_t(d.rows.size()) + 1);
        for (int c = 1; c < 5; ++c) row.cells[c] = std::move(fields[c]);
        d.rows.push_back(std::move(row));
    }
    return d;
}

void saveListFile(const std::u16string& path, const ListFileData& data) {
    // Formatted before the file is opened, since opening empties an existing list.
    std::string bytes = formatListFile(data);
    std::ofstream f(platform::toNative(path), std::ios::binary | std::ios::trunc);
    if (!f) throw ListFileError("无法写入文件 " + platform::toUtf8(path));
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so a write error that shows only then is caught by the check
    // after it.
    f.close();
    if (!f) throw ListFileError("无法写入文件 " + platform::toUtf8(path));
}

ListFileData loadListFile(const std::u16string& path) {
    // Binary mode keeps the byte-order mark and line ends as stored. An empty file passes here and
    // is refused by parseListFile for lacking its two lines.
    std::ifstream f(platform::toNative(path), std::ios::binary);
    if (!f) throw ListFileError("无法读取文件 " + platform::toUtf8(path));
    std::ostringstream ss;
    ss << f.rdbuf();
    return parseListFile(ss.str());
}

}  // namespace trawlet
