// A search run without any window: run state, collector, workers, run end.
// Front ends implement RunView; the window collects the events in batches that
// its UI thread shows, the command line prints them.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "extract/failure.h"
#include "filesel/filters.h"
#include "main/run/tfileinfo.h"

namespace trawlet {

class RunView {
public:
    virtual ~RunView() = default;
    virtual void showCurrent(const Tfileinfo& file) = 0;  // a worker starts reading this file
    virtual void addFailed(const Failure& failure) = 0;   // a file could not be read
    virtual void addFound(const Tfileinfo& file) = 0;     // a file holds the search text
    // A view that shows why a file matched gets the line of its first hit too (hitSnippet).
    virtual bool wantsSnippets() const { return false; }
    virtual void addFoundWithSnippet(const Tfileinfo& file, std::u16string /*snippet*/) { addFound(file); }
    virtual void showSearched(int32_t searched) = 0;  // files read so far, by one worker's count
    virtual void showTotal(int32_t total) = 0;        // candidates so far; the last call has them all
    virtual void endRunUI() = 0;                      // once per run, after the last worker
    // Collector asks for a cache build and waits for it; false when no cache exists.
    virtual bool buildCacheAndWait() { return false; }
};

// Library file beside the program and the name of worker n's private copy.
#ifdef _WIN32
inline constexpr const char16_t* kLibraryFile = u"quillon.dll";
inline constexpr const char16_t* kCopyExt = u".dll";
#else
inline constexpr const char16_t* kLibraryFile = u"libquillon.so";
inline constexpr const char16_t* kCopyExt = u".so";
#endif
// Worker n's copy of the library's present version, in the user's private
// temporary folder, shared by the runs and processes of this user; empty when that
// folder cannot be made or there is no library.
std::u16string libraryCopyPath(int n);
// Checks that the copies can be made from `source` (default: the library beside
// the program) and remembers it. The copies themselves are made when a worker
// first meets a file that needs the library, and kept for later runs.
bool prepareLibraryCopies(const std::u16string& source = {});
// Makes worker n's copy unless an identical one is there; `path` is the copy to
// load (libraryCopyPath(n), or one of this process alone when that name is held by
// something else or `ownOnly` asks for one). False with the reason.
bool makeLibraryCopy(int n, std::u16string& path, std::string& why, bool ownOnly = false);

// Everything a folder or list run needs, read from the front end at run start.
struct RunRequest {
    std::u16string searchText;  // normalised
    bool useRegex = false;
    bool caseSensitive = true;
    int workers = 1;  // 1 or 5
    // folder branch
    std::vector<std::u16string> folders;  // reduced
    std::vector<std::u16string> files;    // named as search paths, searched before the folders
    std::u16string namePattern = u"*";
    std::vector<std::u16string> typeList;
    std::vector<std::u16string> excludeList;
    FilterSettings filters;
    bool useCache = false;
    // Cache selection (the cache branch): appends through the given per-file filter.
    std::function<void(const std::vector<std::u16string>& folders, const std::vector<std::u16string>& excludeList,
                       const std::u16string& namePattern, const std::vector<std::u16string>& typeList,
                       const FileCallback& addIfPasses)>
        selectFromCache;
    // only-list branch
    bool onlyList = false;
    std::vector<Tfileinfo> listCandidates;
};

class SearchRun {
public:
    explicit SearchRun(RunView& view);
    ~SearchRun();  // requests a stop and waits for every thread of the run
    SearchRun(const SearchRun&) = delete;
    SearchRun& operator=(const SearchRun&) = delete;

    // Starts the collector (folder branch) or the workers (only-list branch) and
    // returns at once. The caller has checked the input.
    void start(RunRequest request);
    void requestStop() {
        stopRequested_.store(true, std::memory_order_relaxed);
        searchStopped.store(true, std::memory_order_relaxed);
    }
    // The last run was stopped before its end (a run that ends by itself clears it at its start).
    bool stopRequested() const { return stopRequested_.load(std::memory_order_relaxed); }
    bool running() const;
    void waitIdle();  // until every thread of the run has ended

    // Run state
    std::u16string searchText;
    bool useRegex = false;
    std::atomic<bool> caseSensitive{true};
    std::atomic<bool> searchStopped{true};
    int32_t liveWorkers = 0;
    int32_t lastIndex = -1;
    // The collector is still adding candidates: workers read while the folders
    // are walked, and wait for more rather than end. Both under indexLock.
    bool collecting = false;
    std::condition_variable moreCandidates;
    std::atomic<int32_t> searchedCount{0};
    // Set when a worker could not load its library copy: files went unread.
    std::atomic<bool> libraryFailed{false};
    std::vector<Tfileinfo> candidateList;
    std::mutex indexLock, workerLock;

    std::vector<Failure> failedList() const;

private:
    friend class TFindThread;
    void collect(RunRequest request);
    void startWorkers(int n);
    void threadStarted();
    void threadEnded();
    void keepThread(std::thread t);
    void addFailure(const Failure& f);

    RunView& view_;
    std::atomic<bool> stopRequested_{false};
    mutable std::mutex failedMutex_;
    std::vector<Failure> failed_;
    std::mutex threadsMutex_;
    std::condition_variable threadsDone_;
    int threads_ = 0;
    std::vector<std::thread> threadObjects_;  // joined by waitIdle
};

// One worker: claims candidates one at a time until none is left and none can
// come, or a stop is requested.
class TFindThread {
public:
    TFindThread(SearchRun& run, std::u16string findText, bool regexMode, uint8_t threadNo);
    ~TFindThread();
    void Execute();

private:
    bool loadLibraryCopy(std::u16string& why);

    SearchRun& run_;
    Tfileinfo fileInfo;
    std::u16string findText;
    void* libHandle = nullptr;
    uint8_t threadNo = 1;
    Failure failure;
    bool regexMode = false;
    bool libraryUnusable_ = false;
    bool heapPrepared_ = false;
    std::u16string libraryError_;
};

// The five text cells of a result row.
struct ResultRow {
    std::u16string cells[5];
};
ResultRow makeResultRow(int32_t number, const Tfileinfo& f);

}  // namespace trawlet
