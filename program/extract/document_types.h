// The document types a search can read: one row each, in the order of the
// window's type boxes. Adding a type is a row here and a reader.
#pragma once
#include <cstddef>
#include <iterator>
#include <string_view>
#include <vector>

namespace trawlet {

enum class Reader {
    Word,       // a Word package, or a legacy Word file through doc2str
    Wps,        // the WPS office program
    Workbook,   // an Excel workbook, package or legacy
    Pdf,        // the PDF engine
    PlainText,  // also every extension that is none of the types below
};

struct DocumentType {
    std::u16string_view extension;  // with the dot, lower case
    std::u16string_view caption;    // the window's type box, also the walk's name filter
    std::string_view settingsKey;   // under DEFAULT_FILETYPE in the settings file
    Reader reader;
};

inline constexpr DocumentType kDocumentTypes[] = {
    {u".doc", u"*.doc", "doc", Reader::Word},        {u".docx", u"*.docx", "docx", Reader::Word},
    {u".wps", u"*.wps", "wps", Reader::Wps},         {u".xls", u"*.xls", "xls", Reader::Workbook},
    {u".xlsx", u"*.xlsx", "xlsx", Reader::Workbook}, {u".pdf", u"*.pdf", "pdf", Reader::Pdf},
    {u".txt", u"*.txt", "txt", Reader::PlainText},
};
inline constexpr size_t kDocumentTypeCount = std::size(kDocumentTypes);

// The row whose extension ends the file name (letter case ignored, as the
// search's own case folding does it), -1 for none. Only a dot after the last
// path separator starts an extension.
int documentTypeIndex(std::u16string_view fileName);
// The reader of a file by its name: any name that is none of the types is plain text.
Reader readerFor(std::u16string_view fileName);
// The row a type name of the command line names: the extension without its dot,
// letter case ignored; -1 for none.
int documentTypeByName(std::u16string_view name);
// The extensions, in table order: what the file-list cache keeps unless told otherwise.
std::vector<std::u16string> documentExtensions();

}  // namespace trawlet
