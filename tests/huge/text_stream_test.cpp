// Chunked search of large plain-text files against the whole-file reader and test.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "byte_writer.h"
#include "extract/FindText.h"
#include "main/match/matching.h"
#include "platform/platform.h"
#include "temp_dir.h"
#include "main/text/text_stream.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {

using testutil::TempDir;

// Restores the limits a test changed.
struct LimitsGuard {
    // Copied when the guard is constructed, so the guard must be declared before the test changes
    // a limit. The limits are shared by the whole process, and the destructor also runs when an
    // ASSERT leaves the test early.
    TextStreamLimits saved = textStreamLimits();
    ~LimitsGuard() { textStreamLimits() = saved; }
};

// LC_ALL and LC_CTYPE take precedence over LANG, so they are removed for the value set here to
// count. The test must construct this before reading its first file, because the expected answers
// for the GBK cases depend on it.
struct Locale {
    Locale() {
        setenv("LANG", "zh_CN.UTF-8", 1);  // legacy code page 936 (GBK)
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
    }
};

// "M" match, "-" no match, otherwise the failure text.
std::u16string whole(const std::u16string& path, const std::u16string& search, bool regex, bool cs) {
    // Serves as the reference: the whole text is read first and then matched in one go, so no
    // chunk edge can influence the answer. A read failure returns its text, which the caller
    // compares like an ordinary answer.
    Failure fail;
    std::u16string text;
    GetTxtText(path, fail, text);
    if (!fail.empty()) return fail.text();
    return (regex ? matchRegex(text, search, cs) : matchTerms(text, search, cs)) ? u"M" : u"-";
}

// Gives the chunked answer in the same notation as whole(), so the two can be compared directly.
// Force is set because the case files are small and the size threshold would otherwise keep them
// from being streamed.
std::u16string chunked(const std::u16string& path, const std::u16string& search, bool regex, bool cs) {
    std::atomic<bool> stop{false};
    Failure fail;
    switch (searchTextFileInChunks(path, search, regex, cs, stop, fail, /*force=*/true)) {
        case StreamOutcome::Matched: return u"M";
        case StreamOutcome::NotMatched: return u"-";
        case StreamOutcome::Failed: return fail.text();
        // This and "stopped" are strings that whole() does not use for an answer, so an unexpected
        // outcome shows up as a readable mismatch.
        case StreamOutcome::NotStreamed: return u"not streamed";
        case StreamOutcome::Stopped: return u"stopped";
    }
    return u"?";
}

using testbytes::utf16;

// The expected field is a bare pointer that owns nothing, so whatever it points to must outlive
// the case.
struct Case {
    const char* name;
    std::string bytes;
    std::u16string search;
    bool regex;
    bool caseSensitive;
    const char16_t* expected;  // "M", "-" or the failure reason's start
};

// The middle starts at byte 37: with 16-byte chunks that is five bytes into the third chunk, with
// 7-byte chunks two bytes into the sixth. Both fillers are word characters, so a case that wants a
// word boundary next to the filler has to bring its own space.
std::string padded(const std::string& middle) {
    // Filler moves the interesting bytes across many chunk positions.
    return std::string(37, 'x') + middle + std::string(23, 'y');
}

}  // namespace

// Every case at chunk sizes from 1 byte up: the answer must be the whole-file
// answer and the one written down.
TEST(ChunkedTextSearch, SameAnswerAsWholeFileAtEveryChunkSize) {
    Locale loc;
    LimitsGuard guard;
    // Each Chinese character takes three bytes, so small chunks cut inside it. The second one is
    // doubled, which gives a search for the last two characters a false start: it fails at the
    // first of the pair and has to succeed at the next. The text also mixes a lone LF with a CR
    // LF.
    const std::string utf8Text =
        "first line\n\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC and more\r\nlast";  // 中文文本
    // One character, but four bytes in UTF-8 and a surrogate pair in UTF-16, so a chunk edge can
    // fall inside it in either encoding.
    const std::u16string emoji = u"\U0001F600";
    // Kept in a variable of its own because the last case stores only a pointer into it.
    const std::u16string noText = Failure(kFailEmptyTxt, u"").text();
    // For a regex the caseSensitive field changes more than letter case: when false, "^" also
    // matches after a line end and an empty match counts as found; when true, neither holds. In
    // the bad-byte cases, three good bytes and one bad make one in four, which is still UTF-8,
    // while two bad ones make two in five and switch to the code page. In the far-back lookbehind,
    // "def" starts at 1103 and "abc" at 700, so 403 units before the match must still be at hand.
    const Case cases[] = {
        {"utf8 term straddling", padded(utf8Text), u"文文本", false, true, u"M"},
        {"utf8 absent term", padded(utf8Text), u"文本x", false, true, u"-"},
        {"utf8 case-insensitive", padded(utf8Text), u"FIRST LINE", false, false, u"M"},
        {"utf8 case-sensitive miss", padded(utf8Text), u"FIRST LINE", false, true, u"-"},
        {"several terms, the last one found", padded(utf8Text), u"nope,,and more", false, true, u"M"},
        {"four-byte character",
         padded("a\xF0\x9F\x98\x80"
                "b"),
         u"a" + emoji + u"b", false, true, u"M"},
        {"utf8 bom", "\xEF\xBB\xBF" + padded(utf8Text), u"中文", false, true, u"M"},
        {"bom cut short decodes whole", "\xEF\xBB" + padded("abc"), u"\uFFFD\uFFFDxx", false, true, u"M"},
        // 0x81 0x40 is one GBK character whose second byte is "@".
        {"gbk pair with an ascii trail byte", padded("\x81\x40\x81\x40 \xD6\xD0\xCE\xC4"), u"@", false, true, u"-"},
        {"gbk text", padded("\x81\x40\xD6\xD0\xCE\xC4\x81\x40"), u"丂中文丂", false, true, u"M"},
        // UTF-8 but for a few bad bytes (at most one in four non-ASCII bytes) is UTF-8.
        {"late invalid byte keeps UTF-8", padded(utf8Text) + "\xFF", u"中文", false, true, u"M"},
        {"character cut at the end keeps UTF-8", padded(utf8Text) + "\xE4\xB8", u"文本", false, true, u"M"},
        {"one bad byte to three good", padded("\xE4\xB8\xAD\xFF"), u"中", false, true, u"M"},
        {"two bad bytes to three good switch to the code page", padded("\xE4\xB8\xAD\xFF\xFF"), u"中", false, true,
         u"-"},
        {"two bad bytes to three good, gbk reading", padded("\xE4\xB8\xAD\xFF\xFF"), u"\u6D93", false, true, u"M"},
        {"one gbk line among utf8 lines", padded(utf8Text + "\n\xD6\xD0\xCE\xC4\n" + utf8Text), u"文文本", false, true,
         u"M"},
        // Far into the file, where only the bytes from the first place the term's
        // bytes occur are decoded: from a character's start, or a line's for a code page.
        {"utf8 term far in", std::string(3000, 'x') + "\n" + utf8Text, u"文文本", false, true, u"M"},
        {"utf8 term far in, case-insensitive", std::string(3000, 'x') + utf8Text, u"文本 AND", false, false, u"M"},
        {"gbk ascii trail byte far in", std::string(3000, 'x') + "\n" + std::string(300, 'y') + "\x81\x40\x81\x40",
         u"@", false, true, u"-"},
        {"gbk ascii trail byte far in, no line end", std::string(3000, 'y') + "\x81\x40\x81\x40\xD6\xD0", u"@", false,
         true, u"-"},
        {"gbk term far in", std::string(3000, 'x') + "\n\x81\x40\xD6\xD0\xCE\xC4", u"丂中文", false, true, u"M"},
        {"long s far in, ignoring case", std::string(3000, 'z') + "ma\xC5\xBF\xC5\xBF", u"MASS", false, false, u"M"},
        {"regex far in", std::string(3000, 'x') + "\n" + utf8Text, u"文+本\\s", true, true, u"M"},
        {"utf16 le unmarked chinese",
         utf16(u"孙子曰：兵者，国之大事，死生之地，存亡之道，不可不察也。故经之以五事，校之以计，而索其情", false,
               false),
         u"校之以计", false, true, u"M"},
        {"late invalid byte, gbk reading of the bytes", padded("\xD6\xD0\xCE\xC4") + "\xFF", u"中文", false, true,
         u"M"},
        {"utf16 le marked", utf16(u"line one\r\nzwei 中文 drei\n", false, true), u"中文 d", false, true, u"M"},
        {"utf16 be marked", utf16(u"line one\r\nzwei 中文 drei\n", true, true), u"ZWEI", false, false, u"M"},
        {"utf16 le unmarked", utf16(u"plain words here and there\n", false, false), u"and there", false, true, u"M"},
        {"utf16 be unmarked", utf16(u"plain words here and there\n", true, false), u"here and", false, true, u"M"},
        {"utf16 surrogate pair", utf16(u"xx" + emoji + u"yy", false, true), u"x" + emoji + u"y", false, true, u"M"},
        {"utf16 odd last byte", utf16(u"abcdef", false, true) + "z", u"f\uFFFD", false, true, u"M"},
        // CR LF must stay one line end wherever the chunk edge falls.
        {"crlf is one line end", padded("a\r\nb"), u"a\r\n\r\nb", false, true, u"-"},
        {"cr then crlf is two", padded("a\r\r\nb"), u"a\r\n\r\nb", false, true, u"M"},
        {"lone lf and cr", padded("a\nb\rc"), u"a\r\nb\r\nc", false, true, u"M"},
        {"last line gets a line end", "abc", u"abc\r\n", false, true, u"M"},
        {"regex across lines", padded("alpha\r\nbeta"), u"alpha\\r\\nbe.a", true, true, u"M"},
        {"regex caret multi-line", padded("one\ntwo"), u"^two", true, false, u"M"},
        {"regex caret single-line", padded("one\ntwo"), u"^two", true, true, u"-"},
        {"regex caret at the start", "two\n" + padded("one"), u"^two", true, true, u"M"},
        {"regex dollar before the last line end", padded("the end"), u"yyy$", true, true, u"M"},
        {"regex end of text", padded("the end"), u"end\\z", true, true, u"-"},
        {"regex lookbehind", padded("abcdef"), u"(?<=abc)def", true, true, u"M"},
        {"regex negative lookbehind", padded("abcdef"), u"(?<!abc)def", true, true, u"-"},
        {"regex word boundary", padded(" foo bar"), u"\\bfoo\\b", true, true, u"M"},
        {"regex word boundary miss", padded("foobar"), u"\\bbar", true, true, u"-"},
        {"regex greedy run", padded("aaaaaaaaab"), u"a{9}b", true, true, u"M"},
        {"regex empty match case-sensitive", padded("abc"), u"q*", true, true, u"-"},
        {"regex empty match case-insensitive", padded("abc"), u"q*", true, false, u"M"},
        {"regex caseless", padded("MiXeD"), u"mixed", true, false, u"M"},
        {"regex alternatives", padded("dogsbody"), u"dogY|sbod", true, true, u"M"},
        // Letters of every script are word characters, wherever a chunk edge falls.
        {"regex unicode word boundary", padded(" er \xC3\xA4ndert es"), u"\\b\u00E4ndert\\b", true, true, u"M"},
        {"regex unicode word boundary inside a word", padded(" ge\xC3\xA4ndert"), u"\\b\u00E4ndert\\b", true, true,
         u"-"},
        {"regex unicode letter class", padded("\xE4\xB8\xAD\xE6\x96\x87"), u"[[:alpha:]]{2}", true, true, u"M"},
        // Longer than the context the regex keeps, so old text is dropped on the way:
        // the kept text starts exactly at "two" for every chunk size dividing 1024.
        {"regex caret after dropped text", std::string(768, 'x') + "two" + std::string(300, 'y'), u"^two", true, true,
         u"-"},
        {"regex long partial match", padded("<" + std::string(900, 'a') + ">"), u"<a+>", true, true, u"M"},
        {"regex lookbehind far back", std::string(700, 'x') + "abc" + std::string(400, 'y') + "def",
         u"(?<=abcy{400})def", true, true, u"M"},
        {"only a mark gives no text", "\xFF\xFE", u"a", false, true, noText.c_str()},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        std::u16string path = dir.write("case" + std::to_string(n++) + ".txt", c.bytes);
        // Worked out once per case, since it does not depend on the chunk size.
        std::u16string expected = whole(path, c.search, c.regex, c.caseSensitive);
        // Searching backwards from position 0 can only find a prefix, so a failure text may go on
        // after the expected reason. The check comes before the chunk loop because a mistake
        // shared by both ways of reading would otherwise pass as agreement.
        ASSERT_EQ(expected.rfind(c.expected, 0), 0u) << c.name << ": the whole-file answer is not the expected one";
        // Sizes 1 to 3 cut through multi-byte characters and CR LF pairs, and odd sizes also split
        // UTF-16 units: with 3, the first edge falls inside the second unit. At 4096 every case
        // file fits into one chunk, so the carrying over of text between chunks plays no part.
        for (size_t chunk : {1, 2, 3, 4, 5, 7, 16, 61, 256, 4096}) {
            textStreamLimits().chunkBytes = chunk;
            EXPECT_EQ(chunked(path, c.search, c.regex, c.caseSensitive), expected) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(ChunkedTextSearch, LineEndsFedInPiecesMatchTheWhole) {
    // Holds CR LF, lone CR and lone LF in several neighbouring orders and ends in a lone CR, for
    // which only the end of the input shows that no LF follows.
    const std::u16string text = u"a\r\nb\rc\n\r\n\n\rd\r\r\ne\r";
    // The cut runs up to and including the length, so an empty first piece and an empty second
    // piece are covered too. At cut 2 the first piece ends in CR and the second begins with LF,
    // which must still give one line end.
    for (size_t cut = 0; cut <= text.size(); ++cut) {
        LineEndNormaliser n;
        std::u16string out;
        n.feed(std::u16string_view(text).substr(0, cut), out);
        n.feed(std::u16string_view(text).substr(cut), out);
        n.finish(out);
        EXPECT_EQ(out, normaliseLineEnds(text)) << "cut at " << cut;
    }
}

TEST(ChunkedTextSearch, OnlyFilesAboveTheThresholdAreStreamed) {
    LimitsGuard guard;
    TempDir dir;
    std::u16string path = dir.write("t.txt", std::string(100, 'a') + "needle");
    std::atomic<bool> stop{false};
    Failure fail;
    // The file has 100 + 6 = 106 bytes. A threshold equal to the size does not stream it, one byte
    // less does, so the comparison is strictly greater.
    textStreamLimits().threshold = 106;
    EXPECT_EQ(searchTextFileInChunks(path, u"needle", false, true, stop, fail), StreamOutcome::NotStreamed);
    textStreamLimits().threshold = 105;
    // Chunk edges fall at bytes 96 and 104, so "need" ends one chunk and "le" begins the next.
    textStreamLimits().chunkBytes = 8;
    EXPECT_EQ(searchTextFileInChunks(path, u"needle", false, true, stop, fail), StreamOutcome::Matched);
    // A file that cannot be found is reported as not streamed, not as failed.
    EXPECT_EQ(searchTextFileInChunks(dir.path.u16string() + u"/missing.txt", u"needle", false, true, stop, fail),
              StreamOutcome::NotStreamed);
}

TEST(ChunkedTextSearch, StopFlagEndsTheFile) {
    LimitsGuard guard;
    TempDir dir;
    std::u16string path = dir.write("t.txt", std::string(10000, 'a'));
    std::atomic<bool> stop{true};
    Failure fail;
    textStreamLimits().chunkBytes = 64;
    EXPECT_EQ(searchTextFileInChunks(path, u"b", false, true, stop, fail, true), StreamOutcome::Stopped);
    // The same file with the flag lowered is searched to its end, so the outcome above came from
    // the flag and nothing of the stop lingers.
    stop = false;
    EXPECT_EQ(searchTextFileInChunks(path, u"b", false, true, stop, fail, true), StreamOutcome::NotMatched);
}

// A partial match that keeps growing is given up with an error instead of
// holding the rest of the file.
TEST(ChunkedTextSearch, EndlessPartialMatchIsAnErrorNotUnboundedMemory) {
    LimitsGuard guard;
    TempDir dir;
    std::u16string path = dir.write("t.txt", "<" + std::string(5000, 'a'));
    textStreamLimits().chunkBytes = 64;
    // The "<" at the start opens a match that no ">" ever closes, so all text since then has to be
    // kept. At one unit per byte, the sixteenth 64-byte chunk brings it to 1024 units, past this
    // limit.
    textStreamLimits().maxRetainedUnits = 1000;
    std::atomic<bool> stop{false};
    Failure fail;
    EXPECT_THROW(searchTextFileInChunks(path, u"<[^>]*>", true, true, stop, fail, true), RegexError);
    // Now the limit exceeds the file's 5001 units, so the end is reached and the unfinished match
    // counts as no match.
    textStreamLimits().maxRetainedUnits = 100000;
    EXPECT_EQ(searchTextFileInChunks(path, u"<[^>]*>", true, true, stop, fail, true), StreamOutcome::NotMatched);
}
