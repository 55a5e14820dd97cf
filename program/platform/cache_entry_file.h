// One text-cache entry, read whole and marked as used on the one open file: a
// repeat search does this for every document, so it takes the fewest system
// calls (no size query, no second look-up of the name to mark it).
#pragma once
#include <string>

namespace platform {

class CacheEntryFile {
public:
    CacheEntryFile() = default;
    ~CacheEntryFile();
    CacheEntryFile(const CacheEntryFile&) = delete;
    CacheEntryFile& operator=(const CacheEntryFile&) = delete;

    bool open(const std::u16string& path);
    // The whole file into buf, which is only ever grown (a buffer kept from one
    // entry to the next is not cleared again); len receives the bytes read.
    bool readAll(std::string& buf, size_t& len);
    // Its last-write time becomes now: the time of last use orders the eviction.
    bool markUsed();

private:
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace platform
