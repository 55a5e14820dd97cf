// Search workers hand large plain-text files to the chunked search, and a stop
// cuts such a file short.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "own_runtime_dir.h"
#include "recording_run_view.h"
#include "platform/platform.h"
#include "main/run/search_run.h"
#include "main/text/text_stream.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {

// Initialised at namespace scope, so the call is made before a test body runs and Files asks for
// the temporary folder.
const bool kOwnTempFolder = testutil::useOwnRuntimeFolder("trawlet-huge-run");

using View = testutil::RecordingView;

struct Files {
    fs::path root = fs::temp_directory_path() / ("trawlet-huge-w-" + std::to_string(::getpid()));
    Files() { fs::create_directories(root); }
    ~Files() { fs::remove_all(root); }
    // The size in the returned record comes from the content, not from the disk. The unnamed
    // stream is closed at the end of its statement, so the file is complete before a worker can
    // open it.
    Tfileinfo add(const std::string& name, const std::string& content) {
        std::ofstream(root / name, std::ios::binary) << content;
        return Tfileinfo{platform::fromNative((root / name).string()), int64_t(content.size()), 0, 0};
    }
};

RunRequest request(std::vector<Tfileinfo> files, const std::u16string& text, bool regex) {
    RunRequest r;
    r.onlyList = true;
    r.listCandidates = std::move(files);
    r.searchText = text;
    r.useRegex = regex;
    // With a single worker the files are taken one after another, which lets the tests compare the
    // found list in order and count on one claim at a time.
    r.workers = 1;
    return r;
}

// The member initialiser saves the old limits before the constructor body changes them. A file
// must exceed 100 bytes to be streamed, so the roughly 300-byte files are and the 6-byte one is
// not.
struct SmallLimits {
    TextStreamLimits saved = textStreamLimits();
    SmallLimits() {
        textStreamLimits().threshold = 100;
        textStreamLimits().chunkBytes = 16;
        textStreamLimits().maxRetainedUnits = 64;
    }
    ~SmallLimits() { textStreamLimits() = saved; }
};

}  // namespace

TEST(WorkerStream, LargeFilesFoundFailedAndCounted) {
    SmallLimits limits;
    Files fx;
    Tfileinfo hit = fx.add("hit.txt", std::string(295, 'a') + "needle");
    Tfileinfo miss = fx.add("miss.log", std::string(300, 'a'));
    Tfileinfo small = fx.add("small.txt", "needle");
    // An endless partial match is that file's failure, not the run's end.
    Tfileinfo partial = fx.add("partial.txt", "<" + std::string(300, 'a'));
    // The plain term makes partial.txt an ordinary miss. With the regex, its "<" and the run of
    // "a" outgrow the 64 retained units, and the file fails.
    for (bool regex : {false, true}) {
        View view;
        SearchRun run(view);
        ASSERT_TRUE(prepareLibraryCopies(platform::fromNative(QUILLON_LIBRARY)));
        run.start(request({hit, miss, small, partial}, regex ? u"needle|<a+>" : u"needle", regex));
        run.waitIdle();
        // Counts the failed file as well as the found and missed ones.
        EXPECT_EQ(run.searchedCount.load(), 4) << regex;
        EXPECT_EQ(view.found, (std::vector<std::u16string>{hit.filename, small.filename})) << regex;
        if (regex) {
            ASSERT_EQ(view.failed.size(), 1u);
            EXPECT_EQ(view.failed[0].substr(view.failed[0].size() - partial.filename.size()), partial.filename);
        } else {
            EXPECT_TRUE(view.failed.empty());
        }
        EXPECT_EQ(view.ends, 1);
    }
}

TEST(WorkerStream, StopCutsALargeFileShort) {
    SmallLimits limits;
    Files fx;
    std::vector<Tfileinfo> files{fx.add("a.txt", std::string(400, 'a') + "needle"),
                                 fx.add("b.txt", std::string(400, 'b') + "needle")};
    View view;
    SearchRun run(view);
    ASSERT_TRUE(prepareLibraryCopies(platform::fromNative(QUILLON_LIBRARY)));
    // Set before start(), as the worker may claim a file at once. The stop is raised on the first
    // claim, so b.txt is never claimed.
    view.onClaim = [&] { run.requestStop(); };
    run.start(request(files, u"needle", false));
    run.waitIdle();
    ASSERT_EQ(view.claimed.size(), 1u);
    EXPECT_EQ(view.claimed.begin()->second, 1);
    EXPECT_TRUE(view.found.empty());  // stopped before its end: neither found nor failed
    EXPECT_TRUE(view.failed.empty());
    // A file cut short does not count as searched, yet the run still reports its end once.
    EXPECT_EQ(run.searchedCount.load(), 0);
    EXPECT_EQ(view.ends, 1);
}
