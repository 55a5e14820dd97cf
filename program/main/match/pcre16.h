// PCRE2 (16-bit code units) as the search uses it, shared by the whole-text
// test, the chunked test of large files and the preview's hit index.
#pragma once
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace trawlet {

// The engine's text for an error code.
std::string pcreMessage(int code);

// UTF with invalid units matched as such; \w, \d, \b and [[:alpha:]] take letters
// and digits of every script, as the texts are Chinese, German, Russian ...
constexpr uint32_t kUnicodeRegexOptions = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_UCP;

// The options of the search test; ignoring case also makes "^"/"$" work per line.
inline uint32_t searchRegexOptions(bool caseSensitive) {
    return kUnicodeRegexOptions | (caseSensitive ? 0u : uint32_t(PCRE2_CASELESS | PCRE2_MULTILINE));
}

// Compiles with CR, LF and CR LF all ending lines (texts end their lines with CR LF)
// and JIT-compiles with jitOptions where JIT is available. Throws RegexError.
pcre2_code* compileRegex16(std::u16string_view pattern, uint32_t options, uint32_t jitOptions = PCRE2_JIT_COMPLETE);

}  // namespace trawlet
