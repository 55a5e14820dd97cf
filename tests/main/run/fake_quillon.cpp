// Test double of the library: "doc" files give their path back as text, a
// path containing "empty" gives the empty result.
#include <string>

#include "shared/doc2str.h"

extern "C" __attribute__((visibility("default"))) void doc2str(quillon_string* result, quillon_path path) {
    std::u16string p(path);
    std::u16string text = p.find(u"empty") != std::u16string::npos ? u"" : u"fake text of " + p + u"\r\n";
    quillon_free_string(*result);
    *result = text.empty() ? nullptr : quillon_alloc_string(text.data(), uint32_t(text.size()));
}
