// Search of large plain-text files piece by piece: the file is read, decoded,
// line-normalised and tested in chunks, so memory stays bounded whatever the
// file's size, and the answer is the one the whole-file reader and test give.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "extract/failure.h"

namespace trawlet {

struct TextStreamLimits {
    uint64_t threshold = uint64_t(64) << 20;  // larger files are read in chunks
    size_t chunkBytes = size_t(4) << 20;      // bytes read per step
    // A regular expression whose partial match would keep more text than this
    // (in UTF-16 units) is given up with an error rather than growing without
    // end; each round rescans the kept text, so this also bounds the time.
    size_t maxRetainedUnits = size_t(32) << 20;
};
// Process-wide limits; tests lower them to exercise chunk edges on small files.
TextStreamLimits& textStreamLimits();

enum class StreamOutcome {
    NotStreamed,  // small, missing or unopenable file: use the whole-file reader
    Matched,
    NotMatched,
    Failed,   // fail is set (read error, empty text)
    Stopped,  // the stop flag was raised between two chunks
};

// Tests one chunk of normalised text after another against the search text.
class ChunkMatcher {
public:
    virtual ~ChunkMatcher() = default;
    // True once a match is certain.
    virtual bool feed(std::u16string_view piece) = 0;
    // End of the text: true when a match ends at the very end.
    virtual bool finish() = 0;
    static std::unique_ptr<ChunkMatcher> make(std::u16string_view searchText, bool regex, bool caseSensitive);
};

// CR LF, lone CR and lone LF each end a line; every line, the last included,
// is written back with CR LF. Fed in any number of pieces it gives the same
// text as normaliseLineEnds on the whole.
class LineEndNormaliser {
public:
    void feed(std::u16string_view in, std::u16string& out);
    void finish(std::u16string& out);

private:
    bool lastWasCR_ = false;
    bool atLineStart_ = true;
};

// Searches a plain-text file in chunks when it is larger than the threshold
// (always when `force`). `stop` is looked at between chunks.
StreamOutcome searchTextFileInChunks(const std::u16string& fileName, std::u16string_view searchText, bool regex,
                                     bool caseSensitive, const std::atomic<bool>& stop, Failure& fail,
                                     bool force = false);

}  // namespace trawlet
