// The library copies of a run have fixed names in the private temporary folder,
// and test processes run searches at the same time: a test process that runs
// searches takes a runtime folder of its own, removed at exit.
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
