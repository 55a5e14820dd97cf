/*
 * Maps file names and type names to rows of kDocumentTypes by a linear search, so an index
 * returned here is valid only for that table.
 */
#include "extract/document_types.h"

#include <string>

#include "main/text/text_util.h"
#include "platform/platform.h"

namespace trawlet {

int documentTypeIndex(std::u16string_view fileName) {
    size_t dot = fileName.rfind(u'.');
    size_t sep = fileName.rfind(platform::kPathSep);
    // In "notes.v2/readme" the last dot belongs to the folder, so the result is -1.
    if (dot == std::u16string_view::npos || (sep != std::u16string_view::npos && dot < sep)) return -1;
    // The dot stays in and the whole extension is compared: "a.b.DOCX" gives ".DOCX", row 1, not
    // the ".doc" row.
    const std::u16string ext = upcaseText(fileName.substr(dot));
    for (size_t i = 0; i < kDocumentTypeCount; ++i)
        if (ext == upcaseText(kDocumentTypes[i].extension)) return int(i);
    return -1;
}

Reader readerFor(std::u16string_view fileName) {
    int i = documentTypeIndex(fileName);
    return i < 0 ? Reader::PlainText : kDocumentTypes[i].reader;
}

int documentTypeByName(std::u16string_view name) {
    for (size_t i = 0; i < kDocumentTypeCount; ++i)
        if (equalsIgnoreAsciiCase(name, kDocumentTypes[i].extension.substr(1))) return int(i);
    return -1;
}

std::vector<std::u16string> documentExtensions() {
    std::vector<std::u16string> out;
    for (const auto& t : kDocumentTypes) out.emplace_back(t.extension);
    return out;
}

}  // namespace trawlet
