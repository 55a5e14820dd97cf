// matchTerms and matchRegex on a text that holds none of the terms, so every
// kernel reads it all.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "main/match/matching.h"

namespace {

// Words of 2 to 9 lowercase letters, with a line end after about one in twelve. The fixed seed
// makes the same text on each run, so timings can be compared.
const std::u16string& text() {
    static const std::u16string t = [] {
        std::mt19937 rnd(7);
        std::u16string s;
        while (s.size() < 9'500'000) {
            for (int n = 2 + int(rnd() % 8); n > 0; --n) s += char16_t(u'a' + rnd() % 26);
            s += rnd() % 12 ? u' ' : u'\n';
        }
        return s;
    }();
    return t;
}

// Ten thousand letters without a break cannot occur in a text whose words end after 9. The double
// remainder folds 26 back to 0, so a is drawn twice as often as any other letter.
std::u16string longTerm() {
    std::mt19937 rnd(11);
    std::u16string s;
    for (int i = 0; i < 10'000; ++i) s += char16_t(u'a' + rnd() % 27 % 26);
    return s;
}

// Each term is Q and 7 to 11 letters. The capital rules out a case-sensitive match; ignoring case,
// terms of 10 letters or more cannot fit a word, and a shorter one is very unlikely to turn up.
std::u16string manyTerms() {
    std::mt19937 rnd(13);
    std::u16string s;
    for (int i = 0; i < 10'000; ++i) {
        if (i) s += u',';
        s += u'Q';
        for (int n = 7 + int(rnd() % 5); n > 0; --n) s += char16_t(u'a' + rnd() % 26);
    }
    return s;
}

void LongTerm(benchmark::State& st) {
    const std::u16string& t = text();  // made outside the timing
    const std::u16string term = longTerm();
    for (auto _ : st) benchmark::DoNotOptimize(trawlet::matchTerms(t, term, st.range(0) != 0));
}
void ManyTerms(benchmark::State& st) {
    const std::u16string& t = text();
    const std::u16string terms = manyTerms();
    // The list goes in as one string on each pass, so taking it apart is part of the time.
    for (auto _ : st) benchmark::DoNotOptimize(trawlet::matchTerms(t, terms, st.range(0) != 0));
}

void ShortTerm(benchmark::State& st) {
    const std::u16string& t = text();
    for (auto _ : st) benchmark::DoNotOptimize(trawlet::matchTerms(t, u"zqxjkv", st.range(0) != 0));
    // Two bytes per UTF-16 unit, so the rate is for the text in memory.
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * 2));
}
void Regex(benchmark::State& st) {
    const std::u16string& t = text();
    for (auto _ : st) benchmark::DoNotOptimize(trawlet::matchRegex(t, u"zq[xy]jk+v", st.range(0) != 0));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * 2));
}

}  // namespace

// Argument: 1 = case-sensitive, 0 = ignoring case.
BENCHMARK(ShortTerm)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(LongTerm)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(ManyTerms)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(Regex)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
