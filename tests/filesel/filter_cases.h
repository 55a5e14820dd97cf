// Case tables of the name masks and the file filters, run by the Linux tests
// and by the Windows build under Wine; nothing here may need a POSIX call.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filesel/filters.h"
#include "platform/platform.h"
#include "main/text/text_util.h"

namespace filtercases {

// Makes an entry without touching the disk. Times and stamp keep the defaults of DirEntry, so a
// test about dates has to set them itself; the archive attribute stands for an ordinary visible
// file.
inline platform::DirEntry entry(const std::u16string& name, int64_t size = 100,
                                uint32_t attr = platform::kAttrArchive) {
    platform::DirEntry e;
    e.name = name;
    e.size = size;
    e.attributes = attr;
    return e;
}

inline void checkNameMasks() {
    using namespace trawlet;
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool match;
    };
    // A mask must cover the whole name: "*port" fails on report.doc because ".doc" is left over.
    // Letter case is ignored, "*.*" also takes a name without a dot, and "?" needs one character,
    // so it fails on an empty name.
    const Case cases[] = {
        {u"report.doc", u"*port*", true},
        {u"report.doc", u"report*", true},
        {u"report.doc", u"*port", false},
        {u"report", u"report", true},
        {u"report.doc", u"report", false},
        {u"REPORT.DOC", u"rep?rt.*", true},
        {u"a1.txt", u"a[0-9].txt", true},
        {u"ab.txt", u"a[!0-9].txt", true},
        {u"a1.txt", u"a[!0-9].txt", false},
        {u"anything", u"*.*", true},
        {u"x", u"*", true},
        {u"报告2024.docx", u"*报告*", true},
        {u"", u"?", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchesName(c.name, c.pattern), c.match) << toU8(c.pattern) << " " << toU8(c.name);
    // A malformed class raises an error instead of counting as a plain mismatch, so callers have
    // to be ready for MaskError.
    EXPECT_THROW(matchesName(u"a", u"[-z]"), MaskError);
    // Builds a mask of 62 characters with 31 stars. It too must end in MaskError, not in false.
    std::u16string manyStars;
    for (int i = 0; i < 31; ++i) manyStars += u"*a";
    EXPECT_THROW(matchesName(u"a", manyStars), MaskError);
}

// `folder` is a folder path of the platform, with its trailing separator.
inline void checkAddIfPasses(const std::u16string& folder) {
    using namespace trawlet;
    const std::vector<std::u16string> types = {u"*.doc", u"*.txt"};
    // The size variants below are copies of `bigger`, so they keep its switch and any limit they
    // do not set. `smaller` still carries the lower limit 10240, yet a file of 100 bytes passes,
    // because mode 1 looks at the upper limit alone.
    FilterSettings none, hidden, bigger;
    hidden.skipHidden = true;
    bigger.sizeOn = true;
    bigger.sizeMode = 0;
    bigger.sizeLow = 10240;
    FilterSettings smaller = bigger;
    smaller.sizeMode = 1;
    smaller.sizeHigh = 100;
    FilterSettings between = bigger;
    between.sizeMode = 2;
    between.sizeLow = 50;
    between.sizeHigh = 60;
    // A mode outside 0 to 2 restricts nothing: the last case adds a file of 1 byte although the
    // lower limit is 10240.
    FilterSettings oddMode = bigger;
    oddMode.sizeMode = 7;
    struct Case {
        platform::DirEntry e;
        FilterSettings f;
        bool added;
    };
    // "~$" rules a name out only at its start. "*.doc" does not take x.docx, as the mask has to
    // reach the end of the name. The size pairs sit on either side of a limit: 10240 passes and
    // 10239 does not, 100 passes and 101 does not.
    const Case cases[] = {
        {entry(u"~$lock.doc"), none, false},
        {entry(u"~$LOCK.DOC"), none, false},
        {entry(u"a~$b.doc"), none, true},
        {entry(u"x.DOC"), none, true},
        {entry(u"x.docx"), none, false},
        {entry(u"noext"), none, false},
        {entry(u"h.txt", 100, platform::kAttrHidden), hidden, false},
        // Hidden whatever else it is.
        {entry(u"h.txt", 100, platform::kAttrHidden | platform::kAttrArchive), hidden, false},
        {entry(u"h.txt", 100, platform::kAttrHidden | platform::kAttrReadOnly), hidden, false},
        {entry(u"h.txt", 100, platform::kAttrHidden | platform::kAttrSystem | platform::kAttrArchive), hidden, false},
        {entry(u"r.txt", 100, platform::kAttrReadOnly | platform::kAttrArchive), hidden, true},
        {entry(u"h.txt", 100, platform::kAttrHidden), none, true},
        {entry(u"s.txt", 10240), bigger, true},
        {entry(u"s.txt", 10239), bigger, false},
        {entry(u"s.txt", 100), smaller, true},
        {entry(u"s.txt", 101), smaller, false},
        {entry(u"s.txt", 55), between, true},
        {entry(u"s.txt", 61), between, false},
        {entry(u"s.txt", 1), oddMode, true},
    };
    for (const auto& c : cases) {
        std::vector<Tfileinfo> out;
        // `out` is new for each case, so the return value and the number of entries can be checked
        // against each other.
        EXPECT_EQ(addIfPasses(folder, c.e, types, c.f, out), c.added) << toU8(c.e.name);
        ASSERT_EQ(out.size(), c.added ? 1u : 0u) << toU8(c.e.name);
        if (c.added) {
            // The name is joined straight on to the folder; no separator is put in between.
            EXPECT_EQ(out[0].filename, folder + c.e.name);
        }
    }
}

}  // namespace filtercases
