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

}  // namespace

std::u16string readDocumentXml(const std::u16string& fileName) {
    platform::File file;
    if (!file.open(fileName)) throw std::runtime_error("Cannot open file \"" + platform::toUtf8(fileName) + "\"");
    zip::Archive zip = openZipPackage(std::make_unique<FileZipSource>(file), zip::Rules::documents());
    return platform::fromUtf8(zip.read("word/document.xml"));
}

std::u16string extractRuns(std::string_view x) {
    RunScanner scanner(/*replaceReferences=*/false);
    scanner.feed(x);
    scanner.finish();
    return std::move(scanner.text());
}

// The next text element is "<w:t" followed by a blank or ">" (w:tab, w:tbl, w:tc
// ... are other elements). Alternate content (a text box as DrawingML and again as
// VML) holds the same text twice: the first choice is read, the fallback skipped
// (nested ones counted; one that never ends hides the rest). Paragraphs with text
// are separated by one CR LF: one is put before a text start when a paragraph end
// came after the last element. A "<" near the end of what has come is decided
// once the next piece shows what follows it.
void RunScanner::scan(bool atEnd) {
    auto at = [&](size_t p, std::string_view what) { return buf_.compare(p, what.size(), what) == 0; };
    constexpr size_t kLongestName = kFallbackEnd.size();
    while (state_ != State::Done) {
        const size_t p = buf_.find('<', pos_);
        if (p == npos) {
            pos_ = buf_.size();
            break;
        }
        pos_ = p;
        const size_t n = buf_.size();
        if (!atEnd && n - p < kLongestName) break;
        if (buf_[p + 1] == '/' && at(p, kParaEnd)) {
            paraEnded_ = paraEnded_ || afterElement_;
            pos_ = p + 1;
            continue;
        }
        if (state_ == State::Fallback) {
            if (buf_[p + 1] == '/' && at(p, kFallbackEnd)) {
                pos_ = p + kFallbackEnd.size();
                if (--depth_ == 0) state_ = State::Text;
                continue;
            }
            if (buf_[p + 1] == 'm' && at(p, kFallback)) {
                const size_t gt = buf_.find('>', p);
                if (gt == npos) {
                    if (atEnd) state_ = State::Done;
                    break;
                }
                pos_ = gt + 1;
                if (buf_[gt - 1] != '/') ++depth_;
                else if (depth_ == 0) state_ = State::Text;
                continue;
            }
            pos_ = p + 1;
            continue;
        }
        if (p + 4 < n && buf_[p + 1] == 'w' && buf_[p + 2] == ':' && buf_[p + 3] == 't' &&
            (buf_[p + 4] == ' ' || buf_[p + 4] == '>')) {
            if (afterElement_) {
                if (paraEnded_) runs_ += u"\r\n";
                afterElement_ = paraEnded_ = false;
            }
            size_t k = p + 4;
            if (buf_[k] == ' ') {
                k = buf_.find('>', k);
                if (k == npos) {
                    if (atEnd) state_ = State::Done;
                    break;
                }
                if (buf_[k - 1] == '/') {  // <w:t .../> holds nothing
                    pos_ = k + 1;
                    continue;
                }
            }
            const size_t e = buf_.find(kEnd, k + 1);
            if (e == npos) {  // damaged part: keep what was collected
                if (atEnd) state_ = State::Done;
                break;
            }
            utf::appendFromUtf8(runs_, std::string_view(buf_).substr(k + 1, e - k - 1));
            afterElement_ = true;
            pos_ = e + kEnd.size();
            continue;
        }
        if (buf_[p + 1] == 'm' && at(p, kFallback)) {
            state_ = State::Fallback;
            depth_ = 0;
            continue;  // the same "<" read as an opening of the fallback
        }
        pos_ = p + 1;
    }
    if (atEnd) {
        buf_.clear();
        pos_ = 0;
    } else if (pos_ > 0) {
        buf_.erase(0, pos_);
        pos_ = 0;
    }
}

void RunScanner::decode(bool atEnd) {
    if (!replace_) return;
    const size_t used = decodeEntitiesInto(text_, runs_, atEnd);
    runs_.erase(0, used);
}

void RunScanner::feed(std::string_view piece) {
    buf_.append(piece);
    scan(false);
    decode(false);
}

void RunScanner::finish() {
    scan(true);
    decode(true);
}

size_t decodeEntitiesInto(std::u16string& out, std::u16string_view s, bool atEnd) {
    const size_t n = s.size();
    // A reference is "&" and at most seven units more: one that may go past what has
    // come is left for the next call.
    constexpr size_t kLongest = 8;
    size_t i = 0;
    while (i < n && (atEnd || n - i > kLongest)) {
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
    return std::min(i, n);
}

std::u16string decodeEntities(const std::u16string& s) {
    std::u16string out;
    out.reserve(s.size());
    decodeEntitiesInto(out, s, true);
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
    // A part is inflated and scanned a piece at a time: a small package can unpack
    // to hundreds of megabytes of markup, of which only the text is kept.
    auto partText = [&](const std::string& part) {
        RunScanner scanner;
        zip.readPieces(part, [&](std::string_view piece) { scanner.feed(piece); });
        scanner.finish();
        return std::move(scanner.text());
    };
    std::u16string text = partText(mainPart);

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
        std::u16string more;
        try {
            if (entry.empty()) {
                more = partText(part);
            } else {  // notes: their separator entries are taken out of the whole part first
                RunScanner scanner;
                scanner.feed(withoutSeparators(zip.read(part), entry));
                scanner.finish();
                more = std::move(scanner.text());
            }
        } catch (const ReaderStopped&) {
            throw;
        } catch (const std::exception&) {
            continue;  // a damaged extra part costs its own text only
        }
        if (more.empty()) continue;
        if (!text.empty()) text += u"\r\n";
        text += more;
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
