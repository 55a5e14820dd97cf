// Runs every corpus document, and damaged copies of it, through GetFileText and
// doc2str, each in a child process bounded in time and memory. Prints one line
// per problem and "N passed, M failed" at the end; exit status 1 on any problem.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "extract/FindText.h"
#include "platform/platform.h"
#include "text_files.h"

#ifdef TRAWLET_LINK_QUILLON
extern "C" void doc2str(quillon_string* result, quillon_path path);
#endif

namespace fs = std::filesystem;
using namespace trawlet;

namespace {

// Compares exactly, so the extension must come in lower case with its dot, as main prepares it.
bool libraryReads(const std::string& ext) {
    for (const char* e : {".doc", ".docx", ".xls", ".xlsx", ".xlsb"})
        if (ext == e) return true;
    return false;
}

// 0 ok, otherwise a description of what went wrong.
std::string runChild(const fs::path& file, size_t size, bool viaLibrary) {
    // A child per document keeps a crash, a hang or exhausted memory away from the driver, which
    // reads the outcome from the wait status.
    pid_t pid = fork();
    if (pid == 0) {
        alarm(60);
        struct rlimit rl;
        // The base is 2 GiB plus sixteen times the input: a 10 MiB document gets 160 MiB more. An
        // allocation beyond that fails, and a std::bad_alloc thrown by GetFileText is caught below
        // and counts as an ordinary error.
        rlim_t limit = rlim_t(2048) * 1024 * 1024 + rlim_t(size) * 16;  // address space: room for the engines
        rl.rlim_cur = rl.rlim_max = limit;
        setrlimit(RLIMIT_AS, &rl);
        std::u16string name = platform::fromNative(file.string());
        try {
            trawlet::Failure fail;
            std::u16string text;
            GetFileText(name, 0, fail, text);
        } catch (const std::exception&) {
            // An error for the caller: the worker reports it as the file's failure.
        }
#ifdef TRAWLET_LINK_QUILLON
        // This call stands outside the try: an exception leaving it would abort the child and be
        // reported as a signal.
        if (viaLibrary) {
            quillon_string r = nullptr;
            doc2str(&r, name.c_str());
            quillon_free_string(r);
        }
#endif
        // _exit skips the flushing of stdio buffers copied from the parent; with a plain exit,
        // pending FAIL lines could be printed twice.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        return sig == SIGALRM ? "hang (over 60 s)" : std::string("signal ") + strsignal(sig);
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return "exit status " + std::to_string(WEXITSTATUS(status));
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !fs::exists(argv[1])) {
        std::printf("corpus not present: nothing to damage\n0 passed, 0 failed, 1 skipped\n");
        return 0;
    }
#ifdef TRAWLET_LINK_QUILLON
    docEntries[0] = &doc2str;
#endif
    const fs::path corpus = argv[1];
    const fs::path work = fs::temp_directory_path() / ("trawlet-damage-" + std::to_string(getpid()));
    fs::create_directories(work);
    // The fixed seed and the sorted file list give the same damage on each run over the same
    // corpus. Adding a document shifts the random draws for those after it.
    std::mt19937 rng(12345);
    int passed = 0, failed = 0;
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && e.path().string().find("/reference/") == std::string::npos &&
            e.path().filename() != "MANIFEST.tsv" && e.path().filename() != "README.md")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& original : files) {
        const std::string bytes = testfiles::readAll(original);
        const std::string ext = [&] {
            std::string x = original.extension().string();
            for (auto& c : x) c = char(std::tolower(static_cast<unsigned char>(c)));
            return x;
        }();
        const bool lib = libraryReads(ext);
        // The original itself, read in place: it must come out unchanged.
        struct stat before {
        }, after{};
        // Bytes and modification time are both compared, to the nanosecond, so rewriting the
        // document with identical content is noticed too.
        stat(original.c_str(), &before);
        std::string problem = runChild(original, bytes.size(), lib);
        stat(original.c_str(), &after);
        if (problem.empty() &&
            (testfiles::readAll(original) != bytes || before.st_mtim.tv_sec != after.st_mtim.tv_sec ||
             before.st_mtim.tv_nsec != after.st_mtim.tv_nsec))
            problem = "the document was changed by reading it";
        if (!problem.empty()) {
            std::printf("FAIL %s: %s\n", original.c_str(), problem.c_str());
            ++failed;
        } else ++passed;

        std::vector<std::pair<std::string, std::string>> variants;
        const size_t n = bytes.size();
        // Cuts longer than the document are left out. For 100 bytes the lengths are 0, 1, 4, 50
        // and 99; an empty document gives length 0 three times.
        for (size_t cut : {size_t(0), size_t(1), size_t(4), size_t(512), n / 2, n ? n - 1 : 0})
            if (cut <= n) variants.push_back({"cut at " + std::to_string(cut), bytes.substr(0, cut)});
        for (int k = 0; k < 4 && n > 0; ++k) {
            std::string b = bytes;
            size_t at = rng() % n;
            b[at] = char(rng());
            variants.push_back({"byte " + std::to_string(at), b});
        }
        for (int k = 0; k < 3 && n > 64; ++k) {
            std::string b = bytes;
            // For n = 100 the start is 0 to 35, so the 64 bytes end at index 98 at the latest and
            // stay inside the string. The first burst is solid 0xFF, the other two are random.
            size_t at = rng() % (n - 64);
            for (size_t j = 0; j < 64; ++j) b[at + j] = char(k == 0 ? 0xFF : rng());
            variants.push_back({"burst at " + std::to_string(at), b});
        }
        for (const auto& [what, data] : variants) {
            fs::path copy = work / ("damaged" + ext);
            // The temporary stream closes at the end of this statement, so the data is written out
            // before the child opens the copy. The same path is reused for each variant with that
            // extension.
            std::ofstream(copy, std::ios::binary | std::ios::trunc) << data;
            std::string p = runChild(copy, data.size(), lib);
            if (!p.empty()) {
                // The failure count, taken before it is raised, becomes part of the kept file's
                // name, so two bad variants of one document do not overwrite each other.
                std::printf("FAIL %s (%s): %s\n", original.c_str(), what.c_str(), p.c_str());
                // Keep the input that broke it, for the reader's own tests.
                fs::copy_file(copy,
                              work / ("crash-" + original.filename().string() + "-" + std::to_string(failed) + ext),
                              fs::copy_options::overwrite_existing);
                ++failed;
            } else {
                ++passed;
            }
        }
    }
    if (failed == 0) fs::remove_all(work);
    else std::printf("inputs that failed are kept in %s\n", work.c_str());
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed ? 1 : 0;
}
