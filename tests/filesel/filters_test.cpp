/*
 * Checks how candidates for a search are found and chosen: walking a folder tree, testing an entry
 * against type masks and filter settings, and turning typed extensions, folder lists and date
 * options into what those steps take. The walk and listing tests work on real files, mostly in a
 * temporary tree, while the filter tests hand made-up entries straight to addIfPasses. Whatever
 * passes is appended to a Tfileinfo vector, and later checks read times, stamps and names from
 * there. The shared case tables are run here with a Linux folder path.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

#include "filter_cases.h"
#include "filesel/filters.h"
#include "platform/platform.h"
#include "main/run/search_run.h"
#include "main/text/text_util.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {
// Owns a real folder for the life of one test. The process id keeps test programs running side by
// side apart, since an unseeded rand() gives them the same numbers; rand() separates the trees
// within one process. remove_all deletes symbolic links without following them, so the loop made
// in a walk test does no harm at clean-up.
struct Tree {
    fs::path root;
    Tree() {
        root =
            fs::temp_directory_path() / ("trawlet-walk-" + std::to_string(::getpid()) + "-" + std::to_string(rand()));
        fs::create_directories(root);
    }
    ~Tree() { fs::remove_all(root); }
    void file(const std::string& rel, size_t size = 1) {
        // An output stream does not create folders, so the parents have to exist first. The stream
        // is a temporary and closes at the end of its statement, so the full size is there when
        // the call returns.
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel, std::ios::binary) << std::string(size, 'x');
    }
    std::u16string u(const std::string& rel = "") const {
        // The empty case is kept apart because `root / ""` would add a trailing separator to the
        // path.
        return platform::fromNative((rel.empty() ? root : root / rel).string());
    }
};
using filtercases::entry;
}  // namespace

TEST(Walk, DepthFirstLastPushedFirstAndExclusion) {
    Tree t;
    t.file("top.txt");
    t.file("a/a1.txt");
    t.file("a/deep/a2.txt");
    t.file("b/b1.txt");
    t.file("skip/s.txt");
    t.file("skip/below/s2.txt");
    std::vector<std::u16string> seen;
    std::atomic<bool> stopped{false};
    // Given in upper case, the path still has to exclude the lower-case folder on disk.
    std::vector<std::u16string> exclude = {upcaseText(t.u("skip"))};
    walkFolder(t.u(), u"*", exclude, stopped,
               [&](const std::u16string& folder, const platform::DirEntry& e) { seen.push_back(folder + e.name); });
    // Six files less the two under "skip". ASSERT, because the next line reads the first element.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], t.u("top.txt"));
    // Everything under one subfolder comes before the next one is started.
    auto pos = [&](const std::string& rel) { return std::find(seen.begin(), seen.end(), t.u(rel)) - seen.begin(); };
    // The distance is taken without its sign, so either file may come first, but b1.txt must not
    // lie between them. A file that was not found would get the index `seen.size()`.
    EXPECT_EQ(std::abs(pos("a/a1.txt") - pos("a/deep/a2.txt")), 1);
    for (const auto& s : seen) EXPECT_EQ(s.find(u"skip"), std::u16string::npos);
    // The root itself is walked even when excluded; an entry with a trailing separator never matches.
    seen.clear();
    exclude = {t.u("skip") + u"/"};
    walkFolder(t.u("skip"), u"*", {t.u("skip")}, stopped,
               [&](const std::u16string& f, const platform::DirEntry& e) { seen.push_back(f + e.name); });
    // s.txt and s2.txt: with the root itself excluded, its subfolder is still walked.
    EXPECT_EQ(seen.size(), 2u);
    seen.clear();
    walkFolder(t.u(), u"*", exclude, stopped,
               [&](const std::u16string& f, const platform::DirEntry& e) { seen.push_back(f + e.name); });
    EXPECT_EQ(seen.size(), 6u);
}

TEST(Walk, StopsWhenRequestedAndSurvivesLinkLoops) {
    Tree t;
    for (int i = 0; i < 50; ++i) t.file("d" + std::to_string(i) + "/f.txt");
    // The link leads from d0 back to the root. A walk that followed it would meet the same files
    // again, and the second count would exceed 50.
    fs::create_directory_symlink(t.root, t.root / "d0" / "loop");
    std::atomic<bool> stopped{false};
    int count = 0;
    walkFolder(t.u(), u"*", {}, stopped, [&](const std::u16string&, const platform::DirEntry&) {
        // The flag is raised from inside the callback, so the walk has to look at it before it
        // reports another file; a check made only later could let the count pass 10.
        if (++count == 10) stopped = true;
    });
    EXPECT_EQ(count, 10);
    // The walk does not clear the flag for its caller, so it is reset before the second run.
    stopped = false;
    count = 0;
    walkFolder(t.u(), u"*", {}, stopped, [&](const std::u16string&, const platform::DirEntry&) { ++count; });
    EXPECT_EQ(count, 50);
}

TEST(Filters, AddIfPassesRules) { filtercases::checkAddIfPasses(u"/d/"); }

TEST(Filters, DateModesInclusive) {
    platform::DirEntry e = entry(u"d.txt");
    // 2024-05-01 12:00 UTC as FILETIME
    e.lastWriteTime = 116444736000000000LL + 1714564800LL * 10000000LL;
    e.creationTime = e.lastWriteTime;
    // The limits are derived from the file's own time in local terms, so the result does not
    // depend on the time zone of the machine.
    DateTime local = platform::fileTimeToLocalDateTime(e.lastWriteTime);
    FilterSettings f;
    f.modifiedOn = true;
    f.modifiedMode = 2;
    // Both ends equal the file's time, so the file passes only if both are inclusive.
    f.modifiedFrom = local;
    f.modifiedTo = local;
    std::vector<Tfileinfo> out;
    EXPECT_TRUE(addIfPasses(u"/", e, {u"*.txt"}, f, out));
    f.modifiedMode = 0;
    // A DateTime counts days, so 1.0 / 86400 is one second: the range now starts a second after
    // the file was written.
    f.modifiedFrom = local + 1.0 / 86400;
    EXPECT_FALSE(addIfPasses(u"/", e, {u"*.txt"}, f, out));
    // The modified filter goes off so that the refusal below can only come from the creation time,
    // whose limit is one day before the file.
    f.modifiedOn = false;
    f.createdOn = true;
    f.createdMode = 1;
    f.createdTo = local - 1;
    EXPECT_FALSE(addIfPasses(u"/", e, {u"*.txt"}, f, out));
    // The three calls share `out`; the two refusals must have added nothing to it.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(out[0].lastwritetime, local);
}

// A file whose creation time the file system does not keep: the row's cell is
// empty, and a creation-time filter, only when set, leaves it out.
TEST(Filters, UnknownCreationTime) {
    platform::DirEntry e = entry(u"u.txt");
    e.lastWriteTime = 116444736000000000LL + 1714564800LL * 10000000LL;  // 2024-05-01 12:00 UTC
    e.creationTime = platform::kUnknownFileTime;
    const DateTime written = platform::fileTimeToLocalDateTime(e.lastWriteTime);
    struct Case {
        bool createdOn;
        int createdMode;
        bool modifiedOn;
        bool added;
    };
    const Case cases[] = {
        {false, 0, false, true},  // no filter
        {false, 0, true, true},   // only a modified-time filter, which the file passes
        {true, 0, false, false},  // created on or after
        {true, 1, false, false},  // created on or before
        {true, 2, false, false},  // created between
    };
    for (const auto& c : cases) {
        FilterSettings f;
        f.createdOn = c.createdOn;
        f.createdMode = c.createdMode;
        // With limits this wide an ordinary creation time would pass in all three modes, so what
        // leaves the file out is that its time is unknown.
        f.createdFrom = 1;      // 1899/12/31
        f.createdTo = 2958465;  // 9999/12/31
        f.modifiedOn = c.modifiedOn;
        f.modifiedMode = 2;
        // The range is the single moment of writing, which shows that an unknown creation time
        // does not disturb a filter on the modified time.
        f.modifiedFrom = f.modifiedTo = written;
        std::vector<Tfileinfo> out;
        EXPECT_EQ(addIfPasses(u"/d/", e, {u"*.txt"}, f, out), c.added)
            << c.createdOn << " " << c.createdMode << " " << c.modifiedOn;
        if (!c.added) continue;
        ASSERT_EQ(out.size(), 1u);
        const ResultRow row = makeResultRow(1, out[0]);
        // Cell 4 takes the creation time and cell 3 the modified time. The second check makes sure
        // that the written time is shown in its own cell and was not used to fill the gap.
        EXPECT_EQ(row.cells[4], u"");
        EXPECT_EQ(row.cells[3], formatDateTime(written));
    }
}

// What the listing reports for real files: the birth time when the file system
// keeps one, else unknown (never the epoch, never another time in its place).
// A file made now, and system files (often from images that keep no birth time).
TEST(Filters, ListingReportsBirthTimeOrUnknown) {
    Tree t;
    t.file("born.txt");
    int checked = 0;
    for (const fs::path& p :
         {t.root / "born.txt", fs::path("/usr/bin/env"), fs::path("/bin/sh"), fs::path("/etc/passwd")}) {
        struct statx sx {};
        // Paths that cannot be examined are skipped, since the system files differ between
        // machines. Flags of 0 follow a link, so for a linked /bin/sh the values are those of its
        // target.
        if (statx(AT_FDCWD, p.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) continue;
        // The mask bit alone is not enough: a birth time of zero seconds and zero nanoseconds also
        // counts as not kept.
        const bool kept = (sx.stx_mask & STATX_BTIME) && (sx.stx_btime.tv_sec != 0 || sx.stx_btime.tv_nsec != 0);
        const std::u16string folder = platform::fromNative(p.parent_path().string()),
                             name = platform::fromNative(p.filename().string());
        // A single look-up and a directory listing fill an entry separately, and both must report
        // the same birth time.
        platform::DirEntry viaStat, viaList;
        ASSERT_TRUE(platform::statPath(platform::fromNative(p.string()), viaStat));
        ASSERT_TRUE(platform::listDirectory(folder, [&](const platform::DirEntry& e) {
            if (e.name == name) viaList = e;
            return true;
        }));
        // If the listing did not contain the file, `viaList` would still have its default name;
        // stopping here keeps the time check from judging an empty entry.
        ASSERT_EQ(viaList.name, name);
        // The expected value is in units of 100 ns: a birth time 1.5 seconds into 1970 is the 1970
        // offset plus 15000000. Digits below 100 ns are cut off, not rounded.
        for (const platform::DirEntry* e : {&viaStat, &viaList}) {
            if (kept)
                EXPECT_EQ(e->creationTime,
                          116444736000000000LL + int64_t(sx.stx_btime.tv_sec) * 10000000LL + sx.stx_btime.tv_nsec / 100)
                    << p;
            else EXPECT_EQ(e->creationTime, platform::kUnknownFileTime) << p;
        }
        ++checked;
    }
    // The file made above should count even where none of the system files can be examined.
    // Without this check, a run that skipped all paths would pass.
    EXPECT_GE(checked, 1);
}

// The walk's stamp of a file is the one the text cache would take by looking at
// the file itself (links followed), and it reaches the candidate: a repeat
// search asks the cache with it. Odd and non-Latin names included.
TEST(Filters, ListingStampIsTheFilesOwnAndReachesTheCandidate) {
    Tree t;
    t.file("合同/Договор №1.doc", 300);
    t.file("合同/a b;c'd.pdf", 10);
    // The link is listed under its own name but has to carry the stamp of the file it points to.
    fs::create_symlink(t.root / "合同" / "a b;c'd.pdf", t.root / "合同" / "link.pdf");
    const std::u16string folder = platform::fromNative((t.root / "合同").string()) + u"/";
    std::vector<Tfileinfo> candidates;
    int listed = 0;
    ASSERT_TRUE(platform::listDirectory(folder, [&](const platform::DirEntry& e) {
        // Returning true keeps the listing going; folders are passed over because stamps of files
        // are the subject here.
        if (e.attributes & platform::kAttrDirectory) return true;
        ++listed;
        SCOPED_TRACE(platform::toUtf8(e.name));
        platform::FileStamp own;
        // Taken afresh from the path, independently of the listing, to compare field by field.
        EXPECT_TRUE(platform::fileStamp(folder + e.name, own));
        EXPECT_TRUE(e.stamped);
        EXPECT_EQ(e.stamp.size, own.size);
        EXPECT_EQ(e.stamp.modified, own.modified);
        EXPECT_EQ(e.stamp.changed, own.changed);
        EXPECT_EQ(e.stamp.volume, own.volume);
        EXPECT_EQ(e.stamp.fileId, own.fileId);
        // Settings left at their defaults restrict nothing, so only the two type masks decide.
        EXPECT_TRUE(addIfPasses(folder, e, {u"*.doc", u"*.pdf"}, FilterSettings{}, candidates));
        return true;
    }));
    // Two files and the link. The count also guards against an empty listing, in which none of the
    // checks inside the callback would have run.
    EXPECT_EQ(listed, 3);
    ASSERT_EQ(candidates.size(), 3u);
    for (const auto& c : candidates) {
        platform::FileStamp own;
        // Looks the file up by the candidate's own path, so a wrongly joined name would fail as
        // well as a stamp that was not carried over.
        ASSERT_TRUE(platform::fileStamp(c.filename, own));
        EXPECT_TRUE(c.stamped);
        EXPECT_EQ(c.stamp.fileId, own.fileId);
        EXPECT_EQ(c.stamp.modified, own.modified);
    }
}

TEST(Filters, TypeList) {
    TypeChoice t;
    // Indexes 0 and 6 stand for doc and txt, and the masks come out in index order.
    t.checked[0] = t.checked[6] = true;
    EXPECT_EQ(buildTypeList(t), (std::vector<std::u16string>{u"*.doc", u"*.txt"}));
    TypeChoice c;
    c.custom = true;
    c.customText = u".pas, *.inc,,中文_x-y";
    // A leading dot or "*." is not doubled, the empty piece between the two commas gives no mask,
    // and the last piece loses its Chinese characters, underscore and hyphen, which leaves "xy".
    EXPECT_EQ(buildTypeList(c), (std::vector<std::u16string>{u"*.pas", u"*.inc", u"*.xy"}));
    c.customText = u"  ";
    // Blanks alone give an empty list, not a mask without an extension.
    EXPECT_TRUE(buildTypeList(c).empty());
    // The ways a list of extensions is written: all give log and md.
    const char16_t* ways[] = {u"log,md",  u"log md",  u"log;md",  u"*.log;*.md",  u"*.log, *.md",
                              u"log，md", u"log；md", u"log、md", u"log\u3000md", u" *.log\t.md ;"};
    for (size_t i = 0; i < std::size(ways); ++i) {
        // Names the failing spelling by its index in the output, as several of them differ only in
        // their separator.
        SCOPED_TRACE(i);
        c.customText = ways[i];
        EXPECT_EQ(buildTypeList(c), (std::vector<std::u16string>{u"*.log", u"*.md"}));
    }
    // A custom TXT collects .txt and .TXT alike.
    c.customText = u"TXT";
    std::vector<Tfileinfo> out;
    EXPECT_TRUE(addIfPasses(u"/", entry(u"a.txt"), buildTypeList(c), {}, out));
    EXPECT_TRUE(addIfPasses(u"/", entry(u"a.TXT"), buildTypeList(c), {}, out));
}

TEST(Filters, ReduceFolders) {
    // A folder below another one in the list is dropped, because walking the upper one reaches it
    // already.
    EXPECT_EQ(reduceFolders({u"/d/doc", u"/d/doc/2020"}), (std::vector<std::u16string>{u"/d/doc"}));
    // The upper folder may come later, in other letter case and with a trailing separator; it
    // still displaces the lower one and is returned as it was written.
    EXPECT_EQ(reduceFolders({u"/d/doc/2020", u"/D/DOC/"}), (std::vector<std::u16string>{u"/D/DOC/"}));
    EXPECT_EQ(reduceFolders({u"/d/doc", u"/d/docs"}), (std::vector<std::u16string>{u"/d/doc", u"/d/docs"}));
    // Of two spellings of the same folder the first stays.
    EXPECT_EQ(reduceFolders({u"/x", u"/X/", u"/y"}), (std::vector<std::u16string>{u"/x", u"/y"}));
}

TEST(Filters, NameMasks) { filtercases::checkNameMasks(); }

// An end date without a time takes in its whole day, for the window's date boxes
// and the command line alike; an end with a time of day is that moment.
TEST(Filters, EndDateTakesItsWholeDay) {
    // A file time whose local wall clock is `secondsIntoDay` after the start of the
    // local day that holds 2024-12-31 12:00 UTC, and that day.
    const int64_t noon = 116444736000000000LL + 1735646400LL * 10000000LL;
    const DateTime noonLocal = platform::fileTimeToLocalDateTime(noon);
    // The whole part of a DateTime is the day, so rounding down gives local midnight.
    const DateTime day = std::floor(noonLocal);
    auto at = [&](int64_t secondsIntoDay) {
        // Steps back from noon UTC to local midnight, then forward. At UTC+2 noon is 14:00 local,
        // so the step is -50400 seconds; at(86399) is noon plus 35999 seconds, which is 21:59:59
        // UTC or 23:59:59 local. Rounding removes the small error of the day fraction.
        return noon + int64_t(std::llround((day - noonLocal) * 86400.0) + secondsIntoDay) * 10000000LL;
    };
    // The first two lie one second apart on either side of the day's end; the third is 12:00:30
    // local.
    const int64_t lastSecond = at(86399), nextMidnight = at(86400), afterNoon = at(12 * 3600 + 30);
    struct Case {
        const char* what;
        int mode;
        DateTime from, to;
        bool toHasTime;
        int64_t written;
        bool added;
    };
    // Half a day is 12:00, thirty seconds before `afterNoon`. With `toHasTime` set that moment is
    // the limit and refuses the file, while a limit 31 seconds after noon is one second later than
    // the file and admits it.
    const DateTime noonOfDay = day + 0.5;
    const Case cases[] = {
        {"between, last second of the end day", 2, day - 365, day, false, lastSecond, true},
        {"between, next midnight", 2, day - 365, day, false, nextMidnight, false},
        {"before, last second of the end day", 1, 0, day, false, lastSecond, true},
        {"before, next midnight", 1, 0, day, false, nextMidnight, false},
        {"before a time of day, just after it", 1, 0, noonOfDay, true, afterNoon, false},
        {"before a time of day, a second after the file", 1, 0, noonOfDay + 31.0 / 86400, true, afterNoon, true},
        {"between, from and to the same day", 2, day, day, false, at(1), true},
        {"after the day, its last second", 0, day, 0, false, lastSecond, true},
        {"after the next day, last second before it", 0, day + 1, 0, false, lastSecond, false},
    };
    for (const auto& c : cases)
        for (bool created : {false, true}) {
            // The conditional picks which of the two sets of options is written, so the rows run
            // once for the created and once for the modified filter while the other stays off.
            FilterOptions o;
            (created ? o.createDateCheck : o.dateCheck) = true;
            (created ? o.createDateBoxIndex : o.dateBoxIndex) = c.mode;
            (created ? o.createDateEdit1 : o.dateEdit1) = c.from;
            (created ? o.createDateEdit2 : o.dateEdit2) = c.to;
            (created ? o.createDateEdit2HasTime : o.dateEdit2HasTime) = c.toHasTime;
            platform::DirEntry e = entry(u"d.txt");
            // Both times are equal, so the outcome cannot depend on which of them the filter
            // reads, and both runs share one expected value.
            e.lastWriteTime = e.creationTime = c.written;
            std::vector<Tfileinfo> out;
            // The options pass through captureFilters before the entry is tested, so the table
            // checks the whole way from the date options to the decision.
            EXPECT_EQ(addIfPasses(u"/", e, {u"*.txt"}, captureFilters(o), out), c.added)
                << c.what << (created ? " (created)" : " (modified)");
        }
}
