// A byte-level first look at plain-text files for term searches:
// when no term occurs in the raw bytes in any encoding the file could be read
// with, the file cannot match and is not decoded at all.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/textcache/byte_pairs.h"

namespace trawlet {

template <class C>
class TermSet;

class PlainTermPrefilter : public textcache::PairsTest {
public:
    // A needle is looked for by two of its bytes, at these offsets.
    struct Probe {
        size_t a = 0, b = 0;
    };
    // Terms as split from the search text; legacyCodePage as GetTxtText uses it.
    PlainTermPrefilter(const std::vector<std::u16string>& terms, int legacyCodePage, bool caseSensitive = true);
    bool usable() const { return usable_; }
    // True only when the file certainly holds none of the terms. False means
    // "read it the normal way" (also for files this look cannot judge).
    // knownSize: the size the folder walk saw the regular file at; the file is
    // then read once, no further than one byte past it, without asking its size.
    bool cannotMatch(const std::u16string& fileName, int64_t knownSize = -1) const;
    // The same for a document's text already in UTF-8 (as the text cache keeps
    // it, lone surrogates as three-byte sequences): no decoding rules apply.
    bool cannotMatchText(std::string_view utf8) const;
    // The same on the byte pairs of a kept text: true only when cannotMatchText would be.
    bool cannotMatchPairs(const textcache::BytePairs& pairs) const override;

private:
    bool usable_ = false;
    bool foldAscii_ = false;
    std::vector<std::string> needles_;
    std::vector<std::string> triggers_;  // units other than ASCII letters that upper-case like a term's letter
    std::vector<Probe> needleRare_, triggerRare_;  // where each one's two rarest bytes are
    std::shared_ptr<const TermSet<char>> many_;    // needles and triggers together, when there are many
};

// The same look for a regular expression, through texts every match contains.
// Null when the pattern names no such texts (or does not compile: every file
// must then meet the engine's error).
std::unique_ptr<PlainTermPrefilter> makeRegexPrefilter(std::u16string_view pattern, int legacyCodePage,
                                                       bool caseSensitive);

// Whether a unit can be part of such a text: the look must find every unit the
// engine takes for it, which for letters ignoring case is checked against the engine.
bool regexUnitJudgeable(char16_t unit, bool caseless, int legacyCodePage);

// Whether a file goes to the plain-text reader (type index 6 or none).
bool isPlainTextPath(const std::u16string& fileName);

}  // namespace trawlet
