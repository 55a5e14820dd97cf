// A RunView that records what a run reports, from any thread.
#pragma once
#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "main/run/search_run.h"

namespace testutil {

// Each override updates its fields under m, so reports from different threads cannot corrupt them;
// claimed counts per file name, so a file shown twice reads 2.
struct RecordingView : trawlet::RunView {
    std::mutex m;
    std::map<std::u16string, int> claimed;
    std::vector<std::u16string> found, failed;
    int ends = 0, total = -1, lastSearched = 0;
    std::function<void()> onClaim;
    void showCurrent(const trawlet::Tfileinfo& f) override {
        std::function<void()> cb;
        {
            std::lock_guard<std::mutex> l(m);
            ++claimed[f.filename];
            // Copied under the lock but called after its release: onClaim may then lock m itself,
            // which would otherwise deadlock.
            cb = onClaim;
        }
        if (cb) cb();
    }
    void addFailed(const trawlet::Failure& f) override {
        std::lock_guard<std::mutex> l(m);
        failed.push_back(f.text());
    }
    void addFound(const trawlet::Tfileinfo& f) override {
        std::lock_guard<std::mutex> l(m);
        found.push_back(f.filename);
    }
    void showSearched(int32_t n) override {
        std::lock_guard<std::mutex> l(m);
        // Keeps the highest count, so late reports cannot lower it: 3, 5, 4 leaves 5.
        lastSearched = std::max(lastSearched, n);
    }
    void showTotal(int32_t n) override {
        std::lock_guard<std::mutex> l(m);
        total = n;
    }
    void endRunUI() override {
        std::lock_guard<std::mutex> l(m);
        ++ends;
    }
};

}  // namespace testutil
