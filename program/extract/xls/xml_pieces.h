// A large XML part in pieces the XML parser can take one at a time: the
// children of one element cut into runs of about a given size, and the part
// without them. Parsing a sheet of a million rows whole costs several times
// the part in parsed nodes; a run of rows costs a few megabytes.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trawlet::xls {

struct XmlPieces {
    // The part with the element's children left out (its start and end tags kept).
    std::string outline;
    // Byte ranges of the part, in order, each a run of whole children of the element
    // with the text, comments and instructions between them.
    std::vector<std::pair<size_t, size_t>> runs;
};

// Cuts the children of the document element (`childOf` empty) or of the first
// element below it whose name without prefix is `childOf`. Returns nothing when
// the part is not UTF-8 or holds anything whose shape is not plain to see (a
// document type, names beyond ASCII, an unclosed tag ...): the caller parses it
// whole then, and so meets whatever the parser says of it.
std::optional<XmlPieces> cutXmlChildren(std::string_view xml, std::string_view childOf, size_t runBytes);

}  // namespace trawlet::xls
