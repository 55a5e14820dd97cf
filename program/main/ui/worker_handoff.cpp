/*
 * A thread other than the UI thread queues its call and sleeps until the UI thread has run it in
 * serve, which is reached through a posted wake-up or from one of the two serving loops.
 */
#include "main/ui/worker_handoff.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <chrono>

void WorkerHandOff::call(const std::function<void()>& fn) {
    if (closing_) return;
    if (QThread::currentThread() == ui_->thread()) {
        ++depth_;
        fn();
        --depth_;
        return;
    }
    // Only pointers are queued, to this stack frame and the caller's fn, so the wait must last
    // until done is set.
    Waiting w{&fn};
    std::unique_lock lock(mutex_);
    waiting_.push_back(&w);
    posted_.notify_all();
    QMetaObject::invokeMethod(
        ui_, [this] { serve(); }, Qt::QueuedConnection);
    done_.wait(lock, [&] { return w.done; });
}

void WorkerHandOff::serve() {
    std::unique_lock lock(mutex_);
    while (!waiting_.empty()) {
        Waiting* w = waiting_.front();
        waiting_.pop_front();
        // Unlocked while fn runs, so that other threads can queue calls meanwhile.
        lock.unlock();
        ++depth_;
        (*w->fn)();
        --depth_;
        lock.lock();
        w->done = true;
        done_.notify_all();
    }
}

void WorkerHandOff::runEnded() {
    std::lock_guard lock(mutex_);
    runLive_ = false;
    posted_.notify_all();
}

void WorkerHandOff::serveUntilRunEnds() {
    for (;;) {
        serve();
        std::unique_lock lock(mutex_);
        posted_.wait(lock, [this] { return !runLive_ || !waiting_.empty(); });
        if (!runLive_ && waiting_.empty()) break;
    }
}

void WorkerHandOff::serveWhile(const std::function<bool()>& busy) {
    while (busy()) {
        serve();
        std::unique_lock lock(mutex_);
        posted_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !waiting_.empty(); });
    }
}
