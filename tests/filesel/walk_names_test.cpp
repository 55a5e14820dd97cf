// The folder walk and the cache selection with names as people's disks hold
// them: bytes that are not UTF-8, folders named in other scripts, paths longer
// than the kernel takes in one piece.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "filesel/FastSearchFile.h"
#include "filesel/cache.h"
#include "filesel/filters.h"
#include "platform/platform.h"
#include "main/text/text_util.h"

using namespace trawlet;

namespace {

// Removes a tree of any depth: each level is entered relative to the one above.
void removeAt(int parent, const char* name) {
    int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (DIR* d = ::fdopendir(fd)) {
            std::vector<std::string> names;
            while (dirent* e = ::readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            for (const auto& n : names) removeAt(::dirfd(d), n.c_str());
            ::closedir(d);
        } else {
            ::close(fd);
        }
        ::unlinkat(parent, name, AT_REMOVEDIR);
    } else {
        ::unlinkat(parent, name, 0);
    }
}

// A private folder; names are given as bytes, any bytes but '/' and NUL.
struct Tree {
    std::string root;
    Tree() {
        char tmpl[] = "/tmp/trawlet-names-XXXXXX";
        root = ::mkdtemp(tmpl);
    }
    ~Tree() { removeAt(AT_FDCWD, root.c_str()); }
    void file(const std::string& rel, const std::string& content = "x") const {
        std::string path = root + "/" + rel;
        for (size_t s = root.size() + 1; (s = path.find('/', s)) != std::string::npos; ++s)
            ::mkdir(path.substr(0, s).c_str(), 0755);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
        ::close(fd);
    }
    std::u16string u(const std::string& rel = "") const {
        return platform::fromNative(rel.empty() ? root : root + "/" + rel);
    }
};

std::set<std::string> walkedBytes(const std::u16string& root, const std::vector<std::u16string>& exclude = {},
                                  std::vector<std::u16string>* failures = nullptr) {
    std::set<std::string> seen;
    std::atomic<bool> stopped{false};
    walkFolder(
        root, u"*", exclude, stopped,
        [&](const std::u16string& folder, const platform::DirEntry& e) {
            seen.insert(platform::toNative(folder + e.name));
        },
        [&](const Failure& f) {
            if (failures) failures->push_back(f.text());
        });
    return seen;
}

}  // namespace

TEST(WalkNames, NamesThatAreNotUtf8AreWalkedOpenedAndKeptByTheCacheFile) {
    const std::vector<std::string> names = {
        "caf\xe9.txt",                   // Latin-1
        "dir\xff/inside.txt",            // a folder
        "\xed\xa0\x80-cesu.txt",         // a surrogate written as UTF-8
        "\xe4\xb8-cut.txt",              // a Chinese character cut short
        "\xd0\x94\xd0\xbe\xd0\xba.txt",  // valid Cyrillic, unchanged
        "plain.txt",
    };
    Tree t;
    for (const auto& n : names) t.file(n, "content of " + n);
    auto seen = walkedBytes(t.u());
    std::vector<std::u16string> paths;
    for (const auto& n : names) {
        std::string bytes = t.root + "/" + n;
        EXPECT_TRUE(seen.count(bytes)) << n;
        std::u16string p = platform::fromNative(bytes);
        paths.push_back(p);
        std::string content;
        EXPECT_TRUE(platform::readWholeFile(p, content)) << n;
        EXPECT_EQ(content, "content of " + n);
        platform::DirEntry e;
        EXPECT_TRUE(platform::statPath(p, e)) << n;
    }
    EXPECT_EQ(seen.size(), names.size());

    std::string file;
    ASSERT_TRUE(encodeCacheFile(paths, file));
    std::vector<std::u16string> back;
    std::u16string error;
    ASSERT_TRUE(decodeCacheFile(file, back, error)) << platform::toUtf8(error);
    EXPECT_EQ(back, paths);
}

// The user writes the folder as the disk shows it, or in other letter case.
TEST(WalkNames, ExcludedFolderNamedInAnyScriptIsLeftOutByWalkAndCacheAlike) {
    struct Case {
        const char* folder;
        const char* excludeAs;
    };
    const Case cases[] = {
        {"Документы", "Документы"}, {"Документы", "документы"}, {"Документы", "ДОКУМЕНТЫ"}, {"文档", "文档"},
        {"Έγγραφα", "έγγραφα"},     {"Straße", "STRAße"},       {"Ärger", "ärger"},         {"Ärger", "Ärger"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " excluded as " + c.excludeAs);
        Tree t;
        t.file(std::string(c.folder) + "/hidden-away.txt");
        t.file(std::string(c.folder) + "/below/deeper.txt");
        t.file("kept/kept.txt");
        t.file("top.txt");
        std::vector<std::u16string> exclude = {t.u(c.excludeAs)};

        std::set<std::string> walked = walkedBytes(t.u(), exclude);

        FileCache cache(t.u("unused.lst"));
        cache.cacheList = TLogicalDisk::walkDrive(t.u() + u"/", nullptr);
        std::set<std::string> selected;
        cache.selectFromCache({t.u()}, exclude, u"*", [&](const std::u16string& folder, const platform::DirEntry& e) {
            selected.insert(platform::toNative(folder + e.name));
        });

        const std::set<std::string> expected = {t.root + "/kept/kept.txt", t.root + "/top.txt"};
        EXPECT_EQ(walked, expected);
        EXPECT_EQ(selected, expected);
    }
}

TEST(WalkNames, FilesDeeperThanPathMaxAreWalkedOpenedAndStated) {
    Tree t;
    const std::string level(200, 'd');
    std::string rel;
    while (t.root.size() + rel.size() < PATH_MAX + 300) rel += level + "/";
    // The kernel takes no path this long: the folders are made one below the other.
    int fd = ::open(t.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (size_t depth = 0; depth < rel.size() / (level.size() + 1); ++depth) {
        ASSERT_EQ(::mkdirat(fd, level.c_str(), 0755), 0);
        int next = ::openat(fd, level.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    int f = ::openat(fd, "deep\xe9 файл.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(f, 0);
    ASSERT_EQ(::write(f, "needle", 6), 6);
    ::close(f);
    ::close(fd);

    const std::string deep = t.root + "/" + rel + "deep\xe9 файл.txt";
    ASSERT_GT(deep.size(), size_t(PATH_MAX));
    std::vector<std::u16string> failures;
    auto seen = walkedBytes(t.u(), {}, &failures);
    EXPECT_EQ(seen, std::set<std::string>{deep});
    EXPECT_TRUE(failures.empty()) << platform::toUtf8(failures.front());

    const std::u16string p = platform::fromNative(deep);
    std::string content;
    EXPECT_TRUE(platform::readWholeFile(p, content));
    EXPECT_EQ(content, "needle");
    platform::DirEntry e;
    ASSERT_TRUE(platform::statPath(p, e));
    EXPECT_EQ(e.size, 6);
    EXPECT_TRUE(platform::fileExists(p));
    EXPECT_TRUE(platform::directoryExists(platform::fromNative(t.root + "/" + rel)));
    // The cache walk reaches it too.
    EXPECT_EQ(TLogicalDisk::walkDrive(t.u() + u"/", nullptr), std::vector<std::u16string>{p});
}

// Links that lead nowhere are listed as the files they claim to be; the folder
// walk names every folder it cannot list.
TEST(WalkNames, LinksToNothingAreCollectedAndUnlistableFoldersReported) {
    Tree t;
    t.file("real.txt");
    ASSERT_EQ(::symlink((t.root + "/missing.txt").c_str(), (t.root + "/dangling.txt").c_str()), 0);
    ASSERT_EQ(::symlink((t.root + "/loop.txt").c_str(), (t.root + "/loop.txt").c_str()), 0);
    std::vector<std::u16string> failures;
    auto seen = walkedBytes(t.u(), {}, &failures);
    EXPECT_EQ(seen, (std::set<std::string>{t.root + "/real.txt", t.root + "/dangling.txt", t.root + "/loop.txt"}));
    EXPECT_TRUE(failures.empty());
    // What the worker is told when it opens them.
    for (const char* name : {"dangling.txt", "loop.txt"}) {
        EXPECT_FALSE(platform::fileExists(t.u(name)));
        EXPECT_FALSE(platform::lastErrorText().empty()) << name;
        platform::DirEntry e;
        EXPECT_TRUE(platform::statPath(t.u(name), e)) << "the cache branch sees it like the walk";
    }

    // A folder that goes away under the walk: root reads every folder, so this is
    // the failure root can make (the unreadable folder is tested as a normal user
    // end to end).
    std::atomic<bool> stopped{false};
    failures.clear();
    walkFolder(
        t.u(), u"*", {}, stopped, [&](const std::u16string&, const platform::DirEntry&) {},
        [&](const Failure& f) { failures.push_back(f.text()); });
    EXPECT_TRUE(failures.empty());
    t.file("sub/x.txt");
    std::vector<std::u16string> order;
    walkFolder(
        t.u(), u"*", {}, stopped,
        [&](const std::u16string& folder, const platform::DirEntry& e) {
            // Remove the folder once the root listing reaches its files.
            if (e.name == u"real.txt") removeAt(AT_FDCWD, (t.root + "/sub").c_str());
        },
        [&](const Failure& f) { order.push_back(f.text()); });
    // Whether its entry was read before it went decides which of the two it is.
    ASSERT_EQ(order.size(), 1u);
    EXPECT_TRUE(order[0].rfind(kFailFolder, 0) == 0 || order[0].rfind(kFailEntry, 0) == 0)
        << platform::toUtf8(order[0]);
    EXPECT_NE(order[0].find(t.u("sub")), std::u16string::npos);
}
