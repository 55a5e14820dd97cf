// dump_texts FROM TO: every document below FROM, read as a search reads it (the
// text cache off), written below TO as FILE.txt in UTF-8.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "extract/FindText.h"
#include "extract/textcache/text_cache.h"
#include "platform/platform.h"

#ifdef TRAWLET_LINK_QUILLON
extern "C" void doc2str(quillon_string* result, quillon_path path);
#endif

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dump_texts FROM TO\n");
        return 2;
    }
#ifdef TRAWLET_LINK_QUILLON
    trawlet::docEntries[0] = &doc2str;
#endif
    trawlet::textcache::Settings off;
    off.enabled = false;
    trawlet::textcache::configure(off);
    const fs::path from = argv[1], to = argv[2];
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        if (!e.is_regular_file()) continue;
        trawlet::Failure fail;
        std::u16string text;
        trawlet::GetFileText(platform::fromNative(e.path().string()), 0, fail, text);
        fs::path out = to / fs::relative(e.path(), from);
        fs::create_directories(out.parent_path());
        std::ofstream(out.string() + ".txt", std::ios::binary) << platform::toUtf8(text);
        ++n;
    }
    std::printf("%d texts in %s\n", n, argv[2]);
    return 0;
}
