// The run's events shown in the window. The collector and the workers hand them
// in under a short lock and go on at once; the UI thread shows what has gathered
// in one go, at most every kPaceMs, with the run's end after the last row.
#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <functional>
#include <mutex>
#include <vector>

#include "main/run/search_run.h"
#include "main/ui/result_grid.h"

class WorkerHandOff;
struct StatusLine;

class WindowRunView : public trawlet::RunView {
public:
    // Gathered events are shown no more often than this: a batch costs the UI thread
    // about as much as one row did, so rows arrive as fast as the workers find them.
    static constexpr int kPaceMs = 40;

    // ended: on the UI thread once the run's threads are done and their last row is shown.
    // buildCache: the collector's request for a cache build, answered when it is done.
    WindowRunView(WorkerHandOff& handOff, StatusLine& status, ResultGrid& grid, std::function<void()> ended,
                  std::function<bool()> buildCache);

    void runStarting();  // the counts and failures of the last run go
    const std::vector<trawlet::Failure>& failures() const { return failed_; }
    // The failures in their text form.
    QStringList failedList() const;

    // UI thread: shows what the run's threads have handed in since the last time, the run's
    // end last. A close waits for the threads and calls it so that nothing is lost.
    void showWaiting();
    // UI thread: inside showWaiting (a slot of the grid may close the window from there).
    bool showing() const { return showing_; }

    void showCurrent(const trawlet::Tfileinfo& file) override;
    void addFailed(const trawlet::Failure& failure) override;
    void addFound(const trawlet::Tfileinfo& file) override;
    bool wantsSnippets() const override { return true; }
    void addFoundWithSnippet(const trawlet::Tfileinfo& file, std::u16string snippet) override;
    void showSearched(int32_t searched) override;
    void showTotal(int32_t total) override;
    void endRunUI() override;
    bool buildCacheAndWait() override;

private:
    // What has gathered since the UI thread last looked; per worker in the order handed in.
    struct Batch {
        std::vector<FoundRow> found;
        std::vector<trawlet::Failure> failed;
        int32_t searched = 0;  // the largest count handed in
        int32_t total = -1;
        bool hasCurrent = false;
        trawlet::Tfileinfo current;  // only the latest matters
        bool ended = false;
    };
    template <class Add>
    void handIn(Add&& add);
    void woken();

    WorkerHandOff& handOff_;
    StatusLine& status_;
    ResultGrid& grid_;
    std::function<void()> ended_;
    std::function<bool()> buildCache_;
    std::vector<trawlet::Failure> failed_;
    int32_t searchedShown_ = 0;

    std::mutex mutex_;
    Batch waiting_;
    bool wakePosted_ = false;  // a wake-up is on its way to the UI thread
    QObject wake_;             // context of the wake-ups: they go with the view
    QElapsedTimer shown_;      // since the last showWaiting
    bool showing_ = false;
};
