#include "main/run/search_run.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>

#include "extract/FindText.h"
#include "extract/textcache/text_cache.h"
#include "main/match/matching.h"
#include "platform/platform.h"
#include "extract/failure_cause.h"
#include "main/match/hit_snippet.h"
#include "main/match/prefilter.h"
#include "main/text/text_stream.h"
#include "main/text/text_util.h"

namespace trawlet {

namespace {
std::mutex librarySourceLock;
std::u16string librarySource;

std::u16string copyName(int n) { return u"tmpdll" + decimalU16(n) + u"-"; }

bool sameVersion(const platform::DirEntry& a, const platform::DirEntry& b) {
    return a.size == b.size && a.lastWriteTime == b.lastWriteTime;
}

// The library to copy and its size and time; false when there is none to look at.
bool currentSource(std::u16string& src, platform::DirEntry& stamp) {
    {
        std::lock_guard<std::mutex> l(librarySourceLock);
        src = librarySource;
    }
    return !src.empty() && platform::statPath(src, stamp);
}

std::u16string sharedCopyPath(int n, const platform::DirEntry& from) {
    const std::u16string folder = platform::tempFolder();
    if (folder.empty()) return folder;
    return folder + copyName(n) + decimalU16(int64_t(from.size)) + u"-" + decimalU16(int64_t(from.lastWriteTime)) +
           kCopyExt;
}

// The copies of older versions of the library (best effort: Windows keeps a loaded one).
void removeOtherVersions(int n, const std::u16string& keep) {
    const std::u16string folder = platform::tempFolder(), prefix = copyName(n);
    std::vector<std::u16string> old;
    platform::listDirectory(folder, [&](const platform::DirEntry& e) {
        if (e.name.rfind(prefix, 0) == 0 && folder + e.name != keep) old.push_back(folder + e.name);
        return true;
    });
    for (const auto& f : old) platform::deleteFile(f);
}
}  // namespace

std::u16string libraryCopyPath(int n) {
    std::u16string src;
    platform::DirEntry from;
    return currentSource(src, from) ? sharedCopyPath(n, from) : std::u16string();
}

bool prepareLibraryCopies(const std::u16string& source) {
    std::u16string src = source.empty() ? platform::libraryFolder() + kLibraryFile : source;
    // The process's own folder is made when a copy is first needed; what ended
    // processes left goes now.
    if (!platform::fileExists(src) || platform::tempFolder().empty()) return false;
    platform::sweepProcessFolders();
    std::lock_guard<std::mutex> l(librarySourceLock);
    librarySource = src;
    return true;
}

bool makeLibraryCopy(int n, std::u16string& path, std::string& why, bool ownOnly) {
    std::u16string src;
    platform::DirEntry from, copy;
    if (!currentSource(src, from)) {
        why = "no library to copy: " + toU8(src.empty() ? std::u16string(kLibraryFile) : src);
        return false;
    }
    path = sharedCopyPath(n, from);
    const std::u16string scratchFolder = platform::processFolder();
    if (path.empty() || scratchFolder.empty()) {
        why = "no private temporary folder";
        return false;
    }
    // Copies keep the source's time and are named for its size and time: a copy of
    // this version that a run before (or another process) made is used as it is.
    if (!ownOnly && platform::statPath(path, copy) && sameVersion(copy, from)) return true;
    // Written in this process's folder and moved into place whole, so no process
    // ever loads a copy being written.
    const std::u16string scratch = scratchFolder + copyName(n) + u"new" + kCopyExt;
    if (!platform::copyFile(src, scratch)) {
        platform::deleteFile(scratch);
        why = "cannot copy the library to " + toU8(scratch);
        return false;
    }
    if (ownOnly) {
        path = scratch;
        return true;
    }
    if (platform::moveFile(scratch, path)) {
        removeOtherVersions(n, path);
        return true;
    }
    // Another process put its copy there first; a name taken by something else
    // leaves this process with its own copy.
    if (platform::statPath(path, copy) && sameVersion(copy, from)) {
        platform::deleteFile(scratch);
        return true;
    }
    path = scratch;
    return true;
}

ResultRow makeResultRow(int32_t number, const Tfileinfo& f) {
    ResultRow r;
    r.cells[0] = decimalU16(number);
    r.cells[1] = f.filename;
    r.cells[2] = sizeText(uint64_t(f.filesize < 0 ? 0 : f.filesize));
    r.cells[3] = formatDateTime(f.lastwritetime);
    r.cells[4] = f.createDateTime == kUnknownDateTime ? std::u16string() : formatDateTime(f.createDateTime);
    return r;
}

// ---------------- SearchRun ----------------

SearchRun::SearchRun(RunView& view) : view_(view) {}

SearchRun::~SearchRun() {
    requestStop();
    waitIdle();
}

bool SearchRun::running() const { return !searchStopped.load(); }

void SearchRun::threadStarted() {
    std::lock_guard<std::mutex> l(threadsMutex_);
    ++threads_;
}

void SearchRun::threadEnded() {
    std::lock_guard<std::mutex> l(threadsMutex_);
    if (--threads_ == 0) threadsDone_.notify_all();
}

void SearchRun::keepThread(std::thread t) {
    std::lock_guard<std::mutex> l(threadsMutex_);
    threadObjects_.push_back(std::move(t));
}

void SearchRun::waitIdle() {
    std::vector<std::thread> ended;
    {
        std::unique_lock<std::mutex> l(threadsMutex_);
        threadsDone_.wait(l, [this] { return threads_ == 0; });
        ended.swap(threadObjects_);
    }
    // Joined, not only counted: a thread still on its way out when the process
    // ends deadlocks MinGW's thread library in its exit handlers.
    for (auto& t : ended)
        if (t.joinable()) t.join();
}

std::vector<Failure> SearchRun::failedList() const {
    std::lock_guard<std::mutex> l(failedMutex_);
    return failed_;
}

void SearchRun::addFailure(const Failure& given) {
    // The readers' and engines' own words, with the cause in Chinese before them where they tell it.
    Failure f = given;
    f.detail = explainDetail(f.detail);
    {
        std::lock_guard<std::mutex> l(failedMutex_);
        failed_.push_back(f);
    }
    view_.addFailed(f);
}

void SearchRun::start(RunRequest request) {
    waitIdle();  // the previous run's threads are gone before its state is reused
    searchText = request.searchText;
    useRegex = request.useRegex;
    caseSensitive = request.caseSensitive;
    {
        std::lock_guard<std::mutex> l(failedMutex_);
        failed_.clear();
    }
    {
        std::lock_guard<std::mutex> l(indexLock);
        candidateList.clear();
        collecting = !request.onlyList;
    }
    searchedCount = 0;
    libraryFailed = false;
    textcache::beginRun();  // a cache a full disk turned off is tried again
    lastIndex = -1;
    liveWorkers = request.workers;
    stopRequested_ = false;
    searchStopped = false;

    if (request.onlyList) {
        candidateList = std::move(request.listCandidates);
        view_.showTotal(int32_t(candidateList.size()));
        startWorkers(request.workers);
        return;
    }
    threadStarted();
    keepThread(std::thread([this, req = std::move(request)]() mutable {
        collect(std::move(req));
        threadEnded();
    }));
}

void SearchRun::collect(RunRequest req) {
    // The workers read while the folders are walked: candidates reach them in
    // batches, small at first so that reading starts at once, and at least every
    // few milliseconds when the names that pass are few and far between.
    {
        std::lock_guard<std::mutex> l(workerLock);
        liveWorkers = req.workers;
    }
    startWorkers(req.workers);
    std::vector<Tfileinfo> batch;
    size_t batchLimit = 8;
    auto lastHandOver = std::chrono::steady_clock::now();
    auto handOver = [&] {
        int32_t total;
        {
            std::lock_guard<std::mutex> l(indexLock);
            for (auto& c : batch) candidateList.push_back(std::move(c));
            total = int32_t(candidateList.size());
        }
        batch.clear();
        moreCandidates.notify_all();
        view_.showTotal(total);
        batchLimit = std::min<size_t>(batchLimit * 2, 256);
        lastHandOver = std::chrono::steady_clock::now();
    };
    auto add = [&](const std::u16string& folder, const platform::DirEntry& e) {
        if (!addIfPasses(folder, e, req.typeList, req.filters, batch)) {
            if (!batch.empty() && std::chrono::steady_clock::now() - lastHandOver > std::chrono::milliseconds(20))
                handOver();
            return;
        }
        if (batch.size() >= batchLimit) handOver();
    };
    try {
        for (const auto& file : req.files) {
            platform::DirEntry e;
            if (searchStopped.load(std::memory_order_relaxed)) break;
            if (!platform::statPath(file, e)) addFailure(Failure(kFailEntry, platform::lastErrorText(), file));
            else if (addNamedFile(file, e, req.filters, batch) && batch.size() >= batchLimit) handOver();
        }
        if (req.useCache && req.selectFromCache && !req.folders.empty()) {
            // The walk never enters a hidden folder; the cache's list has them all.
            HiddenFolders hidden(req.folders);
            auto addVisible = [&](const std::u16string& folder, const platform::DirEntry& e) {
                if (!req.filters.skipHidden || !hidden.holds(folder)) add(folder, e);
            };
            if (view_.buildCacheAndWait())
                req.selectFromCache(req.folders, req.excludeList, req.namePattern, req.typeList, addVisible);
        } else {
            for (const auto& folder : req.folders) {
                if (searchStopped.load(std::memory_order_relaxed)) break;
                walkFolder(
                    folder, req.namePattern, req.excludeList, searchStopped, add,
                    [this](const Failure& f) { addFailure(f); }, req.filters.skipHidden);
            }
        }
    } catch (const std::exception& e) {
        // A name pattern the mask syntax rejects: nothing more is collected and
        // the run ends normally, with the reason in the failed list.
        addFailure(Failure(kFailUnexpected, toU16(e.what()), req.namePattern));
        batch.clear();
    }
    handOver();
    // The total is given before the workers may end the run: nothing of the run
    // reaches the view after its end.
    {
        std::lock_guard<std::mutex> l(indexLock);
        collecting = false;
    }
    moreCandidates.notify_all();
}

void SearchRun::startWorkers(int n) {
    for (int i = 1; i <= n; ++i) {
        threadStarted();
        auto* w = new TFindThread(*this, searchText, useRegex, uint8_t(i));
        keepThread(std::thread([this, w] {
            w->Execute();
            delete w;
            threadEnded();
        }));
    }
}

// ---------------- TFindThread ----------------

TFindThread::TFindThread(SearchRun& run, std::u16string text, bool regex, uint8_t no)
    : run_(run), findText(std::move(text)), threadNo(no), regexMode(regex) {}

// The copy is made and loaded when the worker first needs it, so a run over text
// files never copies the library.
bool TFindThread::loadLibraryCopy(std::u16string& why) {
    if (libHandle) return true;
    if (libraryUnusable_) {
        why = libraryError_;
        return false;
    }
    std::string reason;
    std::u16string copy;
    if (makeLibraryCopy(threadNo, copy, reason)) {
        libHandle = platform::loadLibrary(copy);
        // A process using another version of the library may have removed the shared
        // copy between the look and the load: then a copy of this process's own.
        if (!libHandle && makeLibraryCopy(threadNo, copy, reason, /*ownOnly=*/true))
            libHandle = platform::loadLibrary(copy);
        if (!libHandle && reason.empty()) reason = "cannot load " + toU8(copy) + ": " + platform::lastLoadError();
    }
    if (libHandle) {
        auto entry = reinterpret_cast<doc2str_fn>(platform::getProcAddress(libHandle, "doc2str"));
        if (entry) {
            docEntries[threadNo] = entry;
            return true;
        }
        platform::freeLibrary(libHandle);
        libHandle = nullptr;
        reason = "no doc2str in " + toU8(copy);
    }
    libraryUnusable_ = true;
    libraryError_ = toU16(reason);
    run_.libraryFailed = true;
    why = libraryError_;
    return false;
}

void TFindThread::Execute() {
    readerStopFlag = &run_.searchStopped;
    auto test = regexMode ? &matchRegex : &matchTerms;
    // Most text files, and most kept texts of documents, can be ruled out on their
    // bytes. Made at the first of them: a run over none of them never needs it.
    std::unique_ptr<PlainTermPrefilter> prefilter;
    bool prefilterMade = false;
    auto bytesLook = [&]() -> const PlainTermPrefilter* {
        if (!prefilterMade) {
            prefilterMade = true;
            if (regexMode) {
                prefilter = makeRegexPrefilter(findText, platform::legacyCodePage(), run_.caseSensitive.load());
            } else {
                prefilter = std::make_unique<PlainTermPrefilter>(splitTerms(findText), platform::legacyCodePage(),
                                                                 run_.caseSensitive.load());
                if (!prefilter->usable()) prefilter.reset();
            }
        }
        return prefilter.get();
    };
    textcache::KeptText kept;
    for (;;) {
        Tfileinfo c;
        {
            std::unique_lock<std::mutex> l(run_.indexLock);
            auto more = [&] { return run_.lastIndex + 1 < int32_t(run_.candidateList.size()); };
            auto stopped = [&] { return run_.searchStopped.load(std::memory_order_relaxed); };
            // No worker ends while the collector still works: the run's end comes
            // after its last total. A stop ends the walk too, and the collector
            // then wakes everyone.
            run_.moreCandidates.wait(l, [&] { return !run_.collecting || (more() && !stopped()); });
            if (stopped() || !more()) break;
            c = run_.candidateList[size_t(++run_.lastIndex)];
        }
        run_.view_.showCurrent(c);
        if (c.filesize <= 0) {
            failure = Failure(kFailEmptyFile, c.filename);
            run_.addFailure(failure);
        } else {
            // An error escaping the reader or the test is reported as this file's
            // failure; the worker goes on with the next candidate.
            try {
                Failure fail;
                std::u16string text;
                // Large plain-text files are read and tested in chunks.
                StreamOutcome streamed =
                    uint64_t(c.filesize) > textStreamLimits().threshold && isPlainTextPath(c.filename)
                        ? searchTextFileInChunks(c.filename, findText, regexMode, run_.caseSensitive.load(),
                                                 run_.searchStopped, fail)
                        : StreamOutcome::NotStreamed;
                if (streamed == StreamOutcome::Stopped) break;  // cut short: neither searched nor failed
                if (streamed == StreamOutcome::Matched) {
                    fileInfo = c;
                    run_.view_.addFound(fileInfo);
                } else if (streamed == StreamOutcome::Failed) {
                    failure = fail;
                    run_.addFailure(failure);
                } else if (streamed == StreamOutcome::NotStreamed) {
                    const bool plain = isPlainTextPath(c.filename);
                    if (!plain && !heapPrepared_) {
                        heapPrepared_ = true;
                        platform::prepareThreadHeap();
                    }
                    bool ruledOut = plain && bytesLook() && bytesLook()->cannotMatch(c.filename, c.filesize);
                    std::u16string why;
                    // A kept text needs no library copy, and is decoded only when its bytes may match.
                    const bool wasKept = !ruledOut && !plain &&
                                         GetKeptText(c.filename, kept, bytesLook(), c.stamped ? &c.stamp : nullptr);
                    if (wasKept) {
                        fail = std::move(kept.fail);
                        if (!fail.empty()) {
                        } else if (kept.ruledOut || (bytesLook() && bytesLook()->cannotMatchText(kept.utf8())))
                            ruledOut = true;
                        else text = kept.text();
                    }
                    // Once the worker has its library, the reader alone tells a locked Word file.
                    if (ruledOut || wasKept) {
                    } else if (!libHandle && needsDocLibrary(c.filename) && !loadLibraryCopy(why))
                        fail = Failure(kFailUnexpected, kLibraryLoadFailed + why, c.filename);
                    else GetFileText(c.filename, threadNo, fail, text, /*keptLookedUp=*/!plain);
                    if (ruledOut) {
                    } else if (!fail.empty()) {
                        failure = fail;
                        run_.addFailure(failure);
                    } else if (test(text, findText, run_.caseSensitive.load())) {
                        fileInfo = c;
                        if (run_.view_.wantsSnippets())
                            run_.view_.addFoundWithSnippet(
                                fileInfo, hitSnippet(text, findText, regexMode, run_.caseSensitive.load()));
                        else run_.view_.addFound(fileInfo);
                    }
                }
            } catch (const ReaderStopped&) {
                break;  // cut short by a stop, like a large text file: neither searched nor failed
            } catch (const std::bad_alloc&) {
                failure = Failure(kFailUnexpected, u"内存不足", c.filename);
                run_.addFailure(failure);
            } catch (const std::exception& e) {
                failure = Failure(kFailUnexpected, toU16(e.what()), c.filename);
                run_.addFailure(failure);
            }
        }
        int32_t searched = run_.searchedCount.fetch_add(1) + 1;
        run_.view_.showSearched(searched);
    }
}

TFindThread::~TFindThread() {
    if (libHandle) {
        docEntries[threadNo] = nullptr;
        platform::freeLibrary(libHandle);
    }
    bool last;
    {
        std::lock_guard<std::mutex> l(run_.workerLock);
        last = --run_.liveWorkers < 1;
    }
    if (last) {
        run_.searchStopped = true;
        run_.view_.endRunUI();
        std::lock_guard<std::mutex> l(run_.indexLock);
        run_.candidateList.clear();
        run_.candidateList.shrink_to_fit();
    }
}

}  // namespace trawlet
