#include "prefilter.h"

#include <cstring>
#include <string_view>

#include "platform.h"
#include "text_util.h"

namespace trawlet {

namespace {
bool containsBytes(const std::string& hay, const std::string& needle) {
#ifdef __GLIBC__
    return memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
#else
    return std::string_view(hay).find(needle) != std::string_view::npos;
#endif
}

void lowerAscii(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

bool isAscii(char16_t c) { return c < 0x80; }
}  // namespace

PlainTermPrefilter::PlainTermPrefilter(const std::vector<std::u16string>& terms, int legacyCodePage, bool caseSensitive)
    : foldAscii_(!caseSensitive) {
    for (const auto& t : terms) {
        if (t.empty()) continue;  // never matches
        // Line ends are rewritten by decoding and U+FFFD can come from any bad
        // byte: such terms cannot be judged on raw bytes.
        if (t.find_first_of(u"\r\n\uFFFD") != std::u16string::npos) return;
        for (char16_t c : t)
            if (c >= 0xD800 && c <= 0xDFFF) return;
        std::u16string form = t;
        if (!caseSensitive) {
            // Ignoring case, a text unit matches a term unit when both upper-case alike.
            // The bytes can be compared with ASCII letters folded; a term unit that other
            // units also upper-case to must be ASCII (the file is then looked at for those
            // others, such as U+017F for "s") or the term cannot be judged (é / É).
            for (char16_t& c : form) {
                const char16_t up = upcaseChar(c);
                char16_t asciiMember = 0;
                std::vector<char16_t> others;  // every non-ASCII unit upper-casing like c
                for (uint32_t u = 0; u < 0x10000; ++u) {
                    if (u >= 0xD800 && u <= 0xDFFF) continue;
                    if (upcaseChar(char16_t(u)) != up) continue;
                    if (isAscii(char16_t(u))) asciiMember = char16_t(u);
                    else others.push_back(char16_t(u));
                }
                if (!asciiMember) {
                    if (others.size() != 1) return;  // c alone is what the bytes must hold
                    continue;
                }
                c = asciiMember;
                for (char16_t o : others) {
                    std::u16string one(1, o);
                    triggers_.push_back(platform::toUtf8(one));
                    std::string legacy;
                    if (platform::encodeCodePage(one, legacyCodePage, legacy) && !legacy.empty()) triggers_.push_back(std::move(legacy));
                }
            }
        }
        needles_.push_back(platform::toUtf8(form));
        std::string legacy;
        // A term the code page cannot encode cannot come out of decoding with it.
        if (platform::encodeCodePage(form, legacyCodePage, legacy) && !legacy.empty() && legacy != needles_.back())
            needles_.push_back(std::move(legacy));
    }
    if (foldAscii_) {
        for (auto& n : needles_) lowerAscii(n);
        for (auto& n : triggers_) lowerAscii(n);
    }
    usable_ = true;
}

bool PlainTermPrefilter::cannotMatch(const std::u16string& fileName) const {
    if (!usable_) return false;
    std::string b;
    if (!platform::readWholeFile(fileName, b)) return false;
    // Marked or UTF-16 texts, and texts that could decode to nothing, take the normal path.
    if (b.size() <= 3) return false;
    auto u0 = static_cast<unsigned char>(b[0]), u1 = static_cast<unsigned char>(b[1]);
    if ((u0 == 0xEF && u1 == 0xBB) || (u0 == 0xFE && u1 == 0xFF) || (u0 == 0xFF && u1 == 0xFE)) return false;
    if (std::memchr(b.data(), 0, b.size())) return false;
    // Folding letters byte by byte (trail bytes of legacy pairs too, in the needles
    // alike) keeps every real occurrence findable.
    if (foldAscii_) lowerAscii(b);
    for (const auto& n : triggers_)
        if (containsBytes(b, n)) return false;
    for (const auto& n : needles_)
        if (containsBytes(b, n)) return false;
    return true;
}

bool isPlainTextPath(const std::u16string& fileName) {
    size_t dot = fileName.rfind(u'.');
    size_t sep = fileName.rfind(platform::kPathSep);
    if (dot == std::u16string::npos || (sep != std::u16string::npos && dot < sep)) return true;
    std::u16string ext = upcaseText(std::u16string_view(fileName).substr(dot));
    for (const char16_t* other : {u".DOC", u".DOCX", u".WPS", u".XLS", u".XLSX", u".PDF"})
        if (ext == other) return false;
    return true;
}

}  // namespace trawlet
