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

// The same scan over a part handed over a piece at a time: only what a piece
// leaves undecided (an element not yet closed) is kept from one to the next.
// Its text comes out with the references already replaced, as
// decodeEntities(extractRuns(whole part)) gives it.
class RunScanner {
public:
    // Without replaceReferences the text is as extractRuns gives it.
    explicit RunScanner(bool replaceReferences = true) : replace_(replaceReferences) {}
    void feed(std::string_view piece);
    // The part has ended; throws std::out_of_range as decodeEntities does.
    void finish();
    std::u16string& text() { return replace_ ? text_ : runs_; }

private:
    enum class State { Text, Fallback, Done };
    void scan(bool atEnd);
    void decode(bool atEnd);
    std::string buf_;  // markup not yet scanned
    size_t pos_ = 0;   // how far into buf_ the scan is
    State state_ = State::Text;
    int depth_ = 0;              // open mc:Fallback elements
    bool afterElement_ = false;  // a text element ended, no text start since
    bool paraEnded_ = false;     // and a paragraph ended after it
    bool replace_;
    std::u16string runs_;  // taken out, references not yet replaced
    std::u16string text_;
};
// Replaces the references lt, gt, amp, apos, nbsp, quot, times and divide by their
// first letters only; any other "&" is dropped. Throws std::out_of_range for an
// "&" (or "&a") at the very end.
std::u16string decodeEntities(const std::u16string& s);
// The same onto out, for a text that goes on: a reference that may still be
// cut is left; returns how much of s was used. With atEnd, all of it.
size_t decodeEntitiesInto(std::u16string& out, std::u16string_view s, bool atEnd);

}  // namespace trawlet
