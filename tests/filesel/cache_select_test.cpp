// Taking candidates from the cache: folder, exclusion and name tests, then the
// per-file filter on the file as it is now.
#include <gtest/gtest.h>

#include <algorithm>

#include "filesel/cache.h"
#include "filesel/filters.h"
#include "test_tree.h"

using namespace trawlet;
using cachetest::Tree;
namespace fs = std::filesystem;

namespace {

// Bundles the settings that addIfPasses needs with the list it fills. The callback from `add`
// holds `this`, so the object has to outlive the call that uses it and must stay where it is.
struct Selection {
    std::vector<std::u16string> typeList = {u"*.doc", u"*.docx", u"*.txt", u"*.pdf"};
    FilterSettings filters;
    std::vector<Tfileinfo> out;
    FileCallback add() {
        return [this](const std::u16string& folder, const platform::DirEntry& e) {
            addIfPasses(folder, e, typeList, filters, out);
        };
    }
    // Returns a sorted copy, which lets a test compare the files found without relying on the
    // order in which they were selected.
    std::vector<std::u16string> names() const {
        std::vector<std::u16string> n;
        for (const auto& f : out) n.push_back(f.filename);
        std::sort(n.begin(), n.end());
        return n;
    }
};

// Puts the paths in the list without looking at the disk, so a test can cache files that are gone
// or changed by the time of the selection.
void fill(FileCache& c, const Tree& t, std::initializer_list<const char*> rels) {
    for (const char* r : rels) c.cacheList.push_back(t.u(r));
}

}  // namespace

TEST(SelectFromCache, FolderExclusionAndNameTests) {
    Tree t;
    for (const char* f : {"docs/a.doc", "docs/sub/b.docx", "docs/old/c.doc", "docs/old/deep/d.txt", "docsx/e.doc",
                          "other/f.doc", "docs/report.pdf", "docs/~$lock.doc", "docs/g.xls"})
        t.file(f, 10);
    FileCache cache(t.u("CacheFiles.lst"));
    // The list is written by hand with the same paths as the files above, so no cache build takes
    // part. "docsx" shares its first letters with "docs" to catch a folder test that compares
    // plain prefixes.
    for (const char* f : {"docs/a.doc", "docs/sub/b.docx", "docs/old/c.doc", "docs/old/deep/d.txt", "docsx/e.doc",
                          "other/f.doc", "docs/report.pdf", "docs/~$lock.doc", "docs/g.xls"})
        cache.cacheList.push_back(t.u(f));

    // `expected` holds relative paths, made absolute in the loop. The upper-case DOCS row shows
    // that folders compare without regard to case. For the rejected mask the selection ends with
    // no files, whereas matchesName itself throws a MaskError for a bad class.
    struct Case {
        const char* what;
        std::vector<std::u16string> folders, exclude;
        std::u16string pattern;
        std::vector<const char*> expected;
    } cases[] = {
        {"folder test: below docs only, not docsx; the per-file filter drops ~$ and .xls",
         {t.u("docs")},
         {},
         u"*",
         {"docs/a.doc", "docs/old/c.doc", "docs/old/deep/d.txt", "docs/report.pdf", "docs/sub/b.docx"}},
        {"folder with a trailing separator and in other letter case",
         {platform::fromNative(t.root.string()) + u"/DOCS/sub/"},
         {},
         u"*",
         {"docs/sub/b.docx"}},
        {"an excluded folder keeps out itself and everything below it",
         {t.u("docs")},
         {t.u("docs/old")},
         u"*",
         {"docs/a.doc", "docs/report.pdf", "docs/sub/b.docx"}},
        {"an excluded folder that is also a search folder yields nothing",
         {t.u("docs/old")},
         {t.u("docs/old")},
         u"*",
         {}},
        {"two search folders", {t.u("docsx"), t.u("other")}, {}, u"*", {"docsx/e.doc", "other/f.doc"}},
        {"name test on the name part only", {t.u("")}, {}, u"*b*", {"docs/sub/b.docx"}},
        {"a pattern the mask syntax rejects matches nothing", {t.u("")}, {}, u"[-a]*", {}},
    };
    for (const auto& c : cases) {
        // A new Selection for each case, since the callback appends to `out` and would carry over
        // the files of the case before.
        Selection s;
        cache.selectFromCache(c.folders, c.exclude, c.pattern, s.add());
        std::vector<std::u16string> expected;
        for (const char* e : c.expected) expected.push_back(t.u(e));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(s.names(), expected) << c.what;
    }
}

TEST(SelectFromCache, FilesAreReadAsTheyAreNow) {
    Tree t;
    t.file("a/kept.doc", 3000);
    t.file("a/deleted.doc", 10);
    t.file("a/grown.doc", 10);
    FileCache cache(t.u("CacheFiles.lst"));
    // The list is filled first and the files change afterwards, so a difference between the two is
    // what the selection has to cope with.
    fill(cache, t, {"a/deleted.doc", "a/grown.doc", "a/kept.doc"});
    fs::remove(t.root / "a/deleted.doc");
    // At its cached size of 10 bytes the file would fail the 2048-byte minimum below. That it is
    // selected, and with 5000, proves that the size is read during the selection.
    t.file("a/grown.doc", 5000);
    t.file("a/new.doc", 10);  // created after the build: not in the cache
    // The name fits "*.doc", so the name tests would let it through; it has to be dropped for
    // being a folder.
    fs::create_directories(t.root / "a/dir.doc");
    cache.cacheList.push_back(t.u("a/dir.doc"));  // now a folder

    Selection s;
    s.filters.sizeOn = true;
    // Mode 0 tests the lower limit alone, in bytes. The deleted file is absent from the result
    // because it can no longer be read, and new.doc because selection takes paths from the list
    // and does not search the folder.
    s.filters.sizeMode = 0;
    s.filters.sizeLow = 2048;
    cache.selectFromCache({t.u("a")}, {}, u"*", s.add());
    ASSERT_EQ(s.out.size(), 2u);
    // Sorted before indexing, because the order of selection is not part of what is checked here.
    std::sort(s.out.begin(), s.out.end(),
              [](const Tfileinfo& a, const Tfileinfo& b) { return a.filename < b.filename; });
    EXPECT_EQ(s.out[0].filename, t.u("a/grown.doc"));
    EXPECT_EQ(s.out[0].filesize, 5000);
    EXPECT_EQ(s.out[1].filename, t.u("a/kept.doc"));
    EXPECT_EQ(s.out[1].filesize, 3000);
}

TEST(SelectFromCache, HiddenTestUsesTheFileAttributes) {
    Tree t;
    t.file("h/.hidden.doc");
    t.file("h/shown.doc");
    FileCache cache(t.u("CacheFiles.lst"));
    fill(cache, t, {"h/.hidden.doc", "h/shown.doc"});
    Selection s;
    // The list stores nothing but paths, so the hidden attribute has to come from the file itself.
    // On Linux it is the leading dot that marks it.
    s.filters.skipHidden = true;
    cache.selectFromCache({t.u("h")}, {}, u"*", s.add());
    EXPECT_EQ(s.names(), std::vector<std::u16string>{t.u("h/shown.doc")});
}
