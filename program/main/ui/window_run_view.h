// The run's events shown in the window. They come from the collector and the
// workers and reach the widgets through the hand-off, one at a time.
#pragma once
#include <QStringList>
#include <functional>

#include "main/run/search_run.h"

class QObject;
class ResultGrid;
class WorkerHandOff;
struct StatusLine;

class WindowRunView : public trawlet::RunView {
public:
    // ended: on the UI thread once the run's threads are done, unless the window is closing.
    // buildCache: the collector's request for a cache build, answered when it is done.
    WindowRunView(QObject* window, WorkerHandOff& handOff, StatusLine& status, ResultGrid& grid,
                  std::function<void()> ended, std::function<bool()> buildCache);

    void runStarting();  // the counts and failures of the last run go
    const std::vector<trawlet::Failure>& failures() const { return failed_; }
    // The failures in their text form.
    QStringList failedList() const;

    void showCurrent(const trawlet::Tfileinfo& file) override;
    void addFailed(const trawlet::Failure& failure) override;
    void addFound(const trawlet::Tfileinfo& file) override;
    void showSearched(int32_t searched) override;
    void showTotal(int32_t total) override;
    void endRunUI() override;
    bool buildCacheAndWait() override;

private:
    QObject* window_;
    WorkerHandOff& handOff_;
    StatusLine& status_;
    ResultGrid& grid_;
    std::function<void()> ended_;
    std::function<bool()> buildCache_;
    std::vector<trawlet::Failure> failed_;
    int32_t searchedShown_ = 0;
};
