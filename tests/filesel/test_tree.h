// A temporary folder tree for the cache tests.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/platform.h"

namespace cachetest {

namespace fs = std::filesystem;

// Owns one uniquely named folder under the system's temporary directory; the process id and a
// random number keep parallel runs apart.
struct Tree {
    fs::path root;
    Tree() {
        std::random_device rd;
        root = fs::temp_directory_path() / ("trawlet-cache-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        fs::create_directories(root);
    }
    ~Tree() {
        std::error_code ec;
        // The error code overload reports failure without throwing, which a destructor must not
        // do.
        fs::remove_all(root, ec);
    }
    // A copy would delete the same folder when it went away.
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    void file(const std::string& rel, size_t size = 1) const {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << std::string(size, 'x');
    }
    // Unlike file(), makes no parent folders, so they must exist already.
    void bytes(const std::string& rel, const std::string& content) const {
        std::ofstream(root / rel, std::ios::binary) << content;
    }
    // With a trailing separator when rel is empty, as a volume root.
    std::u16string u(const std::string& rel = "") const {
        return platform::fromNative(rel.empty() ? root.string() + "/" : (root / rel).string());
    }
};

}  // namespace cachetest
