// What a found file's row shows of why it matched: the line of its first hit, shortened.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace trawlet {

// The line that holds the first hit of the search text (comma-separated terms, or one
// regular expression), cut to about `width` characters around the hit with "…" where
// cut, white space runs as one space. Empty when no hit is found (or a bad pattern).
std::u16string hitSnippet(std::u16string_view text, std::u16string_view searchText, bool regex, bool caseSensitive,
                          size_t width = 80);

}  // namespace trawlet
