#include "extract/docx/get_docx_text.h"

#include "platform/platform.h"
#include "extract/package_path.h"
#include "extract/readers.h"
#include "extract/zip_source.h"
#include "shared/utf_convert.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace trawlet {

namespace {

// The markup is scanned as UTF-8 bytes: its names are ASCII, and no byte of a
// multibyte character is. Only the text taken out is decoded, a piece at a time,
// so a byte sequence cut by markup decodes as it would in the whole part.
constexpr std::string_view kEnd = "</w:t>";
constexpr std::string_view kParaEnd = "</w:p>";
constexpr std::string_view kFallback = "<mc:Fallback";
constexpr std::string_view kFallbackEnd = "</mc:Fallback>";
constexpr size_t npos = std::string_view::npos;

// Just past the end of the mc:Fallback element starting at p (nested ones
// counted); npos when it never ends.
size_t fallbackEnd(std::string_view x, size_t p) {
    int depth = 0;
    size_t open = p;
    while (true) {
        if (open != npos && open == p) {
            size_t gt = x.find('>', p);
            if (gt == npos) return npos;
            if (x[gt - 1] != '/') ++depth;
            else if (depth == 0) return gt + 1;
            p = gt + 1;
            open = x.find(kFallback, p);
            continue;
        }
        size_t close = x.find(kFallbackEnd, p);
        if (close == npos) return npos;
        if (open != npos && open < close) {
            p = open;
            continue;
        }
        p = close + kFallbackEnd.size();
        if (--depth == 0) return p;
    }
}

}  // namespace

std::u16string readDocumentXml(const std::u16string& fileName) {
    platform::File file;
    if (!file.open(fileName)) throw std::runtime_error("Cannot open file \"" + platform::toUtf8(fileName) + "\"");
    zip::Archive zip = openZipPackage(std::make_unique<FileZipSource>(file), zip::Rules::documents());
    return platform::fromUtf8(zip.read("word/document.xml"));
}

std::u16string extractRuns(std::string_view x) {
    std::u16string out;
    const size_t n = x.size();
    // The next text element at or after p: a "<w:t" followed by a blank or ">"
    // (w:tab, w:tbl, w:tc ... are other elements). Alternate content (a text box as
    // DrawingML and again as VML) holds the same text twice: the first choice is
    // read, the fallback skipped. One pass over the markup finds both.
    auto nextText = [&](size_t p) {
        while ((p = x.find('<', p)) != npos) {
            if (p + 4 < n && x[p + 1] == 'w' && x[p + 2] == ':' && x[p + 3] == 't' &&
                (x[p + 4] == ' ' || x[p + 4] == '>'))
                return p;
            if (p + 1 < n && x[p + 1] == 'm' && x.compare(p, kFallback.size(), kFallback) == 0) {
                p = fallbackEnd(x, p);  // npos for one that never ends: the rest is inside it
                continue;
            }
            ++p;
        }
        return npos;
    };
    size_t p = nextText(0);
    // The next paragraph end is looked up again only once the scan has passed
    // it: searching anew for every element is quadratic when none follows.
    size_t q = 0;
    while (p != npos) {
        size_t k = p + 4;
        if (x[k] == ' ') {
            k = x.find('>', k);
            if (k == npos) break;
            if (x[k - 1] == '/') {  // <w:t .../> holds nothing
                p = nextText(k + 1);
                continue;
            }
        }
        size_t e = x.find(kEnd, k + 1);
        if (e == npos) break;  // damaged part: keep what was collected
        utf::appendFromUtf8(out, x.substr(k + 1, e - k - 1));
        if (q != npos && q < e + kEnd.size()) q = x.find(kParaEnd, e + kEnd.size());
        p = nextText(e + kEnd.size());
        if (q != npos && p != npos && p > q) out += u"\r\n";
    }
    return out;
}

std::u16string decodeEntities(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        char16_t c = s[i];
        if (c != u'&') {
            out += c;
            ++i;
            continue;
        }
        // The entities the writer emits, told apart by their first letters as it does;
        // "&a" is "&amp;" or "&apos;" by the next one.
        struct Entity {
            char16_t first, second, out;
            size_t skip;
        };
        static constexpr Entity kEntities[] = {
            {u'l', 0, u'<', 3},      {u'g', 0, u'>', 3},      {u'n', 0, u' ', 5},    {u'q', 0, u'"', 5},
            {u't', 0, u'\u00D7', 6}, {u'd', 0, u'\u00F7', 7}, {u'a', u'm', u'&', 4}, {u'a', u'p', u'\'', 5},
        };
        const char16_t d = s.at(i + 1);
        size_t skip = 0;
        for (const Entity& e : kEntities) {
            if (e.first != d || (e.second && s.at(i + 2) != e.second)) continue;
            out += e.out;
            skip = e.skip;
            break;
        }
        i += 1 + skip;
    }
    return out;
}

namespace {

// ---- the package's relationships (a plain attribute scan, like the text scan) ----

struct Relationship {
    std::string id, type, target;  // type: the last segment of the type URI; target: resolved part name
};

std::string attribute(std::string_view tag, std::string_view name) {
    size_t p = 0;
    while ((p = tag.find(name, p)) != std::string_view::npos) {
        size_t v = p + name.size();
        bool whole = p > 0 && (tag[p - 1] == ' ' || tag[p - 1] == '\t' || tag[p - 1] == '\r' || tag[p - 1] == '\n');
        if (whole && v + 1 < tag.size() && tag[v] == '=' && (tag[v + 1] == '"' || tag[v + 1] == '\'')) {
            size_t close = tag.find(tag[v + 1], v + 2);
            if (close == std::string_view::npos) return {};
            return std::string(tag.substr(v + 2, close - v - 2));
        }
        p = v;
    }
    return {};
}

// Part names compare without regard to ASCII case; the stored spelling, or empty.
std::string storedName(const zip::Archive& zip, const std::string& part) {
    if (zip.find(part)) return part;
    for (const auto& e : zip.entries()) {
        if (e.name.size() != part.size()) continue;
        bool same = true;
        for (size_t i = 0; i < part.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(e.name[i])) ==
                   std::tolower(static_cast<unsigned char>(part[i]));
        if (same) return e.name;
    }
    return {};
}

// Relationships of a part (source "" for the package); none when there is no
// readable relationship part.
std::vector<Relationship> relationshipsOf(const zip::Archive& zip, const std::string& source) {
    std::vector<Relationship> out;
    std::string relPart =
        storedName(zip, packageFolderOf(source) + "_rels/" + source.substr(packageFolderOf(source).size()) + ".rels");
    if (relPart.empty()) return out;
    std::string xml;
    try {
        xml = zip.read(relPart);
    } catch (const std::exception&) {
        return out;
    }
    constexpr std::string_view kRel = "<Relationship";
    size_t p = 0;
    while ((p = xml.find(kRel, p)) != std::string::npos) {
        size_t after = p + kRel.size();
        size_t gt = xml.find('>', after);
        if (gt == std::string::npos) break;
        p = gt;
        if (after < xml.size() && xml[after] != ' ' && xml[after] != '\t' && xml[after] != '\r' && xml[after] != '\n')
            continue;
        std::string_view tag(xml.data() + after - 1, gt - after + 1);
        if (attribute(tag, "TargetMode") == "External") continue;
        std::string type = attribute(tag, "Type");
        size_t slash = type.rfind('/');
        out.push_back({attribute(tag, "Id"), slash == std::string::npos ? type : type.substr(slash + 1),
                       resolvePackageTarget(source, attribute(tag, "Target"))});
    }
    return out;
}

// Footnote and endnote entries of the separator kinds draw the line above the
// notes; they are left out of the text.
std::string withoutSeparators(std::string_view x, std::string_view entry) {
    const std::string open = "<w:" + std::string(entry);
    const std::string close = "</w:" + std::string(entry) + ">";
    std::string out;
    size_t from = 0, p = 0;
    while ((p = x.find(open, p)) != npos) {
        size_t gt = x.find('>', p);
        if (gt == npos) break;
        std::string_view tag(x.data() + p, gt - p);
        bool separator = tag.find("w:type=\"separator\"") != std::string_view::npos ||
                         tag.find("w:type=\"continuationSeparator\"") != std::string_view::npos;
        if (!separator || x[gt - 1] == '/') {
            p = gt;
            continue;
        }
        size_t end = x.find(close, gt);
        if (end == npos) break;
        out.append(x, from, p - from);
        from = p = end + close.size();
    }
    out.append(x, from, npos);
    return out;
}

}  // namespace

// The text of the main part, then of the footnotes, headers and footers, comments
// and endnotes named by its relationships, each part on lines of its own.
std::u16string readPackageText(const std::u16string& fileName) {
    platform::File file;
    if (!file.open(fileName)) throw std::runtime_error("Cannot open file \"" + platform::toUtf8(fileName) + "\"");
    zip::Archive zip = openZipPackage(std::make_unique<FileZipSource>(file), zip::Rules::documents());
    std::string mainPart;
    for (const auto& r : relationshipsOf(zip, ""))
        if (r.type == "officeDocument") {
            mainPart = storedName(zip, r.target);
            if (!mainPart.empty()) break;
        }
    if (mainPart.empty()) mainPart = "word/document.xml";
    std::u16string runs;
    {
        const std::string xml = zip.read(mainPart);
        runs = extractRuns(xml);
    }
    std::u16string text = decodeEntities(runs);
    runs.clear();
    runs.shrink_to_fit();

    const std::vector<Relationship> rels = relationshipsOf(zip, mainPart);
    // Part name and, for notes, the name of their entries.
    std::vector<std::pair<std::string, std::string_view>> parts;
    auto add = [&](const std::string& target, std::string_view entry) {
        std::string name = storedName(zip, target);
        if (name.empty() || name == mainPart) return;
        for (const auto& p : parts)
            if (p.first == name) return;
        parts.emplace_back(name, entry);
    };
    auto addType = [&](const char* type, std::string_view entry) {
        for (const auto& r : rels)
            if (r.type == type) add(r.target, entry);
    };
    addType("footnotes", "footnote");
    // Headers and footers as the relationships list them.
    for (const auto& r : rels)
        if (r.type == "header" || r.type == "footer") add(r.target, {});
    addType("comments", {});
    addType("endnotes", "endnote");

    for (const auto& [part, entry] : parts) {
        std::u16string partText;
        try {
            std::string xml = zip.read(part);
            if (!entry.empty()) xml = withoutSeparators(xml, entry);
            partText = decodeEntities(extractRuns(xml));
        } catch (const std::exception&) {
            continue;  // a damaged extra part costs its own text only
        }
        if (partText.empty()) continue;
        if (!text.empty()) text += u"\r\n";
        text += partText;
    }
    return text;
}

bool DocxToText(const std::u16string& fileName, std::u16string& text, Failure& fail) {
    text.clear();
    fail.clear();
    bool ok = false;
    try {
        text = readPackageText(fileName);
        ok = true;
    } catch (const std::out_of_range&) {
        text.clear();
        fail = Failure(u"处理docx文件失败。", u"Range check error", fileName);
    } catch (const std::exception& ex) {
        text.clear();
        fail = Failure(u"处理docx文件失败。", platform::fromUtf8(ex.what()), fileName);
    }
    if (text.empty() && fail.empty()) fail = Failure(u"未获取到文本。", u"也许是docx文件无文本内容", fileName);
    return ok;
}

void GetDocxText(const std::u16string& fileName, Failure& fail, std::u16string& text) {
    DocxToText(fileName, text, fail);
    // The zip reader gives up at a stop: that file is cut short, not failed.
    if (!fail.empty()) throwIfReaderStopped();
}

}  // namespace trawlet
