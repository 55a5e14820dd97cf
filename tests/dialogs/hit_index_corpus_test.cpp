// The hit index on real documents: each listed phrase that the extraction
// yields is indexed, each hit covers exactly its text in the shown text (CR LF
// lines, Chinese, other scripts), and the expression path agrees with the term
// path. Whether a reader yields a phrase is tested with the readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "extract/FindText.h"
#include "main/match/hit_index.h"
#include "platform/platform.h"
#include "main/text/text_util.h"

using namespace trawlet;

namespace {

struct Entry {
    std::string path;
    std::vector<std::string> phrases;
};

std::vector<Entry> corpusEntries() {
    std::vector<Entry> out;
    std::ifstream f(std::string(TRAWLET_CORPUS_DIR) + "/MANIFEST.tsv");
    std::string line;
    std::getline(f, line);  // header
    while (std::getline(f, line)) {
        std::vector<std::string> cols;
        std::stringstream ss(line);
        std::string c;
        while (std::getline(ss, c, '\t')) cols.push_back(c);
        if (cols.size() < 9 || !cols[8].empty()) continue;  // password-protected
        const std::string& p = cols[0];
        bool plainOrDocx = p.size() > 4 && (p.substr(p.size() - 4) == ".txt" || p.substr(p.size() - 5) == ".docx");
        if (!plainOrDocx) continue;
        Entry e{p, {}};
        for (int i = 5; i <= 7; ++i)
            if (!cols[i].empty() && cols[i].find(',') == std::string::npos) e.phrases.push_back(cols[i]);
        if (!e.phrases.empty()) out.push_back(e);
    }
    return out;
}

TEST(HitIndexCorpus, PhrasesFoundAndHitsCoverTheirText) {
    auto entries = corpusEntries();
    if (entries.empty()) GTEST_SKIP() << "corpus not present";
    int checkedPhrases = 0;
    for (const auto& e : entries) {
        trawlet::Failure fail;
        std::u16string text;
        GetFileText(platform::fromUtf8(std::string(TRAWLET_CORPUS_DIR) + "/" + e.path), 0, fail, text);
        const std::u16string shown = joinPreviewLines(splitPreviewLines(text));
        for (const auto& ph : e.phrases) {
            const std::u16string term = toU16(ph);
            if (shown.find(term) == std::u16string::npos) continue;
            ++checkedPhrases;
            HitIndex off = indexTerms(term, shown, false);
            ASSERT_EQ(off.rows.size(), 1u);
            EXPECT_GE(off.rows[0].count, 1) << e.path << ": " << ph;
            for (const auto& h : off.hitList) EXPECT_EQ(upcaseText(shown.substr(h.pos, h.len)), h.text) << e.path;

            HitIndex on = indexTerms(term, shown, true);
            if (term.find(u"\\E") != std::u16string::npos) continue;
            HitIndex rx = indexRegex(u"\\Q" + term + u"\\E", shown, true);
            ASSERT_EQ(rx.total(), on.total()) << e.path << ": " << ph;
            for (int i = 0; i < on.total(); ++i) {
                EXPECT_EQ(rx.hitList[i].pos, on.hitList[i].pos);
                EXPECT_EQ(rx.hitList[i].text, term);
            }
        }
    }
    RecordProperty("phrases", checkedPhrases);
    EXPECT_GT(checkedPhrases, 20);
}

// Words of a page header and a footnote come after the body in the shown text:
// they are counted and each hit leads to exactly those words.
TEST(HitIndexCorpus, HitsInHeaderAndFootnoteAreCountedAndReached) {
    const std::string path = std::string(TRAWLET_CORPUS_DIR) + "/docx/gen_zh_sunzi.docx";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "corpus not present";
    trawlet::Failure fail;
    std::u16string text;
    GetFileText(platform::fromUtf8(path), 0, fail, text);
    const std::u16string shown = joinPreviewLines(splitPreviewLines(text));
    const std::u16string bodyWords = u"兵势第五";
    const std::u16string terms = u"页眉：中文检索测试,脚注：本文节选自《孙子兵法》," + bodyWords;
    HitIndex idx = indexTerms(terms, shown, true);
    ASSERT_EQ(idx.rows.size(), 3u);
    for (const auto& row : idx.rows) EXPECT_EQ(row.count, 1) << toU8(row.label);
    const int32_t body = nthHitWithText(idx.hitList, bodyWords, 1, true);
    ASSERT_GE(body, 0);
    for (const std::u16string label : {u"页眉：中文检索测试", u"脚注：本文节选自《孙子兵法》"}) {
        const int32_t at = nthHitWithText(idx.hitList, label, 1, true);
        ASSERT_GE(at, 0) << toU8(label);
        const TsearchPos& hit = idx.hitList[size_t(at)];
        EXPECT_EQ(shown.substr(size_t(hit.pos), size_t(hit.len)), label);
        EXPECT_GT(hit.pos, idx.hitList[size_t(body)].pos) << "after the body";
        // "Next" from the end of the body and "previous" from the end of the text reach it.
        EXPECT_EQ(hitOrdinal(idx.hitList, at, true), 1);
        int32_t next = firstHitAtOrAfter(idx.hitList, idx.hitList[size_t(body)].pos + 1);
        ASSERT_GE(next, 0);
        EXPECT_LE(next, at);
        EXPECT_GE(lastHitBefore(idx.hitList, int32_t(shown.size())), at);
    }
}

}  // namespace
