// Every corpus file through the real readers: the text and the failure with the
// cache off, with it filling and with it full are the same, and what a preview
// counts in them too.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "cache_fixture.h"
#include "main/match/hit_index.h"
#include "platform/platform.h"

using namespace cachetest;

#ifdef TRAWLET_LINK_QUILLON
// Without TRAWLET_LINK_QUILLON the helpers and the test below are compiled out along with this
// declaration.
extern "C" void doc2str(quillon_string* result, quillon_path path);
#endif

namespace {

#ifdef TRAWLET_LINK_QUILLON
// An absent corpus gives an empty list, which the test turns into a skip. Sorting is needed for a
// fixed order, as directory iteration promises none.
std::vector<fs::path> corpusFiles() {
    std::vector<fs::path> files;
    const fs::path corpus = TRAWLET_CORPUS_DIR;
    std::error_code ec;
    if (!fs::exists(corpus, ec)) return files;
    for (const auto& e : fs::recursive_directory_iterator(corpus))
        if (e.is_regular_file() && e.path().string().find("/reference/") == std::string::npos &&
            e.path().filename() != "MANIFEST.tsv" && e.path().filename() != "README.md")
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The corpus manifest's password column: the files locked by one.
std::set<std::string> lockedFiles() {
    std::set<std::string> locked;
    std::ifstream in(fs::path(TRAWLET_CORPUS_DIR) / "MANIFEST.tsv");
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cols;
        // Splits at each tab and keeps empty cells, a last one too: "a", tab, tab gives "a", "",
        // "". Column numbers therefore stay right when cells are blank.
        for (size_t at = 0;;) {
            size_t tab = line.find('\t', at);
            cols.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        // Column 8 holds the password, and the header line is told by its first cell, "path". The
        // names kept are relative to the corpus folder, so the test must make its paths relative
        // before looking them up.
        if (cols.size() > 8 && !cols[8].empty() && cols[0] != "path") locked.insert(cols[0]);
    }
    return locked;
}

// Sums the hits of four term lists in different scripts, so that texts in several languages have
// something to count. Only the equality of two sums matters to the test, not their size.
size_t hitCount(const std::u16string& text) {
    size_t n = 0;
    for (const char16_t* terms : {u"the,of", u"的,之", u"и,в", u"0,1"})
        n += trawlet::indexTerms(terms, text, false).hitList.size();
    return n;
}

TEST(TextCacheOverTheCorpus, SameTextsFailuresAndHitCountsWithAndWithoutIt) {
    trawlet::docEntries[0] = &doc2str;
    const auto files = corpusFiles();
    if (files.empty()) GTEST_SKIP() << "corpus not present";
    const std::set<std::string> locked = lockedFiles();
    // Guards against a manifest that is missing or misread, which would leave the password checks
    // below with nothing to check.
    ASSERT_GE(locked.size(), 5u);
    testutil::TempDir tmp;
    std::map<fs::path, Outcome> off;
    // The reference outcomes are read with the cache off; the same folder is then switched on,
    // still empty, for the two passes.
    useCacheAt(tmp.path / "cache", trawlet::textcache::kDefaultLimitBytes, false);
    for (const auto& f : files) off[f] = readThroughProgram(platform::fromNative(f.string()));
    useCacheAt(tmp.path / "cache");
    int kept = 0, keptFailures = 0, documents = 0, lockedSeen = 0;
    // Pass 0 fills the cache and pass 1 reads from it; both are held against the outcomes in off.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto& f : files) {
            SCOPED_TRACE(f.string() + (pass ? " (from the cache)" : " (filling)"));
            const std::u16string path = platform::fromNative(f.string());
            const Outcome o = readThroughProgram(path);
            EXPECT_EQ(o.fail, off[f].fail);
            // Compared inside EXPECT_TRUE, so a mismatch does not print two whole documents.
            EXPECT_TRUE(o.text == off[f].text);
            EXPECT_EQ(hitCount(o.text), hitCount(off[f].text));
            // The entries and the counters are looked at in pass 1 alone, so each file counts once
            // and has already had its chance to be kept.
            if (pass == 0) continue;
            // Office documents and PDF files are kept; those locked by a password are not.
            platform::FileStamp stamp;
            ASSERT_TRUE(platform::fileStamp(path, stamp));
            Outcome inCache;
            // Asks the cache directly, because an equal outcome from the program does not show
            // whether it was kept or read again.
            const bool found = trawlet::textcache::lookup(path, stamp, inCache.fail, inCache.text);
            const std::string ext = f.extension().string();
            const bool office = ext != ".txt" && ext != ".xlsb";
            documents += office;
            // (A PDF with an owner password alone is read, and kept.)
            const bool lockedOut = locked.count(fs::relative(f, TRAWLET_CORPUS_DIR).string()) && !o.fail.empty();
            // Must hold both ways: a damaged document is found with its failure, while a .txt, an
            // .xlsb or a locked-out file must not be found.
            EXPECT_EQ(found, office && !lockedOut);
            lockedSeen += lockedOut;
            if (found) {
                EXPECT_EQ(inCache, o);
                ++kept;
                keptFailures += !o.fail.empty();
            }
        }
    }
    std::printf("%zu files, %d documents, %d kept (%d of them failures), %d locked by a password\n", files.size(),
                documents, kept, keptFailures, lockedSeen);
    EXPECT_GT(keptFailures, 0);  // the damaged ones
    // Like the count above, this fails if the corpus no longer exercises the case, even when every
    // comparison passed.
    EXPECT_GE(lockedSeen, 5);
}
#endif

}  // namespace
