// One text-cache entry, read and marked as used on the one open file: a
// repeat search does this for every document, so it takes the fewest system
// calls (no size query, no second look-up of the name to mark it).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/no_copy.h"

namespace platform {

// Bytes kept from one entry to the next, grown without clearing: only what is
// read or unpacked into them is ever touched (each first touch of a page costs
// a fault, and a search holds one buffer per worker).
class ByteBuffer {
public:
    char* data() { return p_.get(); }
    const char* data() const { return p_.get(); }
    size_t capacity() const { return cap_; }
    // At least n bytes; the first `keep` bytes stay as they were. A generous
    // first size costs nothing until it is written, while each growth would
    // copy and touch the bytes again.
    void reserve(size_t n, size_t keep = 0) {
        if (n <= cap_) return;
        constexpr size_t kFirst = size_t(1) << 20;
        const size_t cap = std::max({n, 2 * cap_, kFirst});
        std::unique_ptr<char[]> q(new char[cap]);
        if (keep) std::memcpy(q.get(), p_.get(), keep);
        p_ = std::move(q);
        cap_ = cap;
    }
    void release() {
        p_.reset();
        cap_ = 0;
    }

private:
    std::unique_ptr<char[]> p_;
    size_t cap_ = 0;
};

// The cache's folder held open: its entries are opened relative to it, so the
// walk down to the folder, done for every document of a repeat search, is done
// once (Windows keeps the path).
class EntryFolder : NoCopy {
public:
    ~EntryFolder();
    bool open(const std::u16string& folder);  // with a trailing separator
    // Still the folder of that name (not one removed and made again since).
    bool stillAt(const std::u16string& folder) const;

private:
    friend class CacheEntryFile;
#ifdef _WIN32
    std::u16string path_;
#else
    int fd_ = -1;
#endif
};

class CacheEntryFile : NoCopy {
public:
    ~CacheEntryFile();

    // name: relative to the folder, as "ab/cdef.txc".
    bool open(const EntryFolder& folder, const std::u16string& name);
    // Reads on after the first len bytes of buf until it holds upTo bytes or the
    // file ends; len counts the bytes held.
    bool readUpTo(ByteBuffer& buf, size_t& len, size_t upTo);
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
