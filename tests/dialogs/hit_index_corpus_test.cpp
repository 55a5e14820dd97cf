// The hit index on real documents: each listed phrase that the extraction
// yields is indexed, each hit covers exactly its text in the shown text (CR LF
// lines, Chinese, other scripts), and the expression path agrees with the term
// path. Whether a reader yields a phrase is tested with the readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FindText.h"
#include "hit_index.h"
#include "platform.h"
#include "text_util.h"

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
        std::u16string fail, text;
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

}  // namespace
