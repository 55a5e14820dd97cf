// Search paths as people type them: relative, with "." and "..", files among
// the folders, ";" inside a name, hidden folders, excluded folders spelled any
// way. Each case runs the walk and the file-list cache alike, from the input
// check to the found files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "filesel/FastSearchFile.h"
#include "filesel/cache.h"
#include "main/run/prepare_run.h"
#include "main/run/run_controller.h"
#include "main/text/text_util.h"
#include "platform/platform.h"
#include "recording_run_view.h"
#include "temp_dir.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {

// The cache is there at once: no build is asked for.
struct CacheReadyView : testutil::RecordingView {
    bool buildCacheAndWait() override { return true; }
};

// Runs in the folder the test is about; the old one comes back at the end.
struct InFolder {
    fs::path before = fs::current_path();
    explicit InFolder(const fs::path& p) { fs::current_path(p); }
    ~InFolder() { fs::current_path(before); }
};

class RunPaths : public ::testing::Test {
protected:
    void file(const std::string& rel, const std::string& content = "needle") {
        fs::create_directories((dir_.path / rel).parent_path());
        std::ofstream(dir_.path / rel, std::ios::binary) << content;
    }
    std::string abs(const std::string& rel) const { return (dir_.path / rel).string(); }
    std::u16string u(const std::string& s) const { return platform::fromNative(s); }

    RunInput input(std::vector<std::string> paths, std::vector<std::string> exclude = {}) const {
        RunInput in;
        in.prepareLibrary = [] { return true; };
        in.searchText = u"needle";
        in.types.checked[documentTypeByName(u"txt")] = true;
        for (const auto& p : paths) in.paths.push_back(u(p));
        for (const auto& e : exclude) in.excludeList.push_back(u(e));
        return in;
    }

    // The files found, by the walk or (fromCache) by the cache's list of the whole tree.
    std::set<std::string> found(const RunInput& in, bool fromCache) {
        PreparedRun p = prepareRun(in);
        EXPECT_TRUE(p.ok()) << toU8(problemText(p));
        if (!p.ok()) return {};
        RunRequest r = std::move(p.request);
        FileCache cache(u(abs("unused.lst")));
        if (fromCache) {
            r.useCache = true;
            cache.cacheList = TLogicalDisk::walkDrive(u(dir_.path.string() + "/"), nullptr);
            r.selectFromCache = [&cache](const std::vector<std::u16string>& roots,
                                         const std::vector<std::u16string>& exclude, const std::u16string& pattern,
                                         const std::vector<std::u16string>&, const FileCallback& add) {
                cache.selectFromCache(roots, exclude, pattern, add);
            };
        }
        CacheReadyView view;
        {
            SearchRun run(view);
            run.start(std::move(r));
            run.waitIdle();
        }
        EXPECT_EQ(view.failed, std::vector<std::u16string>{});
        std::set<std::string> out;
        for (const auto& f : view.found) out.insert(platform::toNative(f));
        return out;
    }

    testutil::TempDir dir_;
};

TEST_F(RunPaths, RelativeAndUnusualSpellingsFindTheSameFilesByWalkAndCache) {
    file("t/a.txt");
    file("t/sub/b.txt");
    file("t/sub/no.txt", "nothing");
    file("other/c.txt");
    const std::set<std::string> expected = {abs("t/a.txt"), abs("t/sub/b.txt")};
    InFolder here(dir_.path);
    for (const char* spelled : {"t", "./t", "t/", "t//", "./t/./", "other/../t", "t/sub/..", "t/../t/sub/.."}) {
        for (bool fromCache : {false, true}) {
            SCOPED_TRACE(std::string(spelled) + (fromCache ? " from the cache" : " walked"));
            EXPECT_EQ(found(input({spelled}), fromCache), expected);
        }
    }
    // From inside the folder: "." and ".." name it too.
    InFolder inside(dir_.path / "t" / "sub");
    for (bool fromCache : {false, true}) {
        EXPECT_EQ(found(input({".."}), fromCache), expected) << fromCache;
        EXPECT_EQ(found(input({"."}), fromCache), std::set<std::string>{abs("t/sub/b.txt")}) << fromCache;
    }
}

TEST_F(RunPaths, ExcludedFolderIsLeftOutHoweverItIsSpelled) {
    file("t/a.txt");
    file("t/node/in.txt");
    file("t/node/deeper/in.txt");
    file("t/keep/node/nested.txt");  // another folder of the same name
    file("t/NODE.txt");              // a file of that name stays
    InFolder here(dir_.path);
    struct Case {
        const char* root;
        const char* exclude;
        std::set<std::string> expected;
    };
    const std::set<std::string> withoutTopNode = {abs("t/a.txt"), abs("t/keep/node/nested.txt"), abs("t/NODE.txt")};
    const std::set<std::string> withoutAnyNode = {abs("t/a.txt"), abs("t/NODE.txt")};
    const Case cases[] = {
        {"./t", "", withoutTopNode},  // replaced by the absolute path below
        {"./t", "./t/node", withoutTopNode},
        {"./t", "t/node", withoutTopNode},
        {"t", "t/node/", withoutTopNode},
        {"t", "t/keep/../node", withoutTopNode},
        {"./t", "t/NODE", withoutTopNode},
        {"t", "node", withoutAnyNode},
        {"t", "Node", withoutAnyNode},
        // A bare name is looked for below the searched folder, not in it.
        {"t/node", "node", {abs("t/node/in.txt"), abs("t/node/deeper/in.txt")}},
    };
    for (const auto& c : cases) {
        const std::string exclude = *c.exclude ? c.exclude : abs("t/node");
        for (bool fromCache : {false, true}) {
            SCOPED_TRACE(std::string(c.root) + " --exclude " + exclude + (fromCache ? " from the cache" : " walked"));
            EXPECT_EQ(found(input({c.root}, {exclude}), fromCache), c.expected);
        }
    }
}

TEST_F(RunPaths, EachPathIsTakenWholeAndAFileIsSearchedAsGiven) {
    file("x;y/a.txt");
    file("x;y/b;c.txt");
    file("x/a.txt");
    file("y/a.txt");
    file("notes", "the needle without an extension");
    file("skip.log", "a needle in a file of a type not chosen");
    file(".hidden.txt");
    InFolder here(dir_.path);
    struct Case {
        std::vector<std::string> paths;
        std::set<std::string> expected;
    };
    const Case cases[] = {
        {{"x;y"}, {abs("x;y/a.txt"), abs("x;y/b;c.txt")}},
        {{abs("x;y")}, {abs("x;y/a.txt"), abs("x;y/b;c.txt")}},
        {{"x;y/b;c.txt"}, {abs("x;y/b;c.txt")}},
        {{"x", "y"}, {abs("x/a.txt"), abs("y/a.txt")}},
        // Named files whatever their type, name or hidden state; a file named twice once.
        {{"notes", "./notes", "skip.log", ".hidden.txt"}, {abs("notes"), abs("skip.log"), abs(".hidden.txt")}},
        {{"x/a.txt", "y"}, {abs("x/a.txt"), abs("y/a.txt")}},
    };
    for (const auto& c : cases)
        for (bool fromCache : {false, true}) {
            SCOPED_TRACE(c.paths[0] + (fromCache ? " from the cache" : " walked"));
            RunInput in = input(c.paths);
            in.filters.noHiddenFiles = true;
            EXPECT_EQ(found(in, fromCache), c.expected);
        }

    // The size and date conditions hold for a named file as well.
    RunInput in = input({"notes"});
    in.filters.sizeCheck = true;
    in.filters.sizeBoxIndex = 0;
    in.filters.sizeEdit1 = 1;  // at least 1 KB
    EXPECT_EQ(found(in, false), std::set<std::string>{});
}

TEST_F(RunPaths, APathThatIsNeitherFolderNorFileIsNamedInTheProblem) {
    file("x/a.txt");
    InFolder here(dir_.path);
    for (const char* missing : {"x;y", "nowhere.txt", "x/a.txt/more", ""}) {
        RunInput in = input({"x", missing});
        PreparedRun p = prepareRun(in);
        EXPECT_EQ(p.problem, RunProblem::MissingPath) << missing;
        EXPECT_EQ(problemText(p), u"文件或文件夹不存在！\r\n" + u(missing));
    }
}

TEST_F(RunPaths, SkipHiddenLeavesOutHiddenFilesWhateverElseTheyAreAndHiddenFoldersWithAllTheyHold) {
    file(".proj/visible.txt");
    file(".proj/.hidden/in.txt");
    file(".proj/.hidden/sub/deep.txt");
    file(".proj/sub/.inner/deep.txt");
    file(".proj/.ro.txt");
    file(".proj/sub/ok.txt");
    ::chmod(abs(".proj/.ro.txt").c_str(), 0444);  // hidden and read-only
    InFolder here(dir_.path);
    // The folder searched is hidden itself: it was named, so it is searched.
    const std::set<std::string> visible = {abs(".proj/visible.txt"), abs(".proj/sub/ok.txt")};
    for (bool fromCache : {false, true}) {
        SCOPED_TRACE(fromCache ? "from the cache" : "walked");
        RunInput in = input({".proj"});
        in.filters.noHiddenFiles = true;
        EXPECT_EQ(found(in, fromCache), visible);
        in.filters.noHiddenFiles = false;
        EXPECT_EQ(found(in, fromCache).size(), 6u);
    }
}

}  // namespace
