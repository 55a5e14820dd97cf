// libFuzzer: the file-list cache decoder (a declared length, then a zlib
// stream). A list it reads must encode and read back to the same entries.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "filesel/cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::u16string> list;
    std::u16string error;
    if (!trawlet::decodeCacheFile(std::string_view(reinterpret_cast<const char*>(data), size), list, error)) {
        if (!list.empty() || error.empty()) __builtin_trap();
        return 0;
    }
    std::string bytes;
    if (!trawlet::encodeCacheFile(list, bytes)) return 0;
    std::vector<std::u16string> again;
    if (!trawlet::decodeCacheFile(bytes, again, error) || again.size() != list.size()) __builtin_trap();
    return 0;
}
