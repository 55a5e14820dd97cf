// Linux side of the Wine comparison: writes the Linux library's text of every
// corpus document the library reads, for the Windows test to compare with.
//   quillon_expected <corpus folder> <output folder>
// Output: list.txt ("relative path" TAB "file name" per line) and one file of
// raw UTF-16LE units per document (empty for the empty result); docx_list.txt
// and files likewise for the program's own DOCX reader, with a third column
// "1" when it reported a failure.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "shared/doc2str.h"
#include "extract/readers.h"
#include "shared/utf_convert.h"

extern "C" void doc2str(quillon_string* result, quillon_path path);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: quillon_expected <corpus> <output>\n");
        return 2;
    }
    fs::path corpus = argv[1], out = argv[2];
    fs::create_directories(out);
    std::vector<std::string> rels;
    for (const char* kind : {"doc", "docx", "xls", "xlsx", "xlsb", "broken"}) {
        if (!fs::is_directory(corpus / kind)) continue;
        for (const auto& e : fs::directory_iterator(corpus / kind))
            if (e.is_regular_file()) rels.push_back(std::string(kind) + "/" + e.path().filename().string());
    }
    std::sort(rels.begin(), rels.end());
    std::ofstream list(out / "list.txt", std::ios::binary);
    for (const auto& rel : rels) {
        std::string name = rel;
        std::replace(name.begin(), name.end(), '/', '_');
        name += ".u16";
        std::u16string path = utf::fromUtf8((corpus / rel).string());
        quillon_string s = nullptr;
        doc2str(&s, path.c_str());
        std::ofstream f(out / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(s), std::streamsize(quillon_string_units(s)) * 2);
        quillon_free_string(s);
        list << rel << '\t' << name << '\n';
    }
    std::ofstream docxList(out / "docx_list.txt", std::ios::binary);
    for (const auto& rel : rels) {
        if (rel.rfind("docx/", 0) != 0) continue;
        std::string name = rel;
        std::replace(name.begin(), name.end(), '/', '_');
        name += ".reader.u16";
        trawlet::Failure fail;
        std::u16string text;
        trawlet::GetDocxText(utf::fromUtf8((corpus / rel).string()), fail, text);
        std::ofstream f(out / name, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size()) * 2);
        docxList << rel << '\t' << name << '\t' << (fail.empty() ? "0" : "1") << '\n';
    }
    std::printf("%zu documents\n", rels.size());
    return rels.empty() ? 1 : 0;
}
