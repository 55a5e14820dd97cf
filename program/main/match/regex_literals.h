// Texts that every match of a regular expression contains, read off the
// pattern, so that files can be ruled out on their bytes before any decoding.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trawlet {

struct RequiredLiterals {
    // Every match contains at least one of these (none is empty).
    std::vector<std::u16string> anyOf;
    // The pattern compares letters ignoring case somewhere (by the search's
    // option or an inline (?i)); the literals are then to be found that way.
    bool caseless = false;
};

// Whether a single unit may stand in a literal: the byte-level look must find
// every text unit the engine would accept for it. Units for which this says
// false end a literal instead.
using UnitJudge = std::function<bool(char16_t unit, bool caseless)>;

// Nothing when the pattern has no such texts or uses syntax this reading does not
// know: the answer errs towards "may match", never the other way.
std::optional<RequiredLiterals> requiredLiterals(std::u16string_view pattern, bool caseSensitive,
                                                 const UnitJudge& judge);

}  // namespace trawlet
