/*
 * Keeps the list of document paths across the volumes: builds it, sorts it, stores it in a packed
 * file and picks files from it. GetAllFilesActExecute starts runBuild on a thread of its own,
 * which scans the roots through Fast_Cache or precise_Cache, sorts and saves the result and then
 * swaps it in; restoreCache fills the same list from the file. m_ guards building_, whose end
 * done_ signals, while listM_ protects cacheList. Raising stop_ cuts a scan short, and its partial
 * result is dropped.
 */
#include "filesel/cache.h"

#include "extract/document_types.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>

#include "filesel/FastSearchFile.h"
#include "platform/locale_format_system.h"
#include "platform/platform.h"
#include "main/text/text_util.h"

namespace trawlet {

namespace {

std::u16string withSep(std::u16string s) {
    if (s.empty() || s.back() != platform::kPathSep) s += platform::kPathSep;
    return s;
}

// Text of names without a byte-order mark: the system's code page for file names.
std::u16string decodeAnsiNames(std::string_view b) {
#ifdef _WIN32
    return platform::decodeCodePage(b.data(), b.size(), platform::legacyCodePage());
#else
    return platform::fromNative(b);
#endif
}

std::u16string decodeUtf16(std::string_view b, bool bigEndian) {
    std::u16string s(b.size() / 2, u'\0');
    for (size_t i = 0; i < s.size(); ++i) {
        auto hi = uint8_t(b[2 * i + (bigEndian ? 0 : 1)]), lo = uint8_t(b[2 * i + (bigEndian ? 1 : 0)]);
        s[i] = char16_t(hi << 8 | lo);
    }
    return s;
}

// Lines at CR LF, CR or LF; a break at the very end starts no further line.
void splitLines(const std::u16string& text, std::vector<std::u16string>& out) {
    size_t start = 0, i = 0;
    while (i < text.size()) {
        char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            out.push_back(text.substr(start, i - start));
            i += (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) out.push_back(text.substr(start));
}

// A name holding a line break is written as one line in quotes, with \\ \" \r \n
// inside. Such a line always holds an escape, so a name written as it is can be
// told apart from it; lists written before this form hold full paths, which begin
// with a root ("/", "C:\\"), never with a quote.
bool unquoteEntry(std::u16string_view line, std::u16string& out) {
    if (line.size() < 2 || line.front() != u'"' || line.back() != u'"') return false;
    std::u16string r;
    bool escaped = false;
    for (size_t i = 1; i + 1 < line.size(); ++i) {
        char16_t c = line[i];
        if (c == u'"') return false;
        if (c != u'\\') {
            r += c;
            continue;
        }
        // The closing quote cannot serve as the escaped character: in "a\" nothing is left for the
        // backslash to escape.
        if (i + 2 >= line.size()) return false;
        switch (line[++i]) {
            case u'\\': r += u'\\'; break;
            case u'"': r += u'"'; break;
            case u'r': r += u'\r'; break;
            case u'n': r += u'\n'; break;
            default: return false;
        }
        escaped = true;
    }
    // Without an escape this is an ordinary name that happens to stand in quotes, and out is left
    // alone.
    if (!escaped) return false;
    out = std::move(r);
    return true;
}

std::u16string cacheLine(const std::u16string& e) {
    std::u16string unused;
    // A name that would itself read as an escaped line is escaped as well, or loading would change
    // it: "a\n" typed with a backslash and an n is stored as "\"a\\n\"" and comes back as it was.
    if (e.find_first_of(u"\r\n") == std::u16string::npos && !unquoteEntry(e, unused)) return e;
    std::u16string q = u"\"";
    for (char16_t c : e) {
        switch (c) {
            case u'\\': q += u"\\\\"; break;
            case u'"': q += u"\\\""; break;
            case u'\r': q += u"\\r"; break;
            case u'\n': q += u"\\n"; break;
            default: q += c;
        }
    }
    return q + u"\"";
}

bool beginsWithAny(const std::u16string& s, const std::vector<std::u16string>& prefixes) {
    for (const auto& p : prefixes)
        if (s.size() >= p.size() && s.compare(0, p.size(), p) == 0) return true;
    return false;
}

}  // namespace

std::u16string scanningText(const std::u16string& label) {
    // A drive letter is a 盘; a mount point is named by its path alone.
    if (!label.empty() && label[0] == u'/') return u"正在扫描 " + label;
    return u"正在扫描 " + label + u" 盘";
}

std::u16string driveLabel(const std::u16string& root) {
#ifdef _WIN32
    return root.substr(0, 1);
#else
    std::u16string l = root;
    while (l.size() > 1 && l.back() == platform::kPathSep) l.pop_back();
    return l;
#endif
}

// The longest matching root wins, so with / and /home mounted /home/a.txt belongs to /home. The
// separator withSep adds keeps /homework/a.txt out of /home. A path under no known root is
// labelled by its first character.
std::u16string driveOfPath(std::u16string_view path, const std::vector<std::u16string>& roots) {
    const std::u16string* best = nullptr;
    for (const auto& r : roots) {
        std::u16string key = withSep(r);
#ifdef _WIN32
        bool begins = path.size() >= key.size() && equalsIgnoreAsciiCase(path.substr(0, key.size()), key);
#else
        bool begins = path.size() >= key.size() && path.compare(0, key.size(), key) == 0;
#endif
        if (begins && (!best || key.size() > withSep(*best).size())) best = &r;
    }
    if (best) return driveLabel(withSep(*best));
    return std::u16string(path.substr(0, 1));
}

// ---------- the cache file ----------

bool encodeCacheFile(const std::vector<std::u16string>& list, std::string& out) {
    // UTF-8 with a byte-order mark, so that every name survives (the loader reads
    // the mark); the system code page would lose names outside it.
    std::string text = "\xEF\xBB\xBF";
    // A name's own bytes where they are not UTF-8 (see platform::toNative).
    for (const auto& e : list) {
        text += platform::toNative(cacheLine(e));
        text += "\r\n";
    }
    if (text.size() > 0xFFFFFFFFull) return false;
    out.assign(4, '\0');
    // The file begins with the length of the unpacked text in four little-endian bytes: 300 is
    // stored as 2C 01 00 00. decodeCacheFile checks the unpacked data against it.
    uint32_t n = uint32_t(text.size());
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char((n >> (8 * i)) & 0xFF);

    z_stream z{};
    if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
    z.next_in = reinterpret_cast<Bytef*>(text.data());
    size_t inLeft = text.size();
    char buf[1 << 16];
    int rc;
    do {
        // avail_in holds 32 bits, so longer text goes in by pieces of up to 1 GiB; next_in moves
        // on by itself. Z_FINISH may come with the last piece only, as it closes the stream.
        uInt chunk = uInt(std::min<size_t>(inLeft, 1u << 30));
        z.avail_in = chunk;
        inLeft -= chunk;
        int flush = inLeft == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf);
            z.avail_out = sizeof buf;
            rc = deflate(&z, flush);
            out.append(buf, sizeof buf - z.avail_out);
        } while (z.avail_out == 0);
    } while (inLeft > 0);
    deflateEnd(&z);
    return rc == Z_STREAM_END;
}

bool decodeCacheFile(std::string_view bytes, std::vector<std::u16string>& list, std::u16string& error) {
    if (bytes.size() < 4) {
        error = u"文件长度不足";
        return false;
    }
    auto u = [&](size_t i) { return uint32_t(uint8_t(bytes[i])); };
    int32_t n = int32_t(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24);
    if (n < 0) {
        error = u"文件中的长度无效";
        return false;
    }
    std::string_view packed = bytes.substr(4);
    // The length is only believed as far as the data bears it out: deflate
    // shrinks by at most 1032:1, so never more than that is set aside.
    std::string text;
    text.reserve(std::min<uint64_t>(uint64_t(n), uint64_t(packed.size()) * 1032 + 64));

    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        error = u"解压初始化失败";
        return false;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    size_t inLeft = packed.size();
    char buf[1 << 16];
    int rc = Z_OK;
    bool tooLong = false;
    while (rc == Z_OK) {
        if (z.avail_in == 0) {
            // Input used up before the stream's end leaves rc at Z_OK, which is reported below as
            // damaged or incomplete data.
            if (inLeft == 0) break;
            uInt chunk = uInt(std::min<size_t>(inLeft, 1u << 30));
            z.avail_in = chunk;
            inLeft -= chunk;
        }
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        rc = inflate(&z, Z_NO_FLUSH);
        size_t got = sizeof buf - z.avail_out;
        if (text.size() + got > size_t(n)) {
            tooLong = true;
            break;
        }
        text.append(buf, got);
        if (rc == Z_BUF_ERROR) rc = Z_OK;  // wants more input; the loop ends when there is none
    }
    std::string zmsg = z.msg ? z.msg : "";
    inflateEnd(&z);
    // Asked first: the loop may have been left with rc at Z_OK, which the next test would report
    // as damage.
    if (tooLong) {
        error = u"解压后的数据比文件中的长度长";
        return false;
    }
    if (rc != Z_STREAM_END) {
        error = u"压缩数据损坏或不完整" + (zmsg.empty() ? std::u16string() : u" (" + platform::fromUtf8(zmsg) + u")");
        return false;
    }
    if (text.size() != size_t(n)) {
        error = u"解压后的数据比文件中的长度短";
        return false;
    }

    // encodeCacheFile writes the three-byte mark; UTF-16 with either mark and unmarked text are
    // read too. The mark is cut off, or it would stick to the first path.
    std::string_view t = text;
    std::u16string decoded;
    if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") decoded = platform::fromNative(t.substr(3));
    else if (t.size() >= 2 && t.substr(0, 2) == "\xFF\xFE") decoded = decodeUtf16(t.substr(2), false);
    else if (t.size() >= 2 && t.substr(0, 2) == "\xFE\xFF") decoded = decodeUtf16(t.substr(2), true);
    else decoded = decodeAnsiNames(t);
    std::vector<std::u16string> lines;
    splitLines(decoded, lines);
    for (auto& l : lines) {
        std::u16string name;
        if (unquoteEntry(l, name)) l = std::move(name);
    }
    // list is replaced on success alone; after an error the caller still has its old one.
    list = std::move(lines);
    return true;
}

bool saveCache(const std::vector<std::u16string>& list, const std::u16string& path) {
    std::string bytes;
    if (!encodeCacheFile(list, bytes)) return false;
    // Written in one piece beside the target, then put in its place: a failed
    // write never leaves a cut-off cache behind. Readable by the user alone, as
    // the text cache: it names every file of the machine.
    return platform::replaceFileAtomically(path, bytes.data(), bytes.size()) == platform::WriteResult::Ok;
}

bool loadCache(const std::u16string& path, std::vector<std::u16string>& list, std::u16string& error) {
    std::string bytes;
    if (!platform::readWholeFile(path, bytes)) {
        error = u"无法读取文件 " + path;
        return false;
    }
    return decodeCacheFile(bytes, list, error);
}

void sortCacheList(std::vector<std::u16string>& list) {
    // Sort keys once per entry instead of a collation per comparison.
    std::string keys;
    std::vector<size_t> start;
    // The keys lie end to end in one string: key i runs from start[i] to start[i + 1], so start
    // has one item more than list.
    localesys::sortKeys(list, keys, start);
    std::vector<size_t> order(list.size());
    std::iota(order.begin(), order.end(), 0);
    std::string_view all = keys;
    // Indices are sorted, not the paths. An order of 2, 0, 1 then takes list[2], list[0], list[1].
    // Entries with equal keys keep their order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return all.substr(start[a], start[a + 1] - start[a]) < all.substr(start[b], start[b + 1] - start[b]);
    });
    std::vector<std::u16string> sorted;
    // Room is made before the first path is moved out, so if memory runs out list is still whole;
    // runBuild goes on to use it then.
    sorted.reserve(list.size());
    for (size_t i : order) sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

// ---------- FileCache ----------

FileCache::FileCache(std::u16string file)
    : cacheFile(file.empty() ? platform::cacheFolder() + kCacheFileName : std::move(file)) {}

// Waits for a running build to end by itself unless requestStop was called before. The join is
// needed because destroying a joinable std::thread ends the program.
FileCache::~FileCache() {
    waitBuild();
    if (builder_.joinable()) builder_.join();
}

bool FileCache::inTypes(std::u16string_view name, const std::vector<std::u16string>& types) const {
    // The extension starts at the last dot and includes it: a.tar.gz gives .gz. Without a dot it
    // is empty, which equals no type that has text.
    size_t dot = name.rfind(u'.');
    std::u16string_view ext = dot == std::u16string_view::npos ? std::u16string_view() : name.substr(dot);
    for (const auto& t : types)
        if (equalsIgnoreAsciiCase(ext, t)) return true;
    return false;
}

bool FileCache::inCacheTypes(std::u16string_view name) const { return inTypes(name, cacheTypeList); }

bool FileCache::building() const {
    std::lock_guard<std::mutex> l(m_);
    return building_;
}

// Must not be called on the build thread, say from a view callback: building_ is cleared only
// after buildEnded has returned, so the wait would not end.
void FileCache::waitBuild() {
    std::unique_lock<std::mutex> l(m_);
    done_.wait(l, [&] { return !building_; });
}

void FileCache::requestStop() { stop_ = true; }

std::vector<std::u16string> FileCache::listCopy() const {
    std::shared_lock l(listM_);
    return cacheList;
}

void FileCache::setCacheTypes(std::vector<std::u16string> types) {
    std::unique_lock l(listM_);
    cacheTypeList = std::move(types);
}

void FileCache::GetAllFilesActExecute(bool fast, CacheView& view) {
    {
        std::lock_guard<std::mutex> l(m_);
        // Tested and set under one lock, so two calls at once cannot both start a build. A request
        // during a build is dropped without notice.
        if (building_ || stop_) return;
        building_ = true;
    }
    if (builder_.joinable()) builder_.join();  // the last build has ended already
    {
        std::unique_lock l(listM_);
        if (cacheTypeList.empty()) cacheTypeList = documentExtensions();
    }
    // view is held by reference and must outlive the build. The join above has to come first,
    // since assigning to a joinable std::thread ends the program.
    builder_ = std::thread([this, fast, &view] { runBuild(fast, view); });
}

std::vector<std::u16string> FileCache::buildRoots() const {
    if (!volumes.empty()) return volumes;
    std::vector<std::u16string> roots;
    for (const auto& v : platform::mountedVolumes()) roots.push_back(v.root);
    return roots;
}

void FileCache::appendDriveCount(CacheView& view, const std::u16string& root, size_t count) {
    hint += u"\r\n" + driveLabel(root) + kHintDriveCount + decimalU16(int64_t(count));
    view.setHint(hint);
}

bool FileCache::scanRoots(CacheView& view, const RootScan& scan) {
    std::vector<std::u16string> types;
    {
        std::shared_lock l(listM_);
        // Copied so that the filter needs no lock per name and the whole scan goes by the same
        // types.
        types = cacheTypeList;
    }
    TFunFilter filter = [this, types](std::u16string_view name) { return inTypes(name, types); };
    for (const auto& root : buildRoots()) {
        if (stop_) return false;
        view.showProgress(scanningText(driveLabel(root)));
        const size_t count = scan(root, filter);
        // Asked again after the scan: a walk that was cut short returns a partial count, which
        // must not be shown.
        if (stop_) return false;
        appendDriveCount(view, root, count);
    }
    return true;
}

bool FileCache::Fast_Cache(CacheView& view, std::vector<std::u16string>& out) {
    std::vector<std::unique_ptr<TLogicalDisk>> disks;
    const bool done = scanRoots(view, [&](const std::u16string& root, const TFunFilter& filter) {
        disks.push_back(std::make_unique<TLogicalDisk>(root, filter, &stop_));
        return disks.back()->files.size();
    });
    if (!done) return false;
    out.clear();
    // Paths are moved and each disk is freed once emptied, so the lists are not held twice.
    for (auto& d : disks) {
        for (auto& f : d->files) out.push_back(std::move(f));
        d.reset();
    }
    return true;
}

bool FileCache::precise_Cache(CacheView& view, std::vector<std::u16string>& out) {
    out.clear();
    return scanRoots(view, [&](const std::u16string& root, const TFunFilter& filter) {
        auto files = TLogicalDisk::walkDrive(root, filter, &stop_);
        for (auto& f : files) out.push_back(std::move(f));
        return files.size();
    });
}

void FileCache::runBuild(bool fast, CacheView& view) {
    view.buildStarted();
    saveFailed = true;  // until the list is written
    hint = kHintCacheUpdated;
    view.setHint(hint);
    bool complete = false;
    try {
        // Built aside and handed over whole: readers never see a half-filled list.
        std::vector<std::u16string> list;
        complete = fast ? Fast_Cache(view, list) : precise_Cache(view, list);
        if (complete) {
            bool saved = false;
            // A failure to sort or save is kept apart from a failed scan: the list is still handed
            // over and serves searches in memory, and a message tells that the file was not
            // written.
            try {
                sortCacheList(list);
                saved = saveCache(list, cacheFile);
            } catch (const std::exception&) {}
            {
                std::unique_lock l(listM_);
                cacheList = std::move(list);
            }
            saveFailed = !saved;
            if (!saved) view.showMessage(kMsgCacheSaveFailed);
        }
    } catch (const std::exception&) {
        // A scan that fails still ends the build below.
        complete = true;
    }
    // A stopped build leaves cacheReady and cacheList as they were.
    if (complete) cacheReady = true;
    view.buildEnded();
    std::lock_guard<std::mutex> l(m_);
    // Cleared last, when the build no longer uses view, so whoever waited in waitBuild may then
    // destroy it.
    building_ = false;
    done_.notify_all();
}

void FileCache::restoreCache(CacheView& view, const std::vector<std::u16string>& roots) {
    std::vector<std::u16string> list;
    if (platform::fileExists(cacheFile)) {
        std::u16string error;
        // A load that fails leaves list empty, so after the message the cache counts as not ready.
        if (!loadCache(cacheFile, list, error)) view.showMessage(kMsgCacheLoadFailed + error);
    }
    {
        std::unique_lock l(listM_);
        cacheList = list;
    }
    if (list.empty()) {
        hint = kHintCacheNotReady;
        view.setHint(hint);
        return;
    }
    std::vector<std::u16string> known = roots;
    if (known.empty())
        for (const auto& v : platform::mountedVolumes()) known.push_back(v.root);
    std::vector<std::pair<std::u16string, size_t>> counts;  // in order of first appearance
    for (const auto& f : list) {
        std::u16string d = driveOfPath(f, known);
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == d; });
        if (it == counts.end()) counts.emplace_back(d, 1);
        else ++it->second;
    }
    hint = kHintCacheRestored;
    for (const auto& [d, c] : counts) hint += u"\r\n" + d + kHintDriveRestored + decimalU16(int64_t(c));
    cacheReady = true;
    view.setHint(hint);
}

void FileCache::selectFromCache(const std::vector<std::u16string>& folders,
                                const std::vector<std::u16string>& excludeList, const std::u16string& namePattern,
                                const FileCallback& addIfPasses) const {
    std::vector<std::u16string> wanted, excluded, names;
    // Folders are compared in upper case and with a closing separator, so /home does not take in
    // /homework.
    for (const auto& f : folders) wanted.push_back(upcaseText(withSep(f)));
    for (const auto& e : excludeList) {
        // A separator on both sides makes tmp into /TMP/, which matches a whole folder name and
        // not /TMPFILES/.
        if (isBareFolderName(e)) names.push_back(platform::kPathSep + upcaseText(withSep(e)));
        else excluded.push_back(upcaseText(withSep(e)));
    }
    // A bare name leaves out a folder of that name anywhere below a searched folder.
    auto namedBelowRoot = [&](const std::u16string& key) {
        if (names.empty()) return false;
        for (const auto& w : wanted) {
            if (key.size() < w.size() || key.compare(0, w.size(), w) != 0) continue;
            // The search begins at the closing separator of the searched folder, so a folder right
            // below it is found but its own path is not: with /A/TMP/ searched and /TMP/ left out,
            // /A/TMP/X/ passes and /A/TMP/TMP/ does not.
            for (const auto& n : names)
                if (key.find(n, w.size() - 1) != std::u16string::npos) return true;
        }
        return false;
    };
    // The list is sorted, so runs of one folder share the folder tests.
    std::u16string lastFolder;
    bool lastPasses = false;
    // Held through the loop, callbacks included: addIfPasses must not call anything that takes
    // listM_ for writing, such as setCacheTypes.
    std::shared_lock lock(listM_);
    for (const auto& f : cacheList) {
        size_t sep = f.rfind(platform::kPathSep);
        std::u16string_view d =
            sep == std::u16string::npos ? std::u16string_view() : std::u16string_view(f).substr(0, sep + 1);
        std::u16string_view name = std::u16string_view(f).substr(d.size());
        // The empty lastFolder makes sure the first entry is tested. In an unsorted list the
        // results would be the same, with more tests.
        if (d != lastFolder || lastFolder.empty()) {
            lastFolder = std::u16string(d);
            std::u16string key = upcaseText(d);
            lastPasses = beginsWithAny(key, wanted) && !beginsWithAny(key, excluded) && !namedBelowRoot(key);
        }
        if (!lastPasses) continue;
        try {
            if (!matchesName(name, namePattern)) continue;
        } catch (const MaskError&) {
            continue;
        }
        platform::DirEntry e;
        // The list can be older than the disk, so entries that are gone or are now folders are
        // left out here. This asks the disk and so comes after the tests on names.
        if (!platform::statPath(f, e) || (e.attributes & platform::kAttrDirectory)) continue;
        addIfPasses(lastFolder, e);
    }
}

}  // namespace trawlet
