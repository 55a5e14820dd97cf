// The byte prefilter of plain-text searches: one ~8 MB file (UTF-8, or GBK)
// that holds none of the terms, looked at as a search looks at each file, its
// read from the page cache included.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "main/match/matching.h"
#include "main/match/prefilter.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Puts one random text on disk in two encodings for the benchmarks to read, and removes it again
// on destruction. The process id in the folder name keeps two runs at the same time apart.
struct Files {
    fs::path dir;
    std::u16string utf8, gbk;
    Files() {
        dir = fs::temp_directory_path() / ("trawlet-kernels-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::mt19937 rnd(9);
        std::u16string text;
        const std::u16string hanzi = u"中文文本搜索文件表格数据报告";
        // Counted in UTF-16 units, not bytes: a Chinese character is one unit here but three bytes
        // in UTF-8 and two in GBK, so the two files differ in size.
        while (text.size() < 5'000'000) {
            for (int n = 3 + int(rnd() % 9); n > 0; --n) {
                if (rnd() % 5 == 0) {
                    for (int k = 2 + int(rnd() % 3); k > 0; --k) text += hanzi[rnd() % hanzi.size()];
                } else {
                    // The remainder 0 to 24 gives a to y, so neither "zqxjkv" nor anything
                    // beginning with the regex's "zq" can occur, while their other letters do.
                    for (int k = 2 + int(rnd() % 8); k > 0; --k) text += char16_t(u'a' + rnd() % 25);  // no z
                }
                text += u' ';
            }
            text += u'\n';
        }
        utf8 = write("utf8.txt", platform::toUtf8(text));
        std::string gbkBytes;
        platform::encodeCodePage(text, 936, gbkBytes);
        gbk = write("gbk.txt", gbkBytes);
    }
    ~Files() {
        std::error_code ec;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the process.
        fs::remove_all(dir, ec);
    }
    std::u16string write(const char* name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a benchmark opens the file.
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return platform::fromNative((dir / name).string());
    }
};

const Files& files() {
    static const Files f;
    return f;
}

void look(benchmark::State& st, const trawlet::PlainTermPrefilter* filter, const std::u16string& file) {
    // Run once before timing: a filter that is null, unusable or unable to rule the file out would
    // measure something else, so the benchmark reports an error instead.
    if (!filter || !filter->usable() || !filter->cannotMatch(file)) {
        st.SkipWithError(filter && filter->usable() ? "the prefilter cannot rule the file out"
                                                    : "no prefilter for these terms");
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(filter->cannotMatch(file));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(fs::file_size(platform::toNative(file))));
}

// Argument: 1 = case-sensitive, 0 = ignoring case.
void OneTerm(benchmark::State& st) {
    trawlet::PlainTermPrefilter f({u"zqxjkv"}, 936, st.range(0) != 0);
    look(st, &f, files().utf8);
}
// The term's rarest letter is common in the text (one letter in 25): a look by
// that byte alone stops every few bytes.
void RareByteCommon(benchmark::State& st) {
    // With no z in it, this term is absent only by chance: six given letters in a row come up
    // about once in 25^6, or 244 million, tries. The fixed seed keeps the outcome the same on each
    // run.
    trawlet::PlainTermPrefilter f({u"qxjkvw"}, 936, st.range(0) != 0);
    look(st, &f, files().utf8);
}
void OneChineseTermGbk(benchmark::State& st) {
    trawlet::PlainTermPrefilter f({u"不在此处"}, 936, st.range(0) != 0);
    look(st, &f, files().gbk);
}
void FiftyTerms(benchmark::State& st) {
    std::mt19937 rnd(17);
    std::vector<std::u16string> terms;
    for (int i = 0; i < 50; ++i) {
        // The text has no capitals, so case-sensitive terms cannot occur. Ignoring case, a term
        // has 7 to 11 letters against words of at most 9, and a chance match is very unlikely.
        std::u16string t = u"Q";
        for (int n = 6 + int(rnd() % 5); n > 0; --n) t += char16_t(u'a' + rnd() % 26);
        terms.push_back(t);
    }
    trawlet::PlainTermPrefilter f(terms, 936, st.range(0) != 0);
    look(st, &f, files().utf8);
}
void RegexLiterals(benchmark::State& st) {
    auto f = trawlet::makeRegexPrefilter(u"zq[xy]jk+v", 936, st.range(0) != 0);
    look(st, f.get(), files().utf8);
}

}  // namespace

BENCHMARK(OneTerm)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(RareByteCommon)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(OneChineseTermGbk)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(FiftyTerms)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(RegexLiterals)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
