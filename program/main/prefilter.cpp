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
}  // namespace

PlainTermPrefilter::PlainTermPrefilter(const std::vector<std::u16string>& terms, int legacyCodePage) {
    for (const auto& t : terms) {
        if (t.empty()) continue;  // never matches
        // Line ends are rewritten by decoding and U+FFFD can come from any bad
        // byte: such terms cannot be judged on raw bytes.
        if (t.find_first_of(u"\r\n\uFFFD") != std::u16string::npos) return;
        for (char16_t c : t)
            if (c >= 0xD800 && c <= 0xDFFF) return;
        needles_.push_back(platform::toUtf8(t));
        std::string legacy;
        // A term the code page cannot encode cannot come out of decoding with it.
        if (platform::encodeCodePage(t, legacyCodePage, legacy) && !legacy.empty() && legacy != needles_.back())
            needles_.push_back(std::move(legacy));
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
