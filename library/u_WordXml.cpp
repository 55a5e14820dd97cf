/*
 * Extracts text from a Word package: the wanted XML parts go through the tokenizer, whose
 * callbacks gather run text in one paragraph buffer and flush it as a line when the paragraph
 * element closes. Load checks the file and its signature, then hands the bytes to LoadFromBytes,
 * which empties earlier results before filling them again. Document properties take another path:
 * their XML is built as a full tree and then walked.
 */
#include "u_WordXml.h"

#include "u_OfficeCommon.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillon {

bool fileExists(const std::u16string& path) {
#ifdef _WIN32
    // Narrow names go through the ANSI code page there: open by the wide name.
    std::error_code ec;
    // The error_code overload makes a failed lookup return false instead of throwing.
    return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(path), ec);
#else
    struct stat st {};
    return !path.empty() && ::stat(utf16ToUtf8(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

std::string readWholeFile(const std::u16string& path) {
    std::string data;
    if (!office::readZipFile(path, data)) throw std::runtime_error("File " + utf16ToUtf8(path) + " is not found.");
    return data;
}

void TWordDocXDocument::Load(const std::u16string& fileName) {
    FileName = fileName;
    const std::string shown = utf16ToUtf8(fileName);
    if (!fileExists(fileName)) throw std::runtime_error("File " + shown + " is not found.");
    std::string data = readWholeFile(fileName);
    // An archive without entries starts with PK\x05\x06, so it is refused here; LoadFromBytes
    // makes no such test.
    if (data.size() < 4 || data.compare(0, 4, "PK\x03\x04", 4) != 0)
        throw std::runtime_error("File " + shown + " is not valid MS Word document");
    LoadFromBytes(data);
}

void TWordDocXDocument::LoadFromBytes(const std::string& data) {
    mainText.clear();
    endnotes.clear();
    footnotes.clear();
    header1.clear();
    footer1.clear();
    summaryProperties.clear();

    const zip::Archive archive = zip::Archive::overBytes(data, zip::Rules::library());
    parsePart(archive, "word/document.xml", mainText);
    parsePart(archive, "word/endnotes.xml", endnotes);
    parsePart(archive, "word/footnotes.xml", footnotes);
    parsePart(archive, "word/header1.xml", header1);
    parsePart(archive, "word/footer1.xml", footer1);
    if (readSummaryProperties) {
        parseProperties(archive, "docProps/core.xml");
        parseProperties(archive, "docProps/app.xml");
    }
}

void TWordDocXDocument::parsePart(const zip::Archive& zip, const std::string& entry, TWideStringsText& target) {
    std::string content = zip.readIfPresent(entry);
    if (content.empty()) return;
    std::u16string paragraph;

    TSMXMLEngine xml;
    // Rejecting an element skips its whole subtree and its OnAfterTag call, so text has to be
    // taken here, from the value passed in before the decision.
    xml.OnTag = [&](TSMXMLEngine&, TSMXMLItem* parent, const std::string& tag, const std::u16string& value,
                    const std::u16string&, bool& accept, bool&) {
        if (tag == "w:p" && parent) {
            accept = true;
            paragraph.clear();
        } else if (tag == "w:t" || tag == "m:t") {
            paragraph += value;  // entity references stay as written
            accept = false;
        } else if (tag == "w:pStyle" || tag == "w:rFonts") {
            accept = false;
        } else if (tag == "w:document" || tag == "w:body" || tag == "w:r" || tag == "w:tbl" || tag == "w:tr" ||
                   tag == "w:tc" || tag == "w:tabs" || tag == "w:tab" || tag == "w:pPr") {
            accept = true;
        } else if (parent && sameTextIgnoringAsciiCase(parent->TagName, "?xml")) {
            // The declaration is the tree's root, so a part's top element, such as w:hdr, arrives
            // as its child and is let in here.
            accept = true;
        } else {
            accept = false;
        }
    };
    xml.OnAfterTag = [&](TSMXMLEngine& engine, TSMXMLItem*& node, bool&) {
        // A w:tab inside w:tabs defines a tab stop; elsewhere it is a tab character in the text.
        if (node->TagName == "w:tab" && !(node->Parent && node->Parent->TagName == "w:tabs")) {
            paragraph += u'\t';
            engine.Release(node);
        } else if (node->TagName == "w:p") {
            if (!paragraph.empty()) {
                target.add(paragraph);
                paragraph.clear();
            }
            // Freeing each finished paragraph keeps the tree small. Release also nulls node, so
            // nothing may read it afterwards.
            engine.Release(node);
        }
    };
    xml.Parse(content);
}

void TWordDocXDocument::parseProperties(const zip::Archive& zip, const std::string& entry) {
    std::string content = zip.readIfPresent(entry);
    if (content.empty()) return;
    TSMXMLEngine xml;
    xml.Parse(content);
    std::vector<const TSMXMLItem*> stack;
    if (xml.RootItem()) stack.push_back(xml.RootItem());
    while (!stack.empty()) {
        const TSMXMLItem* n = stack.back();
        stack.pop_back();
        // Attribute nodes share Items with elements; the Kind test keeps the declaration's version
        // and encoding out of the list.
        if (n->Kind == TSMXMLItemKind::ikProperty) summaryProperties.emplace_back(n->TagName, TSMXMLEngine::value(n));
        // Pushing children in reverse makes the stack yield them in document order.
        for (auto it = n->Items.rbegin(); it != n->Items.rend(); ++it) stack.push_back(it->get());
    }
}

}  // namespace quillon
