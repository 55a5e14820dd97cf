// The text search of the find dialog.
#pragma once
#include <string_view>

namespace trawlet {

// Searches `what` in the first `limit` units of `text`. Forward: candidates from
// start + selLength up to limit - |what|; backward: from start - |what| + 1 down to 0.
// Without caseSensitive both sides are upper-cased one character at a time; with
// wholeWord a match needs a non-letter/digit (Unicode) or the text's edge on both
// sides. Returns the offset of the first match, or -1.
int findInText(std::u16string_view text, int limit, int start, int selLength, std::u16string_view what, bool forward,
               bool caseSensitive, bool wholeWord);

// Occurrences of `what`, overlapping ones included (aa occurs twice in aaa).
int countInText(std::u16string_view text, std::u16string_view what, bool caseSensitive, bool wholeWord);

}  // namespace trawlet
