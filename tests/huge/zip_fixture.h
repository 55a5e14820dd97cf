// Packages for the size tests: an entry's recorded uncompressed size can
// differ from what its data really inflates to.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "zip_writer.h"

namespace hugezip {

// A document part of many small paragraphs, `bytes` long or a little more.
inline std::string repeatedDocumentXml(size_t bytes) {
    std::string x = "<?xml version=\"1.0\"?><w:document><w:body>";
    while (x.size() < bytes) x += "<w:p><w:r><w:t>bomb text</w:t></w:r></w:p>";
    return x + "</w:body></w:document>";
}

// `claimedSize`, when set, is written as the document part's uncompressed size.
inline std::vector<testzip::Entry> docxPackage(std::string documentXml, uint32_t claimedSize = 0) {
    return {{"[Content_Types].xml", "<Types/>", true},
            {.name = "word/document.xml",
             .content = std::move(documentXml),
             .deflate = true,
             .lieUncompressed = claimedSize}};
}

}  // namespace hugezip
