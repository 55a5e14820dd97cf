// A test process that runs searches takes a runtime folder of its own, removed
// at exit, so what it checks in the private temporary folder is its own and it
// leaves nothing in the user's.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace testutil {

inline bool useOwnRuntimeFolder(const char* prefix) {
    std::string templ = std::string("/tmp/") + prefix + "-XXXXXX";
    if (!mkdtemp(templ.data())) return false;
    setenv("XDG_RUNTIME_DIR", templ.c_str(), 1);
    static std::string path;
    path = templ;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    });
    return true;
}

}  // namespace testutil
