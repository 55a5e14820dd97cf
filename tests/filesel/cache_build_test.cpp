// Builds over temporary trees standing in for volumes, and the volume list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "filesel/FastSearchFile.h"
#include "filesel/cache.h"
#include "filesel/filters.h"
#include "recording_view.h"
#include "test_tree.h"

using namespace trawlet;
using cachetest::RecordingView;
using cachetest::Tree;
namespace fs = std::filesystem;

namespace {

// The sample volume under t; t again, for a cache file beside it.
const Tree& makeVolume(const Tree& t) {
    // Twelve files go under vol and one, o.doc, beside it. skip.bin and noext are there to be
    // turned down by a type filter, and the dot names to show that hidden files are still listed.
    for (const char* f : {"vol/a.doc", "vol/B.DOCX", "vol/c.pdf", "vol/skip.bin", "vol/noext", "vol/docs/x.xls",
                          "vol/docs/y.xlsx", "vol/docs/deep/er/z.wps", "vol/docs/deep/er/note.txt", "vol/.hidden/h.txt",
                          "vol/报告/总结.docx", "vol/docs/.h.doc", "outside/o.doc"})
        t.file(f, 7);
    // A linked folder is not entered; a linked file is listed under its own name.
    fs::create_directory_symlink(t.root / "outside", t.root / "vol/linked-folder");
    // The target lies outside vol, so a walk that followed the link to its real path would report
    // outside/o.doc and fail the comparison with vol/linked.doc.
    fs::create_symlink(t.root / "outside/o.doc", t.root / "vol/linked.doc");
    return t;
}

// With the file link, vol has 13 entries to list. Two of them, skip.bin and noext, match none of
// the default types, which leaves the 11 names here and the total of 11 the hints show.
std::vector<std::u16string> expectedFiles(const Tree& t) {
    std::vector<std::u16string> v;
    for (const char* f :
         {"vol/a.doc", "vol/B.DOCX", "vol/c.pdf", "vol/docs/x.xls", "vol/docs/y.xlsx", "vol/docs/deep/er/z.wps",
          "vol/docs/deep/er/note.txt", "vol/.hidden/h.txt", "vol/报告/总结.docx", "vol/docs/.h.doc", "vol/linked.doc"})
        v.push_back(t.u(f));
    // Plain code unit order, not the order the cache sorts by. A cache list therefore has to pass
    // through sorted() before it is compared with this one.
    std::sort(v.begin(), v.end());
    return v;
}

std::vector<std::u16string> sorted(std::vector<std::u16string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Builds the list in the background and waits for the end, as the window does not.
RecordingView built(FileCache& cache, bool fast) {
    // The build holds a reference to this local view while it runs in the background, so waitBuild
    // has to come before the return; otherwise the build would report to a view that no longer
    // exists.
    RecordingView view;
    cache.GetAllFilesActExecute(fast, view);
    cache.waitBuild();
    return view;
}

}  // namespace

TEST(CacheBuild, PreciseBuildRecordsDefaultTypesSortsSavesAndTellsTheWindow) {
    Tree t;
    FileCache cache(makeVolume(t).u("CacheFiles.lst"));
    cache.volumes = {t.u("vol/")};
    const RecordingView view = built(cache, false);

    // The test sets no types beforehand, so these seven come from the build itself. A type list
    // chosen earlier is kept, as the fast build test shows.
    EXPECT_EQ(cache.cacheTypeList,
              (std::vector<std::u16string>{u".doc", u".docx", u".wps", u".xls", u".xlsx", u".pdf", u".txt"}));
    EXPECT_TRUE(cache.cacheReady);
    EXPECT_EQ(sorted(cache.cacheList), expectedFiles(t));
    // The user's order with letter case ignored: B.DOCX between a.doc and c.pdf.
    auto pos = [&](const std::string& rel) {
        return std::find(cache.cacheList.begin(), cache.cacheList.end(), t.u(rel)) - cache.cacheList.begin();
    };
    EXPECT_LT(pos("vol/a.doc"), pos("vol/B.DOCX"));
    EXPECT_LT(pos("vol/B.DOCX"), pos("vol/c.pdf"));

    // The label depends on where the temporary tree lies, so the expected texts are put together
    // from driveLabel instead of being written out.
    std::u16string label = driveLabel(t.u("vol/"));
    std::u16string hint = u"文件缓存已经更新\r\n" + label + u"盘文件总数：11";
    // The whole sequence is compared, so an additional, absent or reordered call fails. The first
    // hint comes without totals, and the one with the count follows only after the scan of the
    // volume.
    EXPECT_EQ(view.calls, (std::vector<std::u16string>{u"started", u"hint 文件缓存已经更新",
                                                       u"progress 正在扫描 " + label, u"hint " + hint, u"ended"}));
    EXPECT_EQ(cache.hint, hint);
    EXPECT_FALSE(cache.saveFailed);

    // What was saved is what a later start restores.
    FileCache later(t.u("CacheFiles.lst"));
    RecordingView v2;
    later.restoreCache(v2, {t.u("vol/")});
    // Compared without sorting: the file has to bring back the order of the list as well as its
    // names.
    EXPECT_EQ(later.cacheList, cache.cacheList);
    EXPECT_TRUE(later.cacheReady);
    EXPECT_EQ(later.hint, u"文件列表缓存已恢复\r\n" + label + u"盘:11");
}

TEST(CacheBuild, FastBuildCountsEveryVolumeInOrderAndKeepsChosenTypes) {
    Tree t;
    makeVolume(t);
    t.file("second/p.pdf");
    t.file("second/q.doc");
    FileCache cache(t.u("CacheFiles.lst"));
    // The folder missing/ is never created. It still has to get its own line with a total of 0, in
    // its place between the other two, and must not end the build.
    cache.volumes = {t.u("vol/"), t.u("missing/"), t.u("second/")};
    // The upper case .PDF has to match c.pdf, and .doc must not match B.DOCX. That leaves a.doc,
    // c.pdf, .h.doc and linked.doc in vol, the 4 in the hint.
    cache.cacheTypeList = {u".PDF", u".doc"};
    const RecordingView view = built(cache, true);
    EXPECT_EQ(cache.cacheTypeList, (std::vector<std::u16string>{u".PDF", u".doc"}));
    EXPECT_EQ(sorted(cache.cacheList), sorted({t.u("vol/a.doc"), t.u("vol/c.pdf"), t.u("vol/docs/.h.doc"),
                                               t.u("vol/linked.doc"), t.u("second/p.pdf"), t.u("second/q.doc")}));
    EXPECT_EQ(cache.hint, u"文件缓存已经更新\r\n" + driveLabel(t.u("vol/")) + u"盘文件总数：4\r\n" +
                              driveLabel(t.u("missing/")) + u"盘文件总数：0\r\n" + driveLabel(t.u("second/")) +
                              u"盘文件总数：2");
}

TEST(CacheBuild, UnwritableCacheFileIsReportedAndTheListStillServes) {
    Tree t;
    // The parent folder of the cache file does not exist, so saving fails while the scan itself
    // can still succeed.
    FileCache cache(makeVolume(t).u("no-such-folder/CacheFiles.lst"));
    cache.volumes = {t.u("vol/")};
    const RecordingView view = built(cache, false);
    EXPECT_EQ(std::count(view.calls.begin(), view.calls.end(), u"message 写文件列表缓存文件错误，列表未保存"), 1);
    EXPECT_EQ(view.calls.back(), u"ended");
    EXPECT_TRUE(cache.cacheReady);
    EXPECT_EQ(cache.cacheList.size(), 11u);
    EXPECT_TRUE(cache.saveFailed);  // the command line exits non-zero on it
}

TEST(CacheBuild, CachedSearchFindsWhatTheWalkFinds) {
    Tree t;
    makeVolume(t);
    // Both files have to exist before the build, because the cached search chooses from the list
    // recorded then, while the walk reads the folders afresh.
    t.file("vol/docs/~$lock.doc");
    t.file("vol/docs/big.doc", 50000);
    FileCache cache(t.u("CacheFiles.lst"));
    cache.volumes = {t.u("vol/")};
    const RecordingView view = built(cache, false);

    std::vector<std::u16string> typeList = {u"*.doc", u"*.docx", u"*.pdf", u"*.txt", u"*.wps"};
    FilterSettings filters;
    filters.skipHidden = true;
    // Each pattern has to find something in both folders. For "?.*" in vol/docs that is z.wps, two
    // folders down, since x.xls and y.xlsx are not in typeList; for "*e*" it is note.txt.
    for (const std::u16string pattern : {u"*", u"*e*", u"?.*"}) {
        for (const auto& folder : {t.u("vol"), t.u("vol/docs")}) {
            std::vector<Tfileinfo> walked, cached;
            std::atomic<bool> stopped{false};
            walkFolder(folder, pattern, {}, stopped, [&](const std::u16string& d, const platform::DirEntry& e) {
                addIfPasses(d, e, typeList, filters, walked);
            });
            // Both routes end in addIfPasses with the same types and filters, so a difference
            // between the results comes from the entries each route hands over.
            cache.selectFromCache({folder}, {}, pattern, [&](const std::u16string& d, const platform::DirEntry& e) {
                addIfPasses(d, e, typeList, filters, cached);
            });
            // The two routes may deliver in different orders, so the key sorts its own copy. The
            // size is part of it because cacheList holds paths only, and the cached route still
            // has to supply each file's size.
            auto key = [](std::vector<Tfileinfo> v) {
                std::vector<std::pair<std::u16string, int64_t>> k;
                for (const auto& f : v) k.emplace_back(f.filename, f.filesize);
                std::sort(k.begin(), k.end());
                return k;
            };
            // Two empty results would compare equal and prove nothing.
            EXPECT_FALSE(walked.empty());
            EXPECT_EQ(key(cached), key(walked)) << platform::toUtf8(folder) << " " << platform::toUtf8(pattern);
        }
    }
}

TEST(Volumes, WalkNeverLeavesItsFileSystem) {
    uint64_t rootFs = platform::fileSystemId(u"/");
    // 0 is what listNames takes to mean no restriction, as the first call below shows. A root id
    // of 0 would switch off the very check under test.
    ASSERT_NE(rootFs, 0u);
    if (platform::fileSystemId(u"/proc/") == rootFs) GTEST_SKIP() << "/proc is not mounted";
    int any = 0;
    EXPECT_TRUE(platform::listNames(u"/proc/", 0, [&](const std::u16string&, bool) { ++any; }));
    EXPECT_GT(any, 0);
    int seen = 0;
    EXPECT_FALSE(platform::listNames(u"/proc/", rootFs, [&](const std::u16string&, bool) { ++seen; }));
    // The refusal has to come before the first name is handed over, not after part of the folder
    // has been listed.
    EXPECT_EQ(seen, 0);
}

TEST(Volumes, MountInfoGivesBlockDevicesRootFirstOnce) {
    // The root is fourth here but has to come out first. /srv/bound mounts a subfolder of device
    // 8:2, already listed as /home, and gives no volume. \040 is the octal escape for a space. The
    // btrfs line counts despite its 0:40 device number, and the broken line is skipped.
    const char* info =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "22 27 0:21 / /sys rw,relatime - sysfs sysfs rw\n"
        "30 27 8:2 / /home rw,relatime shared:5 - ext4 /dev/sda2 rw\n"
        "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "31 27 0:25 / /tmp rw - tmpfs tmpfs rw\n"
        "32 27 8:2 /u /srv/bound rw - ext4 /dev/sda2 rw\n"
        "33 27 0:40 / /mnt/my\\040disk rw - btrfs /dev/sdb1 rw\n"
        "34 27 0:26 / /dev/shm rw - tmpfs tmpfs rw\n"
        "broken line\n";
    auto v = platform::volumesFromMountInfo(info);
    std::vector<std::u16string> roots, types;
    for (const auto& x : v) {
        roots.push_back(x.root);
        types.push_back(x.fileSystem);
    }
    EXPECT_EQ(roots, (std::vector<std::u16string>{u"/", u"/home/", u"/mnt/my disk/"}));
    EXPECT_EQ(types, (std::vector<std::u16string>{u"ext4", u"ext4", u"btrfs"}));
    // The running system has "/" first.
    auto mounted = platform::mountedVolumes();
    ASSERT_FALSE(mounted.empty());
    EXPECT_EQ(mounted.front().root, u"/");
}

TEST(Volumes, LogicalDiskWalksItsVolume) {
    Tree t;
    makeVolume(t);
    // The length test has to come first: for a name shorter than four characters, size() - 4 would
    // wrap around and substr would throw.
    TLogicalDisk disk(t.u("vol/"),
                      [](std::u16string_view n) { return n.size() >= 4 && n.substr(n.size() - 4) == u".txt"; });
    EXPECT_EQ(sorted(disk.files), sorted({t.u("vol/docs/deep/er/note.txt"), t.u("vol/.hidden/h.txt")}));
    EXPECT_TRUE(disk.folders.empty());
    // Without a filter every file is kept, links to files included.
    EXPECT_EQ(TLogicalDisk::walkDrive(t.u("vol/"), nullptr).size(), 13u);
    EXPECT_TRUE(TLogicalDisk::walkDrive(t.u("missing/"), nullptr).empty());
}

namespace {

// Asks the cache to stop when the build reports its first volume, as a closing window does.
struct StoppingView : RecordingView {
    // Has to be set before the build starts, since showProgress uses it without a null check.
    FileCache* cache = nullptr;
    void showProgress(const std::u16string& t) override {
        RecordingView::showProgress(t);
        // Called from within the build's own report, so requestStop may only signal; waiting here
        // for the build to end would block it for good.
        cache->requestStop();
    }
};

}  // namespace

TEST(CacheBuild, StopEndsTheBuildBeforeTheNextVolumeAndKeepsTheOldList) {
    for (bool fast : {false, true}) {
        Tree t;
        makeVolume(t);
        t.file("second/p.pdf");
        FileCache cache(t.u("CacheFiles.lst"));
        cache.volumes = {t.u("vol/"), t.u("second/")};
        StoppingView view;
        view.cache = &cache;
        cache.GetAllFilesActExecute(fast, view);
        cache.waitBuild();
        // One progress call means that vol/ was announced and second/ was never begun.
        EXPECT_EQ(std::count_if(view.calls.begin(), view.calls.end(),
                                [](const std::u16string& c) { return c.rfind(u"progress", 0) == 0; }),
                  1)
            << "fast " << fast;
        EXPECT_EQ(view.calls.back(), u"ended");
        // The list was empty before the build and has to stay so: what was found up to the stop is
        // neither published nor saved.
        EXPECT_FALSE(cache.cacheReady) << "fast " << fast;
        EXPECT_TRUE(cache.cacheList.empty());
        EXPECT_FALSE(fs::exists(t.root / "CacheFiles.lst"));
        // A closing cache starts no further build.
        RecordingView later;
        // The stop request is lasting. Not even "started" is reported, and waitBuild has to return
        // although no build is running.
        cache.GetAllFilesActExecute(fast, later);
        cache.waitBuild();
        EXPECT_TRUE(later.calls.empty());
    }
}

TEST(CacheBuild, WalkChecksForAStopBeforeEachFolder) {
    Tree t;
    makeVolume(t);
    std::atomic<bool> stop{false};
    // The stop comes while the first folder is listed: its files are kept, no folder below is entered.
    auto files = TLogicalDisk::walkDrive(
        t.u("vol/"),
        [&](std::u16string_view) {
            // Set on the first name offered. Returning true keeps that file and the others of the
            // same folder, so the result does not depend on the order of listing.
            stop = true;
            return true;
        },
        &stop);
    std::vector<std::u16string> top;
    // status() follows links, so linked-folder counts as a folder and is left out while linked.doc
    // stays. That makes six names.
    for (const auto& e : fs::directory_iterator(t.root / "vol"))
        if (!fs::is_directory(e.status())) top.push_back(platform::fromNative(e.path().string()));
    EXPECT_EQ(sorted(files), sorted(top));
    // The flag is still set, so this walk stops before its first folder and finds nothing.
    EXPECT_EQ(sorted(TLogicalDisk::walkDrive(t.u("vol/"), nullptr, &stop)), std::vector<std::u16string>{});
}

// The window's path: the build runs on its own thread while the window thread
// reads the list (options dialog) and sets the types, and a search thread waits
// for the build and selects from it.
TEST(CacheBuild, ListAndTypesHandedOverWhileABuildRuns) {
    Tree t;
    makeVolume(t);
    // Twenty files go into each of d0 to d9. With the 11 of the sample volume the finished list
    // holds 211.
    for (int i = 0; i < 200; ++i) t.file("vol/many/d" + std::to_string(i % 10) + "/f" + std::to_string(i) + ".doc");
    FileCache cache(t.u("CacheFiles.lst"));
    cache.volumes = {t.u("vol/")};
    RecordingView view;
    cache.GetAllFilesActExecute(false, view);
    std::vector<std::u16string> selected;
    // Only this thread writes to selected, and the test reads it after the join, so it needs no
    // lock.
    std::thread search([&] {
        cache.waitBuild();
        cache.selectFromCache({t.u("vol/many")}, {}, u"*", [&](const std::u16string& d, const platform::DirEntry& e) {
            selected.push_back(d + e.name);
        });
    });
    // The dialog's reads and the type changes each on a thread of their own, so
    // that no lock one of them takes orders the other's access before the build's.
    std::thread reader([&] {
        size_t seen = 0;
        do seen = cache.listCopy().size();
        while (cache.building());
        // The last read may still have seen the list as it was before the build finished, so only
        // the upper bound is certain.
        EXPECT_LE(seen, 211u);
    });
    std::thread typer([&] {
        // These are the same seven types the build would choose by default, so the result is 211
        // files whenever a change lands.
        do cache.setCacheTypes({u".doc", u".docx", u".wps", u".xls", u".xlsx", u".pdf", u".txt"});
        while (cache.building());
    });
    reader.join();
    typer.join();
    search.join();
    EXPECT_EQ(selected.size(), 200u);
    EXPECT_EQ(cache.listCopy().size(), 211u);
    EXPECT_TRUE(cache.cacheReady);
}

TEST(CacheBuild, ScanningTextNamesDrivesAndMountPoints) {
    // The form cannot be chosen by length: "C" and "/" are both one character, but only the drive
    // letter gets 盘 after it.
    const std::pair<std::u16string, std::u16string> cases[] = {{u"C", u"正在扫描 C 盘"},
                                                               {u"/", u"正在扫描 /"},
                                                               {u"/home", u"正在扫描 /home"},
                                                               {u"/媒体/盘", u"正在扫描 /媒体/盘"}};
    for (const auto& [label, text] : cases) EXPECT_EQ(scanningText(label), text);
}
