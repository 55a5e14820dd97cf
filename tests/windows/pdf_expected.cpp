// Linux side of the Wine comparison for PDF files: writes the Linux reader's
// text (through the engine adapter over Debian's MuPDF) of every corpus PDF,
// for the Windows reader and its adapter to match.
//   pdf_expected <corpus folder> <output folder>
// Output: pdf_list.txt ("relative path" TAB "file name" TAB "reason|detail" of
// the failure, empty when read) and one file of raw UTF-16LE units per PDF;
// last a missing file and a folder.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "extract/pdf/pdfium.h"
#include "extract/readers.h"
#include "shared/utf_convert.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: pdf_expected <corpus> <output>\n");
        return 2;
    }
    fs::path corpus = argv[1], out = argv[2];
    fs::create_directories(out);
    std::vector<std::string> rels;
    for (const char* kind : {"pdf", "broken"}) {
        if (!fs::is_directory(corpus / kind)) continue;
        for (const auto& e : fs::directory_iterator(corpus / kind))
            if (e.is_regular_file() && e.path().extension() == ".pdf")
                rels.push_back(std::string(kind) + "/" + e.path().filename().string());
    }
    std::sort(rels.begin(), rels.end());
    // A file that is not there and a folder: the engine cannot open either.
    rels.push_back("pdf/no-such-file.pdf");
    rels.push_back("pdf");
    std::ofstream list(out / "pdf_list.txt", std::ios::binary);
    int failed = 0;
    for (const auto& rel : rels) {
        std::string name = rel;
        std::replace(name.begin(), name.end(), '/', '_');
        name += ".u16";
        trawlet::Failure fail;
        std::u16string text;
        trawlet::GetPdfText(utf::fromUtf8((corpus / rel).string()), fail, text);
        std::ofstream f(out / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()) * 2);
        std::string why = fail.empty() ? "" : utf::toUtf8(fail.reason + u"|" + fail.detail);
        list << rel << '\t' << name << '\t' << why << '\n';
        failed += fail.empty() ? 0 : 1;
    }
    // The engine must have been there: without it every file fails alike on both sides.
    if (!trawlet::pdfEngineLoaded()) {
        std::fprintf(stderr, "pdf_expected: no PDF engine was loaded\n");
        return 1;
    }
    std::printf("%zu PDF files, %d failed\n", rels.size(), failed);
    return rels.empty() ? 1 : 0;
}
