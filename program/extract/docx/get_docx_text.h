// Text of a Word XML package: the text elements of the main part, then of its
// footnotes, headers and footers, comments and endnotes (found through the package
// relationships), by plain substring search (no XML parser), with a fixed set of
// references replaced.
#pragma once
#include <string>
#include <string_view>

#include "extract/failure.h"

namespace trawlet {

// Fills text, or fail when there is none; true when the package was read.
bool DocxToText(const std::u16string& fileName, std::u16string& text, Failure& fail);

// The main document part of the package, decoded from UTF-8; throws on any error.
std::u16string readDocumentXml(const std::u16string& fileName);
// Text of the "<w:t>" elements of a part's UTF-8 markup: one paragraph's elements
// joined, paragraphs with text separated by one CR LF; the content of mc:Fallback
// elements is skipped. An element whose end tag never comes ends the scan.
std::u16string extractRuns(std::string_view xml);
// Replaces the references lt, gt, amp, apos, nbsp, quot, times and divide by their
// first letters only; any other "&" is dropped. Throws std::out_of_range for an
// "&" (or "&a") at the very end.
std::u16string decodeEntities(const std::u16string& s);

}  // namespace trawlet
