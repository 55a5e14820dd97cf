// libFuzzer target: the compound-file reader and the legacy Word reader on
// arbitrary bytes. Only the readers' own failures are expected; anything else
// (a crash, a sanitizer report, another exception) is a finding.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shared/cfb/cfb.h"
#include "u_WordToTxt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    {
        cfb::CompoundFile f;
        if (f.openMemory(bytes)) {
            std::string out;
            for (const auto& e : f.rootEntries()) {
                if (e.isStorage) {
                    for (const auto& c : f.entries({e.name})) f.readStream({e.name, c.name}, out);
                } else {
                    f.readRootStream(e.name, out);
                }
            }
        }
    }
    TWordDocDocument doc(u"fuzz.doc");
    try {
        doc.loadBytes(std::move(bytes));
        (void)doc.mainText.text();
    } catch (const EOfficeError&) {}
    return 0;
}
