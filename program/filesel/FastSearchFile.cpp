/*
 * Lists the files of one volume as full paths, by one of two routes the constructor picks. The
 * journal route gathers flat records through parseUsnBuffer, each knowing just its parent's
 * number, and resolvePaths links them into paths once all are in, since a parent may come after
 * its children. The walk route goes folder by folder and has the full path at hand from the start.
 * The filter judges files; folders pass regardless, because paths run through them.
 */
#include "filesel/FastSearchFile.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "main/text/text_util.h"

namespace trawlet {

namespace {

template <typename T>
T readLE(const uint8_t* p) {
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v |= T(p[i]) << (8 * i);
    return v;
}

// An empty a stands for the root itself: no separator goes in front then, as the root put before
// the result already ends in one.
std::u16string joinPath(const std::u16string& a, const std::u16string& b) {
    if (a.empty()) return b;
    std::u16string s;
    s.reserve(a.size() + 1 + b.size());
    s += a;
    s += platform::kPathSep;
    s += b;
    return s;
}

std::u16string withSep(std::u16string s) {
    if (s.empty() || s.back() != platform::kPathSep) s += platform::kPathSep;
    return s;
}

}  // namespace

uint64_t parseUsnBuffer(const uint8_t* data, size_t size, const TFunFilter& filter, std::vector<UsnEntry>& entries) {
    if (size < 8) return 0;
    uint64_t next = readLE<uint64_t>(data);
    size_t pos = 8;
    // pos never passes size, since a record longer than the rest ends the loop, so the subtraction
    // cannot wrap.
    while (size - pos > usn::kFileName) {
        const uint8_t* r = data + pos;
        uint32_t len = readLE<uint32_t>(r + usn::kRecordLength);
        // A length of 0 ends the buffer; so does one the buffer cannot hold.
        if (len == 0 || len > size - pos || len < usn::kFileName) break;
        uint16_t nameBytes = readLE<uint16_t>(r + usn::kFileNameLength);
        uint16_t nameOffset = readLE<uint16_t>(r + usn::kFileNameOffset);
        // A name reaching beyond its record costs this record alone; the next is still found
        // through len.
        if (size_t(nameOffset) + nameBytes <= len) {
            std::u16string name(nameBytes / 2, u'\0');
            for (size_t i = 0; i < name.size(); ++i) name[i] = readLE<uint16_t>(r + nameOffset + 2 * i);
            bool isFolder = readLE<uint32_t>(r + usn::kFileAttributes) & usn::kDirectoryAttribute;
            if (isFolder || !filter || filter(name))
                entries.push_back(UsnEntry{std::move(name), isFolder, readLE<uint64_t>(r + usn::kFileReferenceNumber),
                                           readLE<uint64_t>(r + usn::kParentFileReferenceNumber)});
        }
        pos += len;
    }
    return next;
}

void TLogicalDisk::resolvePaths(std::vector<UsnEntry>& entries, const std::u16string& root) {
    // findFolder's binary search needs the folders in ascending order. Of folders with the same
    // number the first read is found, as the sort is stable.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const UsnEntry& a, const UsnEntry& b) { return a.frn < b.frn; });
    std::vector<size_t> folderAt;     // folder table: index into entries
    std::vector<uint64_t> folderFrn;  // ascending, for binary search
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].isFolder) {
            folderAt.push_back(i);
            folderFrn.push_back(entries[i].frn);
        }
    auto findFolder = [&](uint64_t frn) -> ptrdiff_t {
        auto it = std::lower_bound(folderFrn.begin(), folderFrn.end(), frn);
        return it != folderFrn.end() && *it == frn ? it - folderFrn.begin() : -1;
    };

    // Path of every folder below root. A chain upwards ends at a folder already
    // resolved, at a parent never read, at the folder that is its own parent (the
    // volume root) or where it comes back onto itself.
    const size_t n = folderAt.size();
    std::vector<std::u16string> rel(n);
    std::vector<bool> resolved(n, false);
    std::vector<size_t> onChain(n, SIZE_MAX);  // which chain last visited the folder
    std::vector<size_t> chain;
    // Example with root C:\: folder 5 is its own parent, A (10) lies in 5, B (20) in 10. Folder 5
    // gets an empty path, A then builds on that and gets A, B builds on A and gets A\B. Each
    // folder is resolved once, whichever chain reaches it first.
    for (size_t k = 0; k < n; ++k) {
        if (resolved[k]) continue;
        chain.clear();
        const std::u16string* base = nullptr;
        bool topIsRoot = false;
        size_t cur = k;
        for (;;) {
            chain.push_back(cur);
            onChain[cur] = k;
            const UsnEntry& e = entries[folderAt[cur]];
            if (e.parentFrn == e.frn) {
                topIsRoot = true;
                break;
            }
            ptrdiff_t q = findFolder(e.parentFrn);
            // A loop is cut where it closes: if A and B are each other's parent, the chain from A
            // is A, B, so B becomes B and A becomes B\A.
            if (q < 0 || onChain[size_t(q)] == k) break;
            if (resolved[size_t(q)]) {
                base = &rel[size_t(q)];
                break;
            }
            cur = size_t(q);
        }
        std::u16string path = base ? *base : std::u16string();
        // From the top down, so path grows by one name a step; the volume root adds none.
        for (size_t i = chain.size(); i-- > 0;) {
            size_t f = chain[i];
            if (!(topIsRoot && i == chain.size() - 1)) path = joinPath(path, entries[folderAt[f]].name);
            rel[f] = path;
            resolved[f] = true;
        }
    }

    for (size_t i = 0; i < entries.size(); ++i) {
        UsnEntry& e = entries[i];
        if (e.isFolder) continue;
        ptrdiff_t q = findFolder(e.parentFrn);
        e.name = root + (q >= 0 ? joinPath(rel[size_t(q)], e.name) : e.name);
    }
    // Folder names are replaced last, as the chains above are built from the stored ones.
    for (size_t f = 0; f < n; ++f) entries[folderAt[f]].name = root + rel[f];
}

std::vector<std::u16string> TLogicalDisk::walkDrive(const std::u16string& root, const TFunFilter& filter,
                                                    const std::atomic<bool>* stop) {
    std::vector<std::u16string> result;
    uint64_t fs = platform::fileSystemId(root);
    if (fs == 0) return result;
    std::vector<std::u16string> stack;
    std::u16string current = withSep(root);
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        platform::listNames(current, fs, [&](const std::u16string& name, bool isFolder) {
            if (isFolder) stack.push_back(current + name + platform::kPathSep);
            else if (!filter || filter(name)) result.push_back(current + name);
        });
        if (stack.empty()) break;
        // The folder found last is listed next. A stack on the heap keeps deep trees from using up
        // the call stack.
        current = std::move(stack.back());
        stack.pop_back();
    }
    return result;
}

std::u16string TLogicalDisk::volumeFileSystem(const std::u16string& root) { return platform::volumeFileSystem(root); }

bool TLogicalDisk::enumerateUsn(const std::u16string& root, std::vector<std::u16string>& folders,
                                std::vector<std::u16string>& files, const TFunFilter& filter) {
    if (root.empty()) return false;
    std::vector<UsnEntry> entries;
    if (!platform::readChangeJournal(root, usn::kEnumBufferSize, [&](const uint8_t* data, size_t size) {
            return parseUsnBuffer(data, size, filter, entries);
        }))
        return false;
    resolvePaths(entries, withSep(root.substr(0, 1) + u":"));
    for (auto& e : entries) (e.isFolder ? folders : files).push_back(std::move(e.name));
    return true;
}

TLogicalDisk::TLogicalDisk(std::u16string driveRoot, TFunFilter nameFilter, const std::atomic<bool>* stop)
    : drive(std::move(driveRoot)), filter(std::move(nameFilter)) {
    // The parameters have been moved from, so the body works with the members drive and filter.
    fileSystem = volumeFileSystem(drive);
#ifdef _WIN32
    if (equalsIgnoreAsciiCase(fileSystem, u"NTFS")) {
        // When the journal cannot be used the drive simply contributes nothing.
        enumerateUsn(drive, folders, files, filter);
        return;
    }
#endif
    files = walkDrive(drive, filter, stop);
}

}  // namespace trawlet
