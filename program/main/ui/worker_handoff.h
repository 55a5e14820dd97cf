// Blocking calls onto the UI thread from the cache build's thread and from a
// collector that asks for a cache build (a run's rows and counts go through
// WindowRunView's batches, which nobody waits for).
// A mailbox of our own, not blocking queued calls, so that a close can serve the
// waiting calls without a nested event loop (one started inside a posted event
// need not see newer posted events).
#pragma once
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class QObject;

class WorkerHandOff {
public:
    // uiObject: lives on the UI thread; the wake-ups are posted to it.
    explicit WorkerHandOff(QObject* uiObject) : ui_(uiObject) {}

    // Any thread: runs fn on the UI thread and returns once it has run. On the UI
    // thread itself fn runs at once. Nothing runs once the window is closing.
    void call(const std::function<void()>& fn);
    // UI thread: runs every waiting call, oldest first.
    void serve();

    // A run's collector may hand over calls from runStarted until runEnded.
    void runStarted() { runLive_ = true; }
    void runEnded();
    // From now on calls are refused.
    void close() { closing_ = true; }
    bool closing() const { return closing_; }
    // UI thread: inside a call handed over by another thread.
    bool inHandOff() const { return depth_ > 0; }

    // UI thread: serves calls until the run has ended and none is waiting.
    void serveUntilRunEnds();
    // UI thread: serves calls while busy() holds, looking again at least every 20 ms.
    void serveWhile(const std::function<bool()>& busy);

private:
    struct Waiting {
        const std::function<void()>* fn;
        bool done = false;
    };
    QObject* ui_;
    std::mutex mutex_;
    std::condition_variable done_;    // a call has run
    std::condition_variable posted_;  // a call is waiting, or the run has ended
    std::deque<Waiting*> waiting_;
    std::atomic<bool> closing_{false};
    std::atomic<bool> runLive_{false};
    int depth_ = 0;
};
