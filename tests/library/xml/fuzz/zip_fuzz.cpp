// libFuzzer: the zip container reader on arbitrary bytes.
#include <cstdint>
#include <string>

#include "u_ZipFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quillon::TZipArchive zip;
    try {
        zip.Load(std::string(reinterpret_cast<const char*>(data), size));
        for (size_t i = 0; i < zip.Count(); ++i) {
            try {
                zip.Content(int(i));
            } catch (const quillon::EZipFileError&) {
            }
        }
    } catch (const quillon::EZipFileError&) {
    }
    return 0;
}
