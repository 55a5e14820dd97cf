#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "extract/FindText.h"
#include "own_runtime_dir.h"
#include "recording_run_view.h"
#include "platform/platform.h"
#include "main/run/search_run.h"
#include "main/text/text_util.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {

using testutil::RecordingView;

const bool kOwnTempFolder = testutil::useOwnRuntimeFolder("trawlet-core-test");

struct Fixture {
    fs::path root;
    Fixture() {
        root = fs::temp_directory_path() / ("trawlet-run-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
        fs::create_directories(root);
        EXPECT_TRUE(prepareLibraryCopies(platform::fromNative(FAKE_QUILLON_PATH)));
    }
    ~Fixture() { fs::remove_all(root); }
    Tfileinfo file(const std::string& name, const std::string& content) {
        std::ofstream(root / name, std::ios::binary) << content;
        return Tfileinfo{platform::fromNative((root / name).string()), int64_t(content.size()), 0, 0};
    }
};

RunRequest listRequest(std::vector<Tfileinfo> files, const std::u16string& text, int workers, bool regex = false,
                       bool caseSensitive = true) {
    RunRequest r;
    r.onlyList = true;
    r.listCandidates = std::move(files);
    r.searchText = text;
    r.workers = workers;
    r.useRegex = regex;
    r.caseSensitive = caseSensitive;
    return r;
}

}  // namespace

TEST(Workers, EveryCandidateClaimedOnceAndRunEndsOnce) {
    Fixture fx;
    std::vector<Tfileinfo> files;
    for (int i = 0; i < 400; ++i)
        files.push_back(fx.file("f" + std::to_string(i) + ".txt", i % 3 == 0 ? "has needle" : "nothing"));
    RecordingView view;
    {
        SearchRun run(view);
        run.start(listRequest(files, u"needle", 5));
        run.waitIdle();
        EXPECT_EQ(run.searchedCount.load(), 400);
        EXPECT_TRUE(run.searchStopped.load());
    }
    EXPECT_EQ(view.ends, 1);
    EXPECT_EQ(view.claimed.size(), 400u);
    for (const auto& [name, n] : view.claimed) EXPECT_EQ(n, 1) << toU8(name);
    EXPECT_EQ(view.found.size(), 134u);
    EXPECT_EQ(view.lastSearched, 400);
    EXPECT_TRUE(view.failed.empty());
}

TEST(Workers, FewOrNoCandidates) {
    Fixture fx;
    for (int count : {0, 2}) {
        std::vector<Tfileinfo> files;
        for (int i = 0; i < count; ++i) files.push_back(fx.file("g" + std::to_string(i) + ".txt", "x"));
        RecordingView view;
        SearchRun run(view);
        ASSERT_TRUE(prepareLibraryCopies(platform::fromNative(FAKE_QUILLON_PATH)));
        run.start(listRequest(files, u"x", 5));
        run.waitIdle();
        EXPECT_EQ(view.ends, 1);
        EXPECT_EQ(view.total, count);
        EXPECT_EQ(run.searchedCount.load(), count);
    }
}

TEST(Workers, StopClaimsNothingMore) {
    Fixture fx;
    std::vector<Tfileinfo> files;
    for (int i = 0; i < 50; ++i) files.push_back(fx.file("s" + std::to_string(i) + ".txt", "needle"));
    RecordingView view;
    SearchRun run(view);
    view.onClaim = [&] { run.requestStop(); };
    run.start(listRequest(files, u"needle", 1));
    run.waitIdle();
    EXPECT_EQ(view.claimed.size(), 1u);
    EXPECT_EQ(view.found.size(), 1u);  // the file in hand is finished and can still be found
    EXPECT_EQ(view.ends, 1);
}

TEST(Workers, EmptyVanishedAndFailingFiles) {
    Fixture fx;
    Tfileinfo empty = fx.file("zero.txt", "");
    Tfileinfo gone = fx.file("gone.txt", "needle");
    fs::remove(platform::toNative(gone.filename));
    Tfileinfo shortDoc = fx.file("short.doc", "ab");
    Tfileinfo good = fx.file("good.txt", "needle");
    Tfileinfo big = fx.file("big.txt", std::string(60, 'a') + "!");
    RecordingView view;
    SearchRun run(view);
    run.start(listRequest({empty, gone, shortDoc, good}, u"needle", 1));
    run.waitIdle();
    EXPECT_EQ(run.searchedCount.load(), 4);
    EXPECT_EQ(view.found, std::vector<std::u16string>{good.filename});
    ASSERT_EQ(view.failed.size(), 2u);
    EXPECT_EQ(view.failed[0], u"提示：文件为空。|文件大小为0字节|" + empty.filename);
    // The short Word file is reported and the worker goes on to the next file.
    EXPECT_EQ(view.failed[1].rfind(kFailUnexpected, 0), 0u);
    EXPECT_EQ(view.failed[1].substr(view.failed[1].size() - shortDoc.filename.size()), shortDoc.filename);

    // A vanished file is tested against the empty text: found by an expression
    // that matches it when case is ignored.
    RecordingView v2;
    SearchRun run2(v2);
    ASSERT_TRUE(prepareLibraryCopies(platform::fromNative(FAKE_QUILLON_PATH)));
    run2.start(listRequest({gone}, u"x*", 1, true, false));
    run2.waitIdle();
    EXPECT_EQ(v2.found.size(), 1u);
    EXPECT_TRUE(v2.failed.empty());

    // An engine limit reached on a file's text is that file's failure.
    RecordingView v3;
    SearchRun run3(v3);
    ASSERT_TRUE(prepareLibraryCopies(platform::fromNative(FAKE_QUILLON_PATH)));
    run3.start(listRequest({big, good}, u"^(a|aa)+$", 1, true, true));
    run3.waitIdle();
    EXPECT_EQ(run3.searchedCount.load(), 2);
    ASSERT_EQ(v3.failed.size(), 1u);
    EXPECT_NE(v3.failed[0].find(big.filename), std::u16string::npos);
}

TEST(Workers, LibraryCopiesPerWorker) {
    Fixture fx;
    // The dispatch hands the library only what starts like a Word file.
    const std::string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    Tfileinfo doc = fx.file("word.doc", compound + "not really a doc but long enough");
    Tfileinfo emptyDoc = fx.file("empty.doc", compound + "also long enough");
    Tfileinfo text = fx.file("plain.txt", "fake text of");
    for (int i = 1; i <= 5; ++i) platform::deleteFile(libraryCopyPath(i));

    // Text files alone never need the library: no copy is made.
    RecordingView v0;
    {
        SearchRun run(v0);
        run.start(listRequest({text}, u"fake text of", 5));
        run.waitIdle();
    }
    EXPECT_EQ(v0.found.size(), 1u);
    for (int i = 1; i <= 5; ++i) EXPECT_FALSE(platform::fileExists(libraryCopyPath(i))) << i;

    RecordingView view;
    {
        SearchRun run(view);
        run.start(listRequest({doc, emptyDoc}, u"fake text of", 1));
        run.waitIdle();
        EXPECT_FALSE(run.libraryFailed.load());
    }
    EXPECT_EQ(view.found, std::vector<std::u16string>{doc.filename});
    ASSERT_EQ(view.failed.size(), 1u);
    EXPECT_EQ(view.failed[0], Failure(kFailDoc, emptyDoc.filename).text());
    // The worker that met a Word file made its copy, kept for later runs in the
    // user's private folder.
    EXPECT_TRUE(platform::fileExists(libraryCopyPath(1)));
    for (int i = 2; i <= 5; ++i) EXPECT_FALSE(platform::fileExists(libraryCopyPath(i))) << i;
    EXPECT_EQ(libraryCopyPath(1).rfind(platform::tempFolder(), 0), 0u);

    // A copy that cannot be loaded is a failure of every file that needs it, and
    // of the run; the other files are still searched.
    Tfileinfo notALibrary = fx.file("not-a-library.so", "plain bytes");
    for (int i = 1; i <= 5; ++i) platform::deleteFile(libraryCopyPath(i));
    ASSERT_TRUE(prepareLibraryCopies(notALibrary.filename));
    RecordingView v2;
    SearchRun run2(v2);
    for (int workers : {1, 5}) {
        v2.found.clear();
        v2.failed.clear();
        run2.start(listRequest({doc, text, emptyDoc}, u"fake text of", workers));
        run2.waitIdle();
        EXPECT_EQ(run2.searchedCount.load(), 3);
        EXPECT_TRUE(run2.libraryFailed.load());
        EXPECT_EQ(v2.found, std::vector<std::u16string>{text.filename});
        ASSERT_EQ(v2.failed.size(), 2u);
        for (const auto& f : v2.failed) EXPECT_NE(f.find(kLibraryLoadFailed), std::u16string::npos) << toU8(f);
    }
    EXPECT_EQ(v2.ends, 2);
    EXPECT_FALSE(prepareLibraryCopies(u"/nonexistent/libquillon.so"));

    // The next run with a loadable library replaces the copy and is not marked.
    ASSERT_TRUE(prepareLibraryCopies(platform::fromNative(FAKE_QUILLON_PATH)));
    v2.found.clear();
    run2.start(listRequest({doc}, u"fake text of", 1));
    run2.waitIdle();
    EXPECT_FALSE(run2.libraryFailed.load());
    EXPECT_EQ(v2.found, std::vector<std::u16string>{doc.filename});
}

namespace {
// In a child process: worker 1's copy made and loaded; the exit code says how it went.
int copyAndLoadInChild() {
    pid_t pid = ::fork();
    if (pid != 0) return pid;
    std::u16string path;
    std::string why;
    if (!prepareLibraryCopies(platform::fromNative(FAKE_QUILLON_PATH)) || !makeLibraryCopy(1, path, why)) ::_exit(2);
    void* lib = platform::loadLibrary(path);
    ::_exit(lib && platform::getProcAddress(lib, "doc2str") ? 0 : 3);
}
int waitChild(int pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

// Processes at once share one copy of each worker's library, made once and moved
// into place whole; a later process uses it as it is; a copy of another version is
// removed, and a name held by something else leaves a process its own copy.
TEST(Workers, LibraryCopiesSharedByProcesses) {
    Fixture fx;
    const std::u16string copy = libraryCopyPath(1);
    ASSERT_FALSE(copy.empty());
    platform::deleteFile(copy);
    const std::u16string older = platform::tempFolder() + u"tmpdll1-1-2" + kCopyExt;
    ASSERT_EQ(platform::replaceFileAtomically(older, "old", 3), platform::WriteResult::Ok);

    std::vector<int> children;
    for (int i = 0; i < 6; ++i) children.push_back(copyAndLoadInChild());
    for (int pid : children) EXPECT_EQ(waitChild(pid), 0);
    platform::DirEntry source, made;
    ASSERT_TRUE(platform::statPath(platform::fromNative(FAKE_QUILLON_PATH), source));
    ASSERT_TRUE(platform::statPath(copy, made));
    EXPECT_EQ(made.size, source.size);
    EXPECT_EQ(made.lastWriteTime, source.lastWriteTime);
    EXPECT_FALSE(platform::fileExists(older));

    platform::FileStamp before, after;
    ASSERT_TRUE(platform::fileStamp(copy, before));
    EXPECT_EQ(waitChild(copyAndLoadInChild()), 0);
    ASSERT_TRUE(platform::fileStamp(copy, after));
    EXPECT_EQ(after.fileId, before.fileId);
    EXPECT_EQ(after.changed, before.changed);

    // The name holds something else: this process loads a copy of its own.
    ASSERT_EQ(platform::replaceFileAtomically(copy, "not the library", 15), platform::WriteResult::Ok);
    std::u16string path;
    std::string why;
    ASSERT_TRUE(makeLibraryCopy(1, path, why)) << why;
    EXPECT_NE(path, copy);
    EXPECT_EQ(path.rfind(platform::processFolder(), 0), 0u);
    void* lib = platform::loadLibrary(path);
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(platform::getProcAddress(lib, "doc2str"), nullptr);
    platform::freeLibrary(lib);

    // A copy that looks like this version but does not load (replaced between the
    // look and the load): the worker loads a copy of its own and the run goes on.
    const std::string junk(size_t(source.size), 'x');
    ASSERT_EQ(platform::replaceFileAtomically(copy, junk.data(), junk.size()), platform::WriteResult::Ok);
    fs::last_write_time(platform::toNative(copy), fs::last_write_time(FAKE_QUILLON_PATH));
    ASSERT_TRUE(platform::statPath(copy, made));
    ASSERT_EQ(made.lastWriteTime, source.lastWriteTime);
    const std::string compound = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    Tfileinfo doc = fx.file("word.doc", compound + "not really a doc but long enough");
    RecordingView view;
    SearchRun run(view);
    run.start(listRequest({doc}, u"fake text of", 1));
    run.waitIdle();
    EXPECT_FALSE(run.libraryFailed.load());
    EXPECT_EQ(view.found, std::vector<std::u16string>{doc.filename});
    platform::deleteFile(copy);
}

TEST(Workers, FolderRunCollectsThenSearches) {
    Fixture fx;
    fs::create_directories(fx.root / "sub");
    fx.file("a.txt", "alpha");
    fx.file("sub/b.log", "alpha beta");
    fx.file("sub/c.txt", "gamma");
    fx.file("~$lock.txt", "alpha");
    RecordingView view;
    SearchRun run(view);
    RunRequest r;
    r.searchText = u"ALPHA";
    r.caseSensitive = false;
    r.workers = 5;
    r.folders = {platform::fromNative(fx.root.string())};
    r.typeList = {u"*.txt", u"*.log"};
    run.start(r);
    run.waitIdle();
    EXPECT_EQ(view.total, 3);
    EXPECT_EQ(view.found.size(), 2u);
    EXPECT_EQ(view.ends, 1);
}

namespace {
int processThreads() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}
// Ends a thread slowly: its destructor runs after the thread's last line of work.
struct SlowThreadExit {
    bool used = false;
    ~SlowThreadExit() {
        if (used) ::usleep(100 * 1000);
    }
};
thread_local SlowThreadExit slowExit;
}  // namespace

// A thread of the run still on its way out when the process ends deadlocks the
// MinGW thread library's exit handlers; after waitIdle none may be left.
TEST(Workers, NoThreadOutlivesWaitIdle) {
    Fixture fx;
    std::vector<Tfileinfo> files;
    for (int i = 0; i < 20; ++i) files.push_back(fx.file("t" + std::to_string(i) + ".txt", "needle"));
    // A first thread lets a sanitizer runtime start its own helper thread before the count.
    std::thread([] {}).join();
    const int before = processThreads();
    for (int workers : {1, 5}) {
        RecordingView view;
        view.onClaim = [] { slowExit.used = true; };
        SearchRun run(view);
        run.start(listRequest(files, u"needle", workers));
        run.waitIdle();
        EXPECT_EQ(processThreads(), before) << workers << " workers";
        EXPECT_EQ(view.found.size(), files.size());
    }
}

// A failure shown to the user says its cause in Chinese before the reader's own words.
TEST(Workers, FailureDetailSaysTheCauseFirst) {
    Fixture fx;
    const Tfileinfo notWorkbook = fx.file("plain words.xls", "these are plain words, not a workbook at all");
    RecordingView view;
    {
        SearchRun run(view);
        run.start(listRequest({notWorkbook}, u"words", 1));
        run.waitIdle();
    }
    ASSERT_EQ(view.failed.size(), 1u);
    EXPECT_EQ(view.failed[0],
              u"处理xls文件失败。|文件内容不是这种文档（已损坏，或扩展名与内容不符）（not an Excel workbook）|" +
                  notWorkbook.filename);
}

// The window tells a stopped run from one that ended by itself.
TEST(Workers, StopRequestLastsUntilTheNextRun) {
    Fixture fx;
    std::vector<Tfileinfo> files;
    for (int i = 0; i < 20; ++i) files.push_back(fx.file("r" + std::to_string(i) + ".txt", "needle"));
    RecordingView view;
    SearchRun run(view);
    run.start(listRequest(files, u"needle", 1));
    run.waitIdle();
    EXPECT_FALSE(run.stopRequested());
    view.onClaim = [&] { run.requestStop(); };
    run.start(listRequest(files, u"needle", 1));
    run.waitIdle();
    EXPECT_TRUE(run.stopRequested());
    view.onClaim = nullptr;
    run.start(listRequest(files, u"needle", 1));
    run.waitIdle();
    EXPECT_FALSE(run.stopRequested());
}
