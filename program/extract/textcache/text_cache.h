// The kept text of documents: once a document has been read, its text (or its
// failure) is kept compressed in a private folder, and the next search takes it
// from there while the document is unchanged (same path, size, times and file
// identity). One file per document in a hashed folder tree; see text_cache.cpp.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "extract/failure.h"
#include "extract/textcache/byte_pairs.h"
#include "platform/cache_entry_file.h"
#include "platform/platform.h"

namespace trawlet::textcache {

inline constexpr uint64_t kDefaultLimitBytes = uint64_t(1) << 30;

struct Settings {
    bool enabled = true;
    uint64_t limitBytes = kDefaultLimitBytes;
    std::u16string folder;  // with a trailing separator; empty: the platform's place
};

// The whole process shares one cache. configure() also turns it back on after a
// full disk turned it off.
void configure(const Settings& s);
Settings settings();
// A run begins: a cache turned off by a full disk in the last run is tried again.
void beginRun();

// The kept text or failure of this version of the file; false when there is none
// (or the entry is damaged, or the cache is off).
bool lookup(const std::u16string& path, const platform::FileStamp& stamp, Failure& fail, std::u16string& text);

// The same with the text as it is kept: UTF-8, a surrogate that is not half of a
// pair as its own three-byte sequence (utf::Lone::Keep). A search rules most
// documents out on these bytes, as grep does, and decodes only the others. The
// buffer is kept from one document to the next.
struct KeptText {
    Failure fail;
    bool ruledOut = false;  // the test given to lookup ruled the text out: it was not unpacked
    platform::ByteBuffer buffer;
    size_t size = 0;
    std::string_view utf8() const { return {buffer.data(), size}; }
    std::u16string text() const;
};
// With a test, a text its byte pairs rule out is neither summed nor unpacked.
bool lookup(const std::u16string& path, const platform::FileStamp& stamp, KeptText& out,
            const PairsTest* test = nullptr);
// Keeps the outcome of reading this version of the file (not one changed in the
// last two seconds: see FileStamp::recent). Never fails a search:
// a full disk turns the cache off for the run and leaves a note.
// locked: the reader found the document locked by a password (else the cache looks).
void store(const std::u16string& path, const platform::FileStamp& stamp, const Failure& fail,
           const std::u16string& text, bool locked = false);

// The cache's size on disk in bytes (entries only).
uint64_t currentSize();
// Removes every entry; false when some could not be removed.
bool clear();
// The note left by a full disk, once: empty when there is none or it was taken.
std::u16string takeNote();

inline constexpr const char16_t* kNoteDiskFull = u"文本缓存已关闭：磁盘空间不足，本次搜索不再保存文本。";

}  // namespace trawlet::textcache
