#include "main/ui/window_run_view.h"

#include <QLabel>
#include <QMetaObject>
#include <algorithm>

#include "main/text/locale_format.h"
#include "main/ui/result_grid.h"
#include "main/ui/status_line.h"
#include "main/ui/worker_handoff.h"
#include "platform/ui/qt_text.h"

using namespace trawlet;

WindowRunView::WindowRunView(QObject* window, WorkerHandOff& handOff, StatusLine& status, ResultGrid& grid,
                             std::function<void()> ended, std::function<bool()> buildCache)
    : window_(window),
      handOff_(handOff),
      status_(status),
      grid_(grid),
      ended_(std::move(ended)),
      buildCache_(std::move(buildCache)) {}

void WindowRunView::runStarting() {
    failed_.clear();
    searchedShown_ = 0;
}

void WindowRunView::showCurrent(const Tfileinfo& f) {
    handOff_.call([&] {
        status_.file->setText(q(f.filename));
        status_.size->setText(q(sizeText(uint64_t(std::max<int64_t>(0, f.filesize)))));
    });
}

QStringList WindowRunView::failedList() const {
    QStringList l;
    for (const auto& f : failed_) l << q(f.text());
    return l;
}

void WindowRunView::addFailed(const Failure& f) {
    handOff_.call([&] { failed_.push_back(f); });
}

void WindowRunView::addFound(const Tfileinfo& f) {
    handOff_.call([&] { status_.found->setText(QString::number(grid_.addFile(f))); });
}

void WindowRunView::showSearched(int32_t n) {
    // Workers hand their counts over in any order: never show a smaller one after a larger.
    handOff_.call([&] {
        if (n > searchedShown_) {
            searchedShown_ = n;
            status_.searched->setText(QString::number(n));
        }
    });
}

void WindowRunView::showTotal(int32_t n) {
    handOff_.call([&] { status_.total->setText(QString::number(n)); });
}

void WindowRunView::endRunUI() {
    // No thread of this run hands anything over after this point.
    handOff_.runEnded();
    // Also wakes a close that serves hand-offs until the run has ended.
    QMetaObject::invokeMethod(
        window_,
        [this] {
            if (!handOff_.closing()) ended_();
        },
        Qt::QueuedConnection);
}

bool WindowRunView::buildCacheAndWait() { return buildCache_(); }
