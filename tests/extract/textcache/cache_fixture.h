// A private cache folder per test, and documents the fake library reads.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "extract/FindText.h"
#include "extract/textcache/text_cache.h"
#include "temp_dir.h"

namespace cachetest {

namespace fs = std::filesystem;

struct Outcome {
    trawlet::Failure fail;
    std::u16string text;
    bool operator==(const Outcome&) const = default;
};

inline Outcome readThroughProgram(const std::u16string& path) {
    Outcome o;
    trawlet::GetFileText(path, 0, o.fail, o.text);
    return o;
}

inline std::vector<fs::path> entryFiles(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    if (!fs::exists(root, ec)) return out;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_regular_file()) out.push_back(e.path());
    return out;
}

// Files just written are not kept (a rewrite within the clock's step would go
// unseen): a test waits until they have settled, as a user's documents have.
inline void waitUntilSettled() { std::this_thread::sleep_for(std::chrono::milliseconds(2200)); }

inline void useCacheAt(const fs::path& folder, uint64_t limit = trawlet::textcache::kDefaultLimitBytes,
                       bool enabled = true) {
    trawlet::textcache::Settings s;
    s.enabled = enabled;
    s.limitBytes = limit;
    s.folder = platform::fromNative(folder.string() + "/");
    trawlet::textcache::configure(s);
}

}  // namespace cachetest
