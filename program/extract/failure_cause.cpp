/*
 * Finds a readable Chinese cause for the English words of an error. failureCause lower-cases the
 * words and searches them for the phrases of an ordered table, where the first hit wins;
 * explainDetail puts that cause before the original words. A new phrase or rule therefore has to
 * be placed with the rules above it in mind.
 */
#include "extract/failure_cause.h"

#include <initializer_list>

namespace trawlet {

namespace {

struct Rule {
    std::initializer_list<std::string_view> words;  // any one of them, in lower case
    const char16_t* cause;
};

// In order: a locked file's words often say "damaged" too, and a missing engine is no fault of the file.
const Rule kRules[] = {
    {{"no pdf engine", "engine library", "cannot load the pdf engine"}, kCauseNoEngine},
    {{"not in pdf format or corrupted"}, u"文件不是PDF格式或已损坏"},
    {{"password", "encrypted", "security scheme", "decrypt"}, kCauseLocked},
    {{".xlsb", "unsupported", "not supported"}, kCauseUnsupported},
    {{"not an excel", "not a biff", "not a zip", "central directory not found", "no workbook", "not in pdf format",
      "holds no document"},
     kCauseWrongType},
    {{"too large"}, kCauseTooLarge},
    {{"damaged", "corrupt", "truncated", "cut off", "too short", "crc", "broken", "outside the file", "syntax error",
      "zlib", "range check", "out of range", "unexpected end", "malformed", "content error", "no such zip entry",
      "not found in the zip", "zip entry not found"},
     kCauseDamaged},
    {{"permission denied", "access denied", "access is denied", "operation not permitted"}, kCauseNoPermission},
    {{"cannot open", "could not be opened", "cannot read", "unreadable"}, kCauseUnreadable},
};

// One character is enough; the range also takes in CJK punctuation and kana.
bool hasChinese(std::u16string_view s) {
    for (char16_t c : s)
        if (c >= 0x2E80 && c <= 0x9FFF) return true;
    return false;
}

}  // namespace

// Returns nullptr for empty words, words already holding Chinese, or no match. "Zip archive is
// truncated" passes the earlier rules and hits "truncated", giving kCauseDamaged.
const char16_t* failureCause(std::u16string_view words) {
    if (words.empty() || hasChinese(words)) return nullptr;
    std::string lower;
    lower.reserve(words.size());
    // Characters beyond ASCII become blanks, which keeps one byte per character and cannot create
    // a false letter.
    for (char16_t c : words) lower += c < 0x80 ? char(c >= 'A' && c <= 'Z' ? c + 32 : c) : ' ';
    for (const Rule& r : kRules)
        for (std::string_view w : r.words)
            if (lower.find(w) != std::string::npos) return r.cause;
    return nullptr;
}

// Words without a known cause come back unchanged, so no detail is lost.
std::u16string explainDetail(std::u16string_view words) {
    const char16_t* cause = failureCause(words);
    if (!cause) return std::u16string(words);
    return std::u16string(cause) + u"（" + std::u16string(words) + u"）";
}

}  // namespace trawlet
