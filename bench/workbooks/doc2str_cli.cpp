// Prints doc2str's text of each file given, in UTF-8, loading the quillon
// library beside this program the way the search workers do.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "shared/doc2str.h"
#include "shared/utf_convert.h"

namespace {

void putUtf8(const char16_t* s, uint32_t n) {
    // Written in blocks: one string of the whole text cost more than reading
    // the document. A block never ends between the halves of a pair.
    const uint32_t block = 65536;
    for (uint32_t i = 0; i < n;) {
        uint32_t end = n - i > block ? i + block : n;
        if (end < n && s[end - 1] >= 0xD800 && s[end - 1] < 0xDC00) --end;
        const std::string out = utf::toUtf8(std::u16string_view(s + i, end - i), utf::Lone::Keep);
        fwrite(out.data(), 1, out.size(), stdout);
        i = end;
    }
}

}  // namespace

int main(int argc, char** argv) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 2;
    std::string dir(self, size_t(n));
    dir = dir.substr(0, dir.rfind('/') + 1);
    void* lib = dlopen((dir + "libquillon.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto fn = reinterpret_cast<doc2str_fn>(dlsym(lib, "doc2str"));
    if (!fn) return 2;
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::u16string path = utf::fromUtf8(argv[i]);
        quillon_string text = nullptr;
        fn(&text, reinterpret_cast<quillon_path>(path.c_str()));
        if (!text) ++failed;
        putUtf8(reinterpret_cast<const char16_t*>(text), quillon_string_units(text));
        quillon_free_string(text);
    }
    dlclose(lib);
    return failed ? 1 : 0;
}
