// libFuzzer: the program's DOCX reader. The first byte picks the layer:
//   0 the bytes as a whole ".docx" file (zip reader, then the text scan),
//   1 the bytes as word/document.xml of a stored package,
//   2 the same, deflated,
//   3 the bytes (UTF-8) straight into the text scan and reference decoding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "get_docx_text.h"
#include "platform.h"
#include "zip_builder.h"

namespace {

const std::string& tempPath() {
    static const std::string path = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/trawlet-docx-fuzz-" + std::to_string(getpid()) + ".docx";
    }();
    return path;
}

void readAsFile(const std::string& bytes) {
    FILE* f = std::fopen(tempPath().c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    std::u16string text, failText;
    trawlet::DocxToText(platform::fromUtf8(tempPath()), text, failText);
    // Exactly one of a text and a failure text.
    if (text.empty() == failText.empty()) __builtin_trap();
    std::remove(tempPath().c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0: readAsFile(rest); break;
    case 1: readAsFile(testzip::build({{"word/document.xml", rest}})); break;
    case 2: readAsFile(testzip::build({{"word/document.xml", rest, true}})); break;
    default:
        try {
            trawlet::decodeEntities(trawlet::extractRuns(platform::fromUtf8(rest)));
        } catch (const std::out_of_range&) {  // "&" at the very end, by contract
        }
        break;
    }
    return 0;
}
