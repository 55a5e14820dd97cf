// libFuzzer: plain-text decoding (byte-order marks, unmarked UTF-16, strict
// UTF-8, legacy code pages) and the line-end normalisation. The first byte
// picks the legacy code page.
#include <cstdint>
#include <string>

#include "extract/FindText.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const int pages[] = {936, 950, 932, 949, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 874};
    const int page = pages[data[0] % (sizeof pages / sizeof pages[0])];
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::u16string text = trawlet::decodePlainText(bytes, page);
    std::u16string lines = trawlet::normaliseLineEnds(text);
    // Every lone CR or LF becomes CR LF.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == u'\n' && (i == 0 || lines[i - 1] != u'\r')) __builtin_trap();
        if (lines[i] == u'\r' && (i + 1 == lines.size() || lines[i + 1] != u'\n')) __builtin_trap();
    }
    // Well-formed UTF-8 survives the trip through UTF-16 unchanged.
    if (trawlet::isStrictUtf8(bytes.data(), bytes.size()) && platform::toUtf8(platform::fromUtf8(bytes)) != bytes)
        __builtin_trap();
    return 0;
}
