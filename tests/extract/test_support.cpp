/*
 * Gives the reader tests a scratch folder, the corpus files with their manifest, and text
 * conversions. The scratch folder is made at the first scratchDir() call and removed when the
 * process exits, so paths under it hold for the whole run. manifest() finds and loads its table
 * through corpusDir() and readText(), while copyUnderUnencodableName() copies from the corpus into
 * the scratch folder.
 */
#include "test_support.h"

#include "platform/platform.h"
#include "text_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

const std::string& scratchDir() {
    static const std::string dir = [] {
        std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        std::string tmpl = base + "/trawlet-extract-XXXXXX";
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        // The exit handler takes no captures, so it can reach the path only through a static. Made
        // before the handler is registered, the string is destroyed after it has run.
        static const std::string made = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return tmpl + "/";
    }();
    return dir;
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string corpusDir() { return std::string(TRAWLET_CORPUS_DIR) + "/"; }

// A file that cannot be opened gives an empty string, not an error; manifest() then returns no
// rows.
std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<ManifestRow> manifest() {
    std::vector<ManifestRow> rows;
    std::istringstream in(readText(corpusDir() + "MANIFEST.tsv"));
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::vector<std::string> f;
        std::string cell;
        std::istringstream ls(line);
        while (std::getline(ls, cell, '\t')) f.push_back(cell);
        // Cells up to f[8] are read below, so shorter lines, blank ones included, are skipped.
        if (f.size() < 9) continue;
        ManifestRow r;
        r.path = f[0];
        r.kind = f[1];
        for (int i = 5; i <= 7; ++i)
            if (!f[i].empty()) r.phrases.push_back(f[i]);
        r.password = f[8];
        rows.push_back(r);
    }
    return rows;
}

std::string collapse(const std::string& s) { return testfiles::collapseControls(s); }

// Two calls with the same ext give the same path, and the later copy replaces the earlier.
std::string copyUnderUnencodableName(const std::string& corpusFile, const std::string& ext) {
    const std::string dir = scratchDir() + "ᰀᰪ文件𝄞/";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "ᰂᰦ 报告 𝄞" + ext;
    std::filesystem::copy_file(corpusDir() + corpusFile, path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

std::u16string u16(const std::string& s) { return platform::fromUtf8(s); }
std::string u8(const std::u16string& s) { return platform::toUtf8(s); }

}  // namespace testsupport
