// libFuzzer: the program's DOCX reader. The first byte picks the layer:
//   0 the bytes as a whole ".docx" file (zip reader, then the text scan),
//   1 the bytes as word/document.xml of a stored package,
//   2 the same, deflated,
//   3 the bytes (UTF-8) straight into the text scan and reference decoding.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "fuzz_temp_file.h"
#include "extract/docx/get_docx_text.h"
#include "platform/platform.h"
#include "zip_writer.h"

namespace {

void readAsFile(const std::string& bytes) {
    fuzzfile::readAsFileChecked("docx", ".docx", bytes, [](const std::u16string& path, auto& text, auto& failure) {
        trawlet::DocxToText(path, text, failure);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: readAsFile(rest); break;
        case 1: readAsFile(testzip::build({{"word/document.xml", rest}})); break;
        case 2: readAsFile(testzip::build({{"word/document.xml", rest, true}})); break;
        default: try { trawlet::decodeEntities(trawlet::extractRuns(rest));
            } catch (const std::out_of_range&) {  // "&" at the very end, by contract
            }
            break;
    }
    return 0;
}
