#include "main/ui/window_run_view.h"

#include <QLabel>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <algorithm>

#include "main/text/locale_format.h"
#include "main/ui/result_grid.h"
#include "main/ui/status_line.h"
#include "main/ui/worker_handoff.h"
#include "platform/ui/qt_text.h"

using namespace trawlet;

WindowRunView::WindowRunView(WorkerHandOff& handOff, StatusLine& status, ResultGrid& grid, std::function<void()> ended,
                             std::function<bool()> buildCache)
    : handOff_(handOff), status_(status), grid_(grid), ended_(std::move(ended)), buildCache_(std::move(buildCache)) {}

void WindowRunView::runStarting() {
    failed_.clear();
    searchedShown_ = 0;
    shown_.invalidate();  // the first row of a run is shown at once
}

QStringList WindowRunView::failedList() const {
    QStringList l;
    for (const auto& f : failed_) l << q(f.text());
    return l;
}

template <class Add>
void WindowRunView::handIn(Add&& add) {
    bool post;
    {
        std::lock_guard lock(mutex_);
        add(waiting_);
        post = !wakePosted_;
        wakePosted_ = true;
    }
    // Called on the UI thread itself (a list run's total, a test): shown at once.
    if (QThread::currentThread() == wake_.thread() && !showing_) {
        showWaiting();
        return;
    }
    if (post)
        QMetaObject::invokeMethod(
            &wake_, [this] { woken(); }, Qt::QueuedConnection);
}

void WindowRunView::woken() {
    const qint64 since = shown_.isValid() ? shown_.elapsed() : qint64(kPaceMs);
    if (since < kPaceMs) {
        QTimer::singleShot(int(kPaceMs - since), &wake_, [this] { showWaiting(); });
        return;
    }
    showWaiting();
}

void WindowRunView::showWaiting() {
    if (showing_) return;
    Batch b;
    {
        std::lock_guard lock(mutex_);
        std::swap(b, waiting_);
        wakePosted_ = false;
    }
    shown_.start();
    showing_ = true;
    if (b.total >= 0) status_.total->setText(QString::number(b.total));
    failed_.insert(failed_.end(), std::make_move_iterator(b.failed.begin()), std::make_move_iterator(b.failed.end()));
    if (!b.found.empty()) status_.found->setText(QString::number(grid_.addRows(b.found)));
    // Workers hand their counts over in any order: never show a smaller one after a larger.
    if (b.searched > searchedShown_) {
        searchedShown_ = b.searched;
        status_.searched->setText(QString::number(b.searched));
    }
    if (b.hasCurrent && !b.ended) {
        status_.file->setText(displayPath(q(b.current.filename)));
        status_.size->setText(q(sizeText(uint64_t(std::max<int64_t>(0, b.current.filesize)))));
    }
    showing_ = false;
    if (b.ended) ended_();
}

void WindowRunView::showCurrent(const Tfileinfo& f) {
    handIn([&](Batch& b) {
        b.current = f;
        b.hasCurrent = true;
    });
}

void WindowRunView::addFailed(const Failure& f) {
    handIn([&](Batch& b) { b.failed.push_back(f); });
}

void WindowRunView::addFound(const Tfileinfo& f) {
    // The texts are made here, outside the lock, on the worker's own time.
    FoundRow row = FoundRow::of(f);
    handIn([&](Batch& b) { b.found.push_back(std::move(row)); });
}

void WindowRunView::addFoundWithSnippet(const Tfileinfo& f, std::u16string snippet) {
    FoundRow row = FoundRow::of(f);
    row.snippet = q(snippet);
    handIn([&](Batch& b) { b.found.push_back(std::move(row)); });
}

void WindowRunView::showSearched(int32_t n) {
    handIn([&](Batch& b) { b.searched = std::max(b.searched, n); });
}

void WindowRunView::showTotal(int32_t n) {
    handIn([&](Batch& b) { b.total = n; });
}

void WindowRunView::endRunUI() {
    // No thread of this run hands anything over after this point; a close that
    // serves the cache build's hand-offs until the run has ended stops waiting.
    handOff_.runEnded();
    handIn([](Batch& b) { b.ended = true; });
}

bool WindowRunView::buildCacheAndWait() { return buildCache_(); }
