#include "get_docx_text.h"

#include "platform.h"
#include "readers.h"
#include "zip_reader.h"

#include <stdexcept>

namespace trawlet {

namespace {

constexpr std::u16string_view kStart = u"<w:t";
constexpr std::u16string_view kEnd = u"</w:t>";
constexpr std::u16string_view kParaEnd = u"</w:p>";
constexpr size_t npos = std::u16string::npos;

}  // namespace

std::u16string readDocumentXml(const std::u16string& fileName) {
    platform::File file;
    if (!file.open(fileName)) throw std::runtime_error("Cannot open file \"" + platform::toUtf8(fileName) + "\"");
    ZipReader zip(file);
    return platform::fromUtf8(zip.read("word/document.xml"));
}

std::u16string extractRuns(const std::u16string& x) {
    std::u16string out;
    const size_t n = x.size();
    // A "<w:t" followed by a blank or ">" starts a text element; w:tab, w:tbl, w:tc ... do not.
    auto startsElement = [&](size_t p) { return p + 4 < n && (x[p + 4] == u' ' || x[p + 4] == u'>'); };
    size_t p = x.find(kStart);
    // The next paragraph end is looked up again only once the scan has passed
    // it: searching anew for every element is quadratic when none follows.
    size_t q = 0;
    while (p != npos) {
        size_t k = p + 4;
        if (k >= n) break;
        if (x[k] == u' ') {
            k = x.find(u'>', k);
            if (k == npos) break;
            if (x[k - 1] == u'/') {  // <w:t .../> holds nothing
                p = x.find(kStart, k + 1);
                continue;
            }
        } else if (x[k] != u'>') {
            p = x.find(kStart, k);
            continue;
        }
        size_t e = x.find(kEnd, k + 1);
        if (e == npos) break;  // damaged part: keep what was collected
        out.append(x, k + 1, e - k - 1);
        if (q != npos && q < e + kEnd.size()) q = x.find(kParaEnd, e + kEnd.size());
        p = x.find(kStart, e + kEnd.size());
        while (p != npos && !startsElement(p)) p = x.find(kStart, p + 4);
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
        char16_t d = s.at(i + 1);
        size_t skip = 0;
        switch (d) {
            case u'l': out += u'<'; skip = 3; break;
            case u'g': out += u'>'; skip = 3; break;
            case u'n': out += u' '; skip = 5; break;
            case u'q': out += u'"'; skip = 5; break;
            case u't': out += u'\u00D7'; skip = 6; break;
            case u'd': out += u'\u00F7'; skip = 7; break;
            case u'a': {
                char16_t d2 = s.at(i + 2);
                if (d2 == u'm') { out += u'&'; skip = 4; }
                else if (d2 == u'p') { out += u'\''; skip = 5; }
                break;
            }
            default: break;
        }
        i += 1 + skip;
    }
    return out;
}

bool DocxToText(const std::u16string& fileName, std::u16string& text, std::u16string& failText) {
    text.clear();
    failText.clear();
    bool ok = false;
    try {
        // One stage at a time, each input freed before the next stage: a large
        // part is not held three times over.
        std::u16string runs = extractRuns(readDocumentXml(fileName));
        text = decodeEntities(runs);
        ok = true;
    } catch (const std::out_of_range&) {
        text.clear();
        failText = u"处理docx文件失败。|Range check error|" + fileName;
    } catch (const std::exception& ex) {
        text.clear();
        failText = u"处理docx文件失败。|" + platform::fromUtf8(ex.what()) + u"|" + fileName;
    }
    if (text.empty() && failText.empty()) failText = u"未获取到文本。|也许是docx文件无文本内容|" + fileName;
    return ok;
}

void GetDocxText(const std::u16string& fileName, std::u16string& failText, std::u16string& text) {
    DocxToText(fileName, text, failText);
    // The zip reader gives up at a stop: that file is cut short, not failed.
    if (!failText.empty()) throwIfReaderStopped();
}

}  // namespace trawlet
