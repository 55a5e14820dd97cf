// libFuzzer: the result list file parser. What it reads must write back and
// read again to the same flag and rows.
#include <cstdint>
#include <string_view>

#include "results/list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    trawlet::ListFileData d;
    try {
        d = trawlet::parseListFile(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const trawlet::ListFileError&) {
        return 0;
    }
    trawlet::ListFileData again = trawlet::parseListFile(trawlet::formatListFile(d));
    if (again.useRegex != d.useRegex || again.rows.size() != d.rows.size()) __builtin_trap();
    return 0;
}
