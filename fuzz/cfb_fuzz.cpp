// libFuzzer: the compound-file reader on arbitrary bytes, every storage and
// stream walked. Only the reader's own false results are expected.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/cfb/cfb.h"

namespace {

void walk(const cfb::CompoundFile& f, std::vector<std::u16string>& path, int depth) {
    if (depth > 8) return;
    std::string out;
    const auto list = path.empty() ? f.rootEntries() : f.entries(path);
    for (const auto& e : list) {
        path.push_back(e.name);
        if (e.isStorage) {
            walk(f, path, depth + 1);
        } else {
            f.readStream(path, out);
        }
        path.pop_back();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    cfb::CompoundFile f;
    if (f.openMemory(std::move(bytes))) {
        std::vector<std::u16string> path;
        walk(f, path, 0);
        f.hasRootStream(u"WordDocument");
        f.hasRootStream(u"Workbook");
    }
    return 0;
}
