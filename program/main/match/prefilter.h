// A byte-level first look at plain-text files for term searches:
// when no term occurs in the raw bytes in any encoding the file could be read
// with, the file cannot match and is not decoded at all.
#pragma once
#include <memory>
#include <string>
#include <vector>

namespace trawlet {

template <class C>
class TermSet;

class PlainTermPrefilter {
public:
    // Terms as split from the search text; legacyCodePage as GetTxtText uses it.
    PlainTermPrefilter(const std::vector<std::u16string>& terms, int legacyCodePage, bool caseSensitive = true);
    bool usable() const { return usable_; }
    // True only when the file certainly holds none of the terms. False means
    // "read it the normal way" (also for files this look cannot judge).
    bool cannotMatch(const std::u16string& fileName) const;

private:
    bool usable_ = false;
    bool foldAscii_ = false;
    std::vector<std::string> needles_;
    std::vector<std::string> triggers_;  // units other than ASCII letters that upper-case like a term's letter
    std::shared_ptr<const TermSet<char>> many_;  // needles and triggers together, when there are many
};

// Whether a file goes to the plain-text reader (type index 6 or none).
bool isPlainTextPath(const std::u16string& fileName);

}  // namespace trawlet
