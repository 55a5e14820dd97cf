// libFuzzer: the zip container reader on arbitrary bytes.
#include <cstdint>
#include <string>

#include "shared/zip/zip.h"

// Opens the bytes as an archive under the library rules and reads each entry, going on to the next
// when one throws zip::Error; other exceptions escape to the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const zip::Archive archive =
            zip::Archive::overBytes(std::string_view(reinterpret_cast<const char*>(data), size), zip::Rules::library());
        for (size_t i = 0; i < archive.count(); ++i) {
            try {
                archive.read(int(i));
            } catch (const zip::Error&) {}
        }
    } catch (const zip::Error&) {}
    return 0;
}
