// Prints doc2str's text of each file given, in UTF-8, loading the quillon
// library beside this program the way the search workers do.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "doc2str.h"

namespace {

std::u16string fromUtf8(const std::string& s) {
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        uint32_t cp = c;
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (n > 1) cp = c & (0xFF >> (n + 1));
        for (size_t k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            out += char16_t(cp);
        }
    }
    return out;
}

void putUtf8(const char16_t* s, uint32_t n) {
    // Written in blocks: one string of the whole text cost more than reading
    // the document.
    std::string out;
    out.reserve(65536 + 4);
    for (uint32_t i = 0; i < n; ++i) {
        if (out.size() >= 65536) {
            fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < n) cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (cp < 0x80) out += char(cp);
        else if (cp < 0x800) out += {char(0xC0 | (cp >> 6)), char(0x80 | (cp & 0x3F))};
        else if (cp < 0x10000)
            out += {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F))};
        else
            out += {char(0xF0 | (cp >> 18)), char(0x80 | ((cp >> 12) & 0x3F)), char(0x80 | ((cp >> 6) & 0x3F)),
                    char(0x80 | (cp & 0x3F))};
    }
    fwrite(out.data(), 1, out.size(), stdout);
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
        std::u16string path = fromUtf8(argv[i]);
        quillon_string text = nullptr;
        fn(&text, reinterpret_cast<quillon_path>(path.c_str()));
        if (!text) ++failed;
        putUtf8(reinterpret_cast<const char16_t*>(text), quillon_string_units(text));
        quillon_free_string(text);
    }
    dlclose(lib);
    return failed ? 1 : 0;
}
