// Which pairs of neighbouring bytes a kept text holds, ASCII letters folded to
// small ones: a text that lacks one pair of a term's bytes cannot hold the term,
// with letter case counting or not. A repeat search for a term most documents
// do not hold so rules them out without unpacking their texts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trawlet::textcache {

class BytePairs {
public:
    BytePairs() = default;
    BytePairs(const unsigned char* bits, size_t bytes) : bits_(bits), bytes_(bytes) {}
    // The summary of a text: a bitmap whose size (a power of two, 64 to 8192
    // bytes) follows the number of different pairs; empty for a text under two bytes.
    static std::string of(std::string_view utf8);
    // A summary as stored: its size must be one `of` gives.
    static bool validSize(size_t bytes);
    bool empty() const { return bytes_ == 0; }
    // False only when some pair of the needle (folded as the text was) is not in
    // the text. A needle under two bytes cannot be judged.
    bool mayHold(std::string_view needle) const;

private:
    const unsigned char* bits_ = nullptr;
    size_t bytes_ = 0;
};

// What a search asks of a summary: true only when the text cannot match.
class PairsTest {
public:
    virtual ~PairsTest() = default;
    virtual bool cannotMatchPairs(const BytePairs& pairs) const = 0;
};

}  // namespace trawlet::textcache
