// The file-list cache: full paths of every file of the cache types on all
// volumes, built in the background, kept in "CacheFiles.lst" (platform::cacheFolder()).
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "filesel/filters.h"

namespace trawlet {

inline constexpr const char16_t* kCacheFileName = u"CacheFiles.lst";
inline constexpr const char16_t* kHintCacheUpdated = u"文件缓存已经更新";
inline constexpr const char16_t* kHintCacheRestored = u"文件列表缓存已恢复";
inline constexpr const char16_t* kHintCacheNotReady = u"文件列表缓存未准备好";
inline constexpr const char16_t* kHintDriveCount = u"盘文件总数：";
inline constexpr const char16_t* kHintDriveRestored = u"盘:";
inline constexpr const char16_t* kMsgCacheBuilding = u"正在建立文件缓存，请稍候……";
inline constexpr const char16_t* kMsgCacheSaveFailed = u"写文件列表缓存文件错误，列表未保存";
inline constexpr const char16_t* kMsgCacheLoadFailed = u"调入文件缓存失败。\n";
inline constexpr const char16_t* kMsgScanDone = u"扫描完毕";

// "正在扫描 C 盘" for a drive letter, "正在扫描 /home" for a mount point
std::u16string scanningText(const std::u16string& driveLabel);
// How a volume is named in the texts: the letter on Windows, the mount point on Linux.
std::u16string driveLabel(const std::u16string& root);
// The volume a cached path lies on: the longest root that begins it, else its first character.
std::u16string driveOfPath(std::u16string_view path, const std::vector<std::u16string>& roots);

// The cache file's bytes: 4-byte little-endian length of the text, then the text
// (UTF-8 with a byte-order mark, one entry per line, each ending in CR LF) as a
// zlib stream. False when the text is too long to be stored.
// A name that is not UTF-8 keeps its own bytes. An entry holding CR or LF (or one
// that would read as such a line) is written in double quotes with \\ \" \r \n
// escaped, e.g. "/home/a\nb.txt"; every other entry is written as it is, so
// files of earlier versions read the same.
bool encodeCacheFile(const std::vector<std::u16string>& list, std::string& out);
// Reads those bytes; on failure `list` is untouched and `error` tells why.
bool decodeCacheFile(std::string_view bytes, std::vector<std::u16string>& list, std::u16string& error);
bool saveCache(const std::vector<std::u16string>& list, const std::u16string& path);
bool loadCache(const std::u16string& path, std::vector<std::u16string>& list, std::u16string& error);
// Order of the user's locale, letter case ignored. Throws when no collator can be made.
void sortCacheList(std::vector<std::u16string>& list);

// What a build and the restore show. Calls come from the build's thread; a
// window forwards them to its UI thread and waits.
class CacheView {
public:
    virtual ~CacheView() = default;
    virtual void buildStarted() {}                            // nothing else may start a build or a run now
    virtual void showProgress(const std::u16string& text) {}  // the folder being listed
    virtual void setHint(const std::u16string& hint) {}       // the state of the list and its files per volume
    virtual void showMessage(const std::u16string& text) {}
    virtual void buildEnded() {}  // runs and builds may start again
};

class FileCache {
public:
    // cacheFile: where the list is kept; empty means "CacheFiles.lst" in platform::cacheFolder().
    explicit FileCache(std::u16string cacheFile = {});
    ~FileCache();  // waits for a build still running
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Written by a build only once it is complete, under the list lock; other
    // threads read it through listCopy/selectFromCache, or after waitBuild.
    std::vector<std::u16string> cacheList;
    std::atomic<bool> cacheReady{false};
    std::atomic<bool> saveFailed{false};  // the last build's list could not be written
    // A build takes a copy when it starts; change it through setCacheTypes while one may run.
    std::vector<std::u16string> cacheTypeList;  // ".doc" ...
    std::u16string hint;                        // what setHint last said
    // Roots a build scans; empty means every volume the system reports.
    std::vector<std::u16string> volumes;
    std::u16string cacheFile;

    bool inCacheTypes(std::u16string_view name) const;
    // Starts a build on its own thread and returns; ignored while one runs. The
    // build counts as running when this returns, so waitBuild right after waits
    // for it. `view` must outlive the build.
    void GetAllFilesActExecute(bool fast, CacheView& view);
    void waitBuild();
    bool building() const;
    // The owner is closing: a running build ends at its next folder, keeping the
    // old list, and no new build starts.
    void requestStop();
    bool stopRequested() const { return stop_.load(); }
    std::vector<std::u16string> listCopy() const;
    void setCacheTypes(std::vector<std::u16string> types);
    // The builds themselves, run on the build's thread.
    // They fill `out`; false when stopped.
    bool Fast_Cache(CacheView& view, std::vector<std::u16string>& out);
    bool precise_Cache(CacheView& view, std::vector<std::u16string>& out);
    // Program start: loads the cache file when there is one and sets the hint.
    // roots: volumes for the per-volume counts; empty means the mounted ones.
    void restoreCache(CacheView& view, const std::vector<std::u16string>& roots = {});
    // Hands the cached files the search wants to addIfPasses (folder with its separator, entry).
    void selectFromCache(const std::vector<std::u16string>& folders, const std::vector<std::u16string>& excludeList,
                         const std::u16string& namePattern, const FileCallback& addIfPasses) const;

private:
    void runBuild(bool fast, CacheView& view);
    std::vector<std::u16string> buildRoots() const;
    void appendDriveCount(CacheView& view, const std::u16string& root, size_t count);
    // Walks every volume root with the cache's types; scan gives the files it found.
    using RootScan = std::function<size_t(const std::u16string& root, const std::function<bool(std::u16string_view)>&)>;
    bool scanRoots(CacheView& view, const RootScan& scan);

    bool inTypes(std::u16string_view name, const std::vector<std::u16string>& types) const;

    mutable std::mutex m_;
    mutable std::shared_mutex listM_;  // cacheList and cacheTypeList
    std::condition_variable done_;
    bool building_ = false;
    std::atomic<bool> stop_{false};
    std::thread builder_;
};

}  // namespace trawlet
