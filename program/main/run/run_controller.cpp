/*
 * Turns typed text into the forms a run uses and tests it for what a run cannot take. The
 * functions share no state, and only firstMissingFolder looks at the disk. The name check leaves
 * "*" and "/" alone because buildNamePattern gives them a meaning.
 */
#include "main/run/run_controller.h"

#include "platform/platform.h"
#include "main/text/text_util.h"

namespace trawlet {

std::u16string normaliseSearchText(std::u16string_view text) {
    std::u16string s = trimText(text);
    for (auto& c : s)
        if (c == u'\uFF0C') c = u',';
    return s;
}

std::vector<std::u16string> splitPaths(std::u16string_view pathText) { return splitDelimited(pathText, u';'); }

std::optional<std::u16string> firstMissingFolder(const std::vector<std::u16string>& folders) {
    for (const auto& f : folders)
        if (f.empty() || !platform::directoryExists(f)) return f;
    return std::nullopt;
}

bool hasForbiddenNameChar(std::u16string_view s) { return s.find_first_of(u"\\:\"<>|") != std::u16string_view::npos; }

std::u16string buildNamePattern(std::u16string_view name) {
    if (name.empty()) return u"*";
    std::u16string p(name);
    // "abc" becomes "*abc*", "/abc" becomes "abc*" and "/abc/" becomes "abc".
    if (p.front() != u'/' && p.front() != u'*') p.insert(p.begin(), u'*');
    if (p.back() != u'/' && p.back() != u'*') p += u'*';
    std::u16string out;
    for (char16_t c : p)
        if (c != u'/') out += c;
    return out;
}

}  // namespace trawlet
