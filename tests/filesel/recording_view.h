// A cache view that writes down what the build tells the window, for the
// Linux cache tests and the Windows build under Wine.
#pragma once
#include <string>
#include <vector>

#include "filesel/cache.h"

namespace cachetest {

struct RecordingView : trawlet::CacheView {
    std::vector<std::u16string> calls;
    void buildStarted() override { calls.push_back(u"started"); }
    void showProgress(const std::u16string& t) override { calls.push_back(u"progress " + t); }
    void setHint(const std::u16string& h) override { calls.push_back(u"hint " + h); }
    void showMessage(const std::u16string& m) override { calls.push_back(u"message " + m); }
    void buildEnded() override { calls.push_back(u"ended"); }
};

}  // namespace cachetest
