// The store: one file per document, named by a hash of its path, in 256
// folders. A file is written under a temporary name and renamed into place, so
// readers (other threads, other processes) see a whole entry or none; a
// checksum over the whole entry catches damage (a crash mid-write on a file
// system without ordered writes, a bad sector, a stray edit). The file's own
// last-write time records its last use, which orders the eviction.
//
// Entry: header, the text's byte pairs (byte_pairs.h), the document's path
// (UTF-8), the failure's reason, detail and path (UTF-16), the compressed text
// as UTF-8 (lone surrogates as their own three-byte sequences, so any text
// survives the round trip). UTF-8 is what a search looks at first: most
// documents are ruled out on their byte pairs without unpacking, or on these
// bytes without decoding them. One checksum covers everything before the
// compressed text, another the text, so a text ruled out is never summed.
// Entries of an earlier layout are misses and are written again.
#include "extract/textcache/text_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <zlib.h>
#ifdef TRAWLET_HAVE_LZ4
#include <lz4.h>
#endif

#include "extract/textcache/byte_pairs.h"
#include "extract/textcache/checksum.h"
#include "extract/textcache/encrypted.h"
#include "platform/cache_entry_file.h"
#include "shared/utf_convert.h"

namespace trawlet::textcache {

namespace {

// 5: the readers' texts changed (PDF spaces the engine adds beside the page's
// own dropped, failure details that say the cause), so texts kept by version 4
// would answer differently from a fresh read; 4: byte pairs (3 had one CRC-32C
// over all, 2 zlib's CRC-32). An entry of another version is not read.
constexpr char kMagic[8] = {'T', 'r', 'w', 'T', 'x', 't', '5', '\n'};
constexpr uint32_t kCodecZlib = 3, kCodecLz4 = 4;  // the text as UTF-8
#ifdef TRAWLET_HAVE_LZ4
constexpr uint32_t kCodec = kCodecLz4;
#else
constexpr uint32_t kCodec = kCodecZlib;
#endif
constexpr char16_t kEntrySuffix[] = u".txc";
constexpr char16_t kTempSuffix[] = u".tmp";

// Header fields, little-endian, in this order.
struct Header {
    uint32_t codec = 0;
    uint32_t byteOrder = 0xFEFF;  // the text's UTF-16 units as this machine stores them
    int64_t size = 0, modified = 0, changed = 0;
    uint64_t volume = 0, fileId = 0;
    uint32_t pathBytes = 0, reasonUnits = 0, detailUnits = 0, failPathUnits = 0;
    uint64_t textUnits = 0, packedBytes = 0;  // textUnits: the UTF-8 text's bytes
    uint32_t crc = 0;                         // of all before the packed text, this field left out
    uint32_t pairBytes = 0, textCrc = 0;
};
constexpr size_t kCrcAt = 8 + 4 + 4 + 8 * 3 + 8 * 2 + 4 * 4 + 8 + 8;
constexpr size_t kHeaderBytes = kCrcAt + 4 + 4 + 4;

template <class T>
void put(std::string& b, T v) {
    for (size_t i = 0; i < sizeof(T); ++i) b += char(uint64_t(v) >> (8 * i) & 0xFF);
}
template <class T>
T get(const unsigned char*& p) {
    uint64_t v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= uint64_t(p[i]) << (8 * i);
    p += sizeof(T);
    return T(v);
}

void writeHeader(std::string& b, const Header& h) {
    b.append(kMagic, 8);
    put(b, h.codec);
    put(b, h.byteOrder);
    put(b, h.size);
    put(b, h.modified);
    put(b, h.changed);
    put(b, h.volume);
    put(b, h.fileId);
    put(b, h.pathBytes);
    put(b, h.reasonUnits);
    put(b, h.detailUnits);
    put(b, h.failPathUnits);
    put(b, h.textUnits);
    put(b, h.packedBytes);
    put(b, h.crc);
    put(b, h.pairBytes);
    put(b, h.textCrc);
}

bool readHeader(const char* b, size_t n, Header& h) {
    if (n < kHeaderBytes || std::memcmp(b, kMagic, 8) != 0) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(b) + 8;
    h.codec = get<uint32_t>(p);
    h.byteOrder = get<uint32_t>(p);
    h.size = get<int64_t>(p);
    h.modified = get<int64_t>(p);
    h.changed = get<int64_t>(p);
    h.volume = get<uint64_t>(p);
    h.fileId = get<uint64_t>(p);
    h.pathBytes = get<uint32_t>(p);
    h.reasonUnits = get<uint32_t>(p);
    h.detailUnits = get<uint32_t>(p);
    h.failPathUnits = get<uint32_t>(p);
    h.textUnits = get<uint64_t>(p);
    h.packedBytes = get<uint64_t>(p);
    h.crc = get<uint32_t>(p);
    h.pairBytes = get<uint32_t>(p);
    h.textCrc = get<uint32_t>(p);
    return true;
}

// The head's checksum: everything before the packed text, its own field left out.
uint32_t headCrc(const char* b, size_t headBytes) {
    return crc32c(crc32c(0, b, kCrcAt), b + kCrcAt + 4, headBytes - kCrcAt - 4);
}

bool pack(std::string_view text, std::string& out) {
    const char* src = text.data();
    size_t n = text.size();
    if (kCodec == kCodecLz4) {
#ifdef TRAWLET_HAVE_LZ4
        if (n > size_t(LZ4_MAX_INPUT_SIZE)) return false;
        out.resize(size_t(LZ4_compressBound(int(n))));
        int got = LZ4_compress_default(src, out.data(), int(n), int(out.size()));
        if (got <= 0) return false;
        out.resize(size_t(got));
        return true;
#endif
    }
    uLongf bound = compressBound(uLong(n));
    out.resize(bound);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &bound, reinterpret_cast<const Bytef*>(src), uLong(n), 1) !=
        Z_OK)
        return false;
    out.resize(bound);
    return true;
}

bool unpack(uint32_t codec, const char* packed, size_t packedBytes, char* dst, size_t n) {
    if (codec == kCodecLz4) {
#ifdef TRAWLET_HAVE_LZ4
        if (packedBytes > size_t(INT32_MAX) || n > size_t(INT32_MAX)) return false;
        return LZ4_decompress_safe(packed, dst, int(packedBytes), int(n)) == int(n);
#else
        return false;
#endif
    }
    if (codec != kCodecZlib) return false;
    uLongf got = uLongf(n);
    return uncompress(reinterpret_cast<Bytef*>(dst), &got, reinterpret_cast<const Bytef*>(packed),
                      uLong(packedBytes)) == Z_OK &&
           got == n;
}

// Two 64-bit FNV-1a passes with different bases: 128 bits name the entry, and
// the path inside it settles the rare collision (a miss, never a wrong text).
std::u16string entryName(const std::u16string& path) {
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    for (char16_t c : path) {
        for (unsigned byte : {unsigned(c & 0xFF), unsigned(c >> 8)}) {
            a = (a ^ byte) * 0x100000001b3ull;
            b = (b ^ (byte + 0x5b)) * 0x100000001b3ull;
        }
    }
    b ^= a >> 29;
    static const char16_t* kHex = u"0123456789abcdef";
    std::u16string s;
    for (uint64_t v : {a, b})
        for (int i = 60; i >= 0; i -= 4) s += kHex[(v >> i) & 0xF];
    return s.substr(0, 2) + platform::kPathSep + s.substr(2) + kEntrySuffix;
}

// What names an entry: the document's path and the locale it was read under,
// since workbook numbers and dates and 8-bit Word text depend on it.
struct EntryKey {
    std::string utf8;     // stored in the entry and compared on lookup
    std::u16string name;  // the entry's file name under the cache folder
};
EntryKey entryKey(const std::u16string& path) {
    EntryKey k;
    const std::string tag = platform::textLocaleTag();
    k.utf8 = platform::toUtf8(path) + '\n' + tag;
    k.name = entryName(path + u'\n' + platform::fromUtf8(tag));
    return k;
}

bool endsWith(const std::u16string& s, std::u16string_view tail) {
    return s.size() >= tail.size() && std::u16string_view(s).substr(s.size() - tail.size()) == tail;
}

struct State {
    std::mutex m;
    Settings settings;
    std::u16string root;  // resolved folder; empty: no place for the cache
    bool rootMade = false;
    bool sizeKnown = false;
    uint64_t sizeEstimate = 0;
    std::u16string note;
    bool noteGiven = false;
    std::atomic<bool> writesOff{false};
    std::mutex trimLock;
    std::atomic<uint64_t> generation{1};  // counts configure() calls: each thread's copy of the settings
    // The folder held open for lookups, shared by all threads. One replaced (the
    // place changed, or the folder was made again) stays open in `oldFolders`, as
    // a lookup may still be using it; the state lives as long as the process.
    std::atomic<platform::EntryFolder*> folder{nullptr};
    std::vector<std::unique_ptr<platform::EntryFolder>> oldFolders;
};

State& state() {
    static State* s = [] {
        auto* st = new State;
        st->root = platform::textCacheFolder();
        return st;
    }();
    return *s;
}

struct Snapshot {
    bool enabled = false;
    uint64_t limit = 0;
    std::u16string root;
};

// This thread's copy of the settings, taken again only after configure(): a
// lookup neither locks nor copies the folder's name. (Kept to plain values: a
// thread-local that owned a shared object corrupted the heap at thread exit in
// the MinGW build.)
const Snapshot& snapshot() {
    State& st = state();
    thread_local Snapshot copy;
    thread_local uint64_t seen = 0;
    const uint64_t g = st.generation.load(std::memory_order_acquire);
    if (g != seen) {
        std::lock_guard<std::mutex> l(st.m);
        copy = {st.settings.enabled && !st.root.empty(), st.settings.limitBytes, st.root};
        seen = st.generation.load(std::memory_order_relaxed);
    }
    return copy;
}

// A buffer grown by a large document goes back once a small one follows.
constexpr size_t kKeptBuffer = size_t(4) << 20;
void fit(platform::ByteBuffer& buf, size_t need) {
    if (buf.capacity() > kKeptBuffer && need <= kKeptBuffer) buf.release();
    buf.reserve(need);
}

struct EntryFile {
    std::u16string path;
    int64_t size;
    platform::FileTime used;
};

// Every entry file (and leftover temporary files, which are removed once they
// are an hour old: a writer killed between write and rename).
std::vector<EntryFile> listEntries(const std::u16string& root) {
    std::vector<EntryFile> out;
    platform::listDirectory(root, [&](const platform::DirEntry& sub) {
        auto hex = [](char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); };
        if (!(sub.attributes & platform::kAttrDirectory) || sub.name.size() != 2 || !hex(sub.name[0]) ||
            !hex(sub.name[1]))
            return true;
        std::u16string folder = root + sub.name + platform::kPathSep;
        platform::listDirectory(folder, [&](const platform::DirEntry& e) {
            if (e.attributes & platform::kAttrDirectory) return true;
            if (endsWith(e.name, kEntrySuffix)) out.push_back({folder + e.name, e.size, e.lastWriteTime});
            else if (endsWith(e.name, kTempSuffix)) out.push_back({folder + e.name, -1, e.lastWriteTime});
            return true;
        });
        return true;
    });
    return out;
}

// Drops the least recently used entries until the cache holds at most nine
// tenths of the limit; returns the size left.
uint64_t trim(const std::u16string& root, uint64_t limit) {
    std::vector<EntryFile> all = listEntries(root);
    platform::FileTime newest = 0;
    for (const auto& e : all) newest = std::max(newest, e.used);
    uint64_t total = 0;
    std::vector<EntryFile> entries;
    for (auto& e : all) {
        if (e.size >= 0) {
            total += uint64_t(e.size);
            entries.push_back(std::move(e));
        } else if (newest - e.used > platform::FileTime(36000000000)) {  // an hour older than the newest entry
            platform::deleteFile(e.path);
        }
    }
    if (total <= limit) return total;
    std::sort(entries.begin(), entries.end(), [](const EntryFile& a, const EntryFile& b) { return a.used < b.used; });
    const uint64_t target = limit / 10 * 9;
    for (const auto& e : entries) {
        if (total <= target) break;
        if (platform::deleteFile(e.path) || !platform::nameExists(e.path)) total -= uint64_t(e.size);
    }
    return total;
}

// The folder for lookups, opened at the first lookup after it exists.
platform::EntryFolder* entryFolder(const std::u16string& root) {
    State& st = state();
    if (platform::EntryFolder* f = st.folder.load(std::memory_order_acquire)) return f;
    std::lock_guard<std::mutex> l(st.m);
    if (platform::EntryFolder* f = st.folder.load(std::memory_order_relaxed)) return f;
    auto f = std::make_unique<platform::EntryFolder>();
    if (!f->open(root)) return nullptr;
    st.folder.store(f.get(), std::memory_order_release);
    st.oldFolders.push_back(std::move(f));
    return st.oldFolders.back().get();
}

// Lookups open the folder afresh at their next need.
void dropEntryFolder(State& st) { st.folder.store(nullptr, std::memory_order_release); }

void turnOff() {
    State& st = state();
    if (st.writesOff.exchange(true)) return;
    std::lock_guard<std::mutex> l(st.m);
    if (!st.noteGiven) st.note = kNoteDiskFull;
}

}  // namespace

void configure(const Settings& s) {
    State& st = state();
    std::lock_guard<std::mutex> l(st.m);
    st.settings = s;
    std::u16string root = s.folder.empty() ? platform::textCacheFolder() : s.folder;
    if (!root.empty() && root.back() != platform::kPathSep && root.back() != u'/') root += platform::kPathSep;
    if (root != st.root) {
        st.root = root;
        st.rootMade = false;
        st.sizeKnown = false;
        dropEntryFolder(st);
    }
    st.writesOff = false;
    st.noteGiven = false;
    st.note.clear();
    st.generation.fetch_add(1, std::memory_order_release);
}

Settings settings() {
    State& st = state();
    std::lock_guard<std::mutex> l(st.m);
    return st.settings;
}

void beginRun() {
    State& st = state();
    std::lock_guard<std::mutex> l(st.m);
    if (platform::EntryFolder* f = st.folder.load(std::memory_order_relaxed); f && !f->stillAt(st.root))
        dropEntryFolder(st);
    st.writesOff = false;
    st.noteGiven = false;
    st.note.clear();
}

std::u16string KeptText::text() const { return utf::fromUtf8(utf8(), utf::Lone::Keep); }

bool lookup(const std::u16string& path, const platform::FileStamp& stamp, KeptText& out, const PairsTest* test) {
    out.ruledOut = false;
    const Snapshot& snap = snapshot();
    if (!snap.enabled) return false;
    platform::EntryFolder* folder = entryFolder(snap.root);
    if (!folder) return false;
    platform::CacheEntryFile file;
    const EntryKey key = entryKey(path);
    if (!file.open(*folder, key.name)) return false;
    // A short entry comes whole in the first read; of a longer one the rest is
    // read only when its byte pairs do not rule the text out.
    constexpr size_t kFirstRead = size_t(16) << 10;
    thread_local platform::ByteBuffer entry;
    size_t n = 0;
    const bool read = file.readUpTo(entry, n, kFirstRead);
    struct Trim {  // one large entry does not keep its memory for the rest of the run
        platform::ByteBuffer& b;
        ~Trim() {
            if (b.capacity() > kKeptBuffer) b.release();
        }
    } trim{entry};
    if (!read) return false;
    Header h;
    if (!readHeader(entry.data(), n, h) || h.byteOrder != 0xFEFF) return false;
    if (h.size != stamp.size || h.modified != stamp.modified || h.changed != stamp.changed ||
        h.volume != stamp.volume || h.fileId != stamp.fileId)
        return false;
    if (h.pairBytes != 0 && !BytePairs::validSize(h.pairBytes)) return false;
    if (h.textUnits > (uint64_t(1) << 40) || h.packedBytes > (uint64_t(1) << 40)) return false;
    const uint64_t failUnits = uint64_t(h.reasonUnits) + h.detailUnits + h.failPathUnits;
    const uint64_t head = uint64_t(kHeaderBytes) + h.pairBytes + h.pathBytes + failUnits * 2;
    const uint64_t want = head + h.packedBytes;
    bool whole = n < kFirstRead;                     // the file's end was reached
    if (whole ? n != want : want < n) return false;  // cut short, or more than it says
    auto readRest = [&] {
        if (!whole) {
            if (!file.readUpTo(entry, n, size_t(want) + 1)) return false;
            whole = true;
        }
        return n == want;
    };
    if (head > n && !readRest()) return false;
    const char* p = entry.data();
    if (headCrc(p, size_t(head)) != h.crc) return false;
    p += kHeaderBytes;
    const BytePairs pairs(reinterpret_cast<const unsigned char*>(p), h.pairBytes);
    p += h.pairBytes;
    if (std::string_view(p, h.pathBytes) != key.utf8) return false;
    p += h.pathBytes;
    auto take = [&p](uint32_t units) {
        std::u16string s(units, u'\0');
        std::memcpy(s.data(), p, size_t(units) * 2);
        p += size_t(units) * 2;
        return s;
    };
    Failure f;
    f.reason = take(h.reasonUnits);
    f.detail = take(h.detailUnits);
    f.path = take(h.failPathUnits);
    if (f.empty() && test && !pairs.empty() && test->cannotMatchPairs(pairs)) {
        out.ruledOut = true;
        out.size = 0;
    } else {
        if (!readRest()) return false;
        const char* packed = entry.data() + head;  // the buffer may have moved
        if (crc32c(0, packed, size_t(h.packedBytes)) != h.textCrc) return false;
        fit(out.buffer, size_t(h.textUnits));
        if (!unpack(h.codec, packed, size_t(h.packedBytes), out.buffer.data(), size_t(h.textUnits))) return false;
        out.size = size_t(h.textUnits);
    }
    out.fail = std::move(f);
    file.markUsed();
    return true;
}

bool lookup(const std::u16string& path, const platform::FileStamp& stamp, Failure& fail, std::u16string& text) {
    KeptText k;
    if (!lookup(path, stamp, k)) return false;
    fail = std::move(k.fail);
    text = k.text();
    return true;
}

void store(const std::u16string& path, const platform::FileStamp& stamp, const Failure& fail,
           const std::u16string& text, bool locked) {
    State& st = state();
    if (stamp.recent || st.writesOff.load(std::memory_order_relaxed)) return;
    const Snapshot snap = snapshot();
    if (!snap.enabled) return;
    // Nothing is read from an encrypted document, and not even its failure is kept.
    if (!fail.empty() && (locked || looksEncrypted(path))) return;
    std::string packed, pairs;
    uint64_t textBytes = 0;
    {
        const std::string utf8 = utf::toUtf8(text, utf::Lone::Keep);
        if (!pack(utf8, packed)) return;
        textBytes = utf8.size();
        if (fail.empty()) pairs = BytePairs::of(utf8);
    }
    const EntryKey key = entryKey(path);
    const std::string& pathUtf8 = key.utf8;
    Header h;
    h.codec = kCodec;
    h.size = stamp.size;
    h.modified = stamp.modified;
    h.changed = stamp.changed;
    h.volume = stamp.volume;
    h.fileId = stamp.fileId;
    h.pathBytes = uint32_t(pathUtf8.size());
    h.reasonUnits = uint32_t(fail.reason.size());
    h.detailUnits = uint32_t(fail.detail.size());
    h.failPathUnits = uint32_t(fail.path.size());
    h.textUnits = textBytes;  // UTF-8 bytes
    h.packedBytes = packed.size();
    h.pairBytes = uint32_t(pairs.size());
    h.textCrc = crc32c(0, packed.data(), packed.size());
    std::string b;
    b.reserve(kHeaderBytes + pairs.size() + pathUtf8.size() +
              (fail.reason.size() + fail.detail.size() + fail.path.size()) * 2 + packed.size());
    writeHeader(b, h);
    b += pairs;
    b += pathUtf8;
    for (const std::u16string* part : {&fail.reason, &fail.detail, &fail.path})
        b.append(reinterpret_cast<const char*>(part->data()), part->size() * 2);
    const uint32_t crc = headCrc(b.data(), b.size());
    for (size_t i = 0; i < 4; ++i) b[kCrcAt + i] = char(crc >> (8 * i) & 0xFF);
    b += packed;
    std::string().swap(packed);

    {
        std::lock_guard<std::mutex> l(st.m);
        if (!st.rootMade) st.rootMade = platform::makePrivateFolders(snap.root);
        if (!st.rootMade) return;
    }
    const std::u16string& name = key.name;
    const std::u16string file = snap.root + name;
    platform::WriteResult r = platform::replaceFileAtomically(file, b.data(), b.size());
    if (r == platform::WriteResult::Failed && platform::makePrivateFolders(snap.root + name.substr(0, 2)))
        r = platform::replaceFileAtomically(file, b.data(), b.size());
    if (r == platform::WriteResult::NoSpace) turnOff();
    if (r != platform::WriteResult::Ok) return;

    // Size bound: the first write of a process counts what is there, later
    // writes add to the count, and past the limit the oldest entries go.
    bool overLimit;
    {
        std::lock_guard<std::mutex> l(st.m);
        if (!st.sizeKnown) {
            st.sizeKnown = true;
            st.sizeEstimate = 0;
            for (const auto& e : listEntries(snap.root))
                if (e.size > 0) st.sizeEstimate += uint64_t(e.size);
        } else {
            st.sizeEstimate += b.size();
        }
        overLimit = st.sizeEstimate > snap.limit;
    }
    if (overLimit) {
        std::unique_lock<std::mutex> t(st.trimLock, std::try_to_lock);
        if (!t.owns_lock()) return;
        uint64_t left = trim(snap.root, snap.limit);
        std::lock_guard<std::mutex> l(st.m);
        st.sizeEstimate = left;
    }
}

uint64_t currentSize() {
    const Snapshot snap = snapshot();
    if (snap.root.empty()) return 0;
    uint64_t total = 0;
    for (const auto& e : listEntries(snap.root))
        if (e.size > 0) total += uint64_t(e.size);
    return total;
}

bool clear() {
    const Snapshot snap = snapshot();
    if (snap.root.empty()) return true;
    bool all = true;
    for (const auto& e : listEntries(snap.root))
        if (!platform::deleteFile(e.path) && platform::nameExists(e.path)) all = false;
    State& st = state();
    std::lock_guard<std::mutex> l(st.m);
    st.sizeKnown = false;
    return all;
}

std::u16string takeNote() {
    State& st = state();
    std::lock_guard<std::mutex> l(st.m);
    if (st.note.empty()) return {};
    st.noteGiven = true;
    return std::exchange(st.note, {});
}

}  // namespace trawlet::textcache
