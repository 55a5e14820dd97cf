// The test of an extracted text against the search text.
#pragma once
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet {

// Raised when the regular-expression engine fails (compile error or a limit).
struct RegexError : std::runtime_error {
    using std::runtime_error::runtime_error;
    // A pattern that does not compile: PCRE2's reason and the code unit of the pattern it stopped at.
    RegexError(const std::string& what, std::string why, size_t at)
        : std::runtime_error(what), reason(std::move(why)), offset(at), compiling(true) {}
    std::string reason;
    size_t offset = 0;
    bool compiling = false;
};

// Comma-separated terms: not trimmed, empty terms kept, quoted terms with "".
std::vector<std::u16string> splitTerms(std::u16string_view searchText);

bool matchTerms(std::u16string_view text, std::u16string_view searchText, bool caseSensitive);
bool matchRegex(std::u16string_view text, std::u16string_view pattern, bool caseSensitive);
bool checkRegex(std::u16string_view pattern);
// Why a pattern is refused, in PCRE2's words with where it stopped ("… (在第 N 个字符之后)");
// empty for a pattern checkRegex takes.
std::u16string regexProblem(std::u16string_view pattern);

// Compiled pattern with the engine options of the search; also used by the
// preview to enumerate all matches.
class Regex {
public:
    Regex(std::u16string_view pattern, bool caseSensitive);  // throws RegexError
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;
    // First match at or after `start`; false when none. Throws RegexError on engine errors.
    bool find(std::u16string_view text, size_t start, size_t& matchStart, size_t& matchLength) const;
    bool emptyMatchesCount() const { return !caseSensitive_; }

private:
    void* code_ = nullptr;
    void* matchData_ = nullptr;
    bool caseSensitive_;
};

}  // namespace trawlet
