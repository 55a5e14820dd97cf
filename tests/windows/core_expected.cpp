// Linux side of the Wine comparison of the search core: writes the one-unit
// upper-case table of the Linux build (ICU) for the Windows test to compare.
//   core_expected <output folder>
// Output: upper.bin, 65536 UTF-16LE units, unit c holding upcaseChar(c).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "main/text/text_util.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: core_expected <output>\n");
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    std::string table;
    for (uint32_t c = 0; c < 65536; ++c) {
        char16_t u = trawlet::upcaseChar(char16_t(c));
        table += char(u & 0xFF);
        table += char(u >> 8);
    }
    std::ofstream f(std::filesystem::path(argv[1]) / "upper.bin", std::ios::binary | std::ios::trunc);
    f.write(table.data(), std::streamsize(table.size()));
    return f ? 0 : 1;
}
