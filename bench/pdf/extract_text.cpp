// Prints the text the program's readers get from each file (".pdf" through the
// PDF engine, ".docx" through the DOCX reader), failures to stderr. One process
// per call, like the command-line tools it is compared with.
#include "platform/platform.h"
#include "extract/readers.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::u16string path = platform::fromNative(argv[i]), text;
        trawlet::Failure fail;
        std::string lower = argv[i];
        for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (lower.size() >= 5 && lower.compare(lower.size() - 5, 5, ".docx") == 0)
            trawlet::GetDocxText(path, fail, text);
        else trawlet::GetPdfText(path, fail, text);
        std::string out = platform::toUtf8(text);
        std::fwrite(out.data(), 1, out.size(), stdout);
        if (!fail.empty()) std::fprintf(stderr, "%s\n", platform::toUtf8(fail.text()).c_str());
    }
    return 0;
}
