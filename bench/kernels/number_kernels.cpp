// Workbook cells as the spreadsheet shows them: a thousand values under each
// kind of number format the workbook reader meets.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "extract/xls/number_format.h"

namespace {

const std::vector<double>& values() {
    static const std::vector<double> v = [] {
        std::mt19937 rnd(3);
        std::uniform_real_distribution<double> d(-50'000, 50'000);
        std::vector<double> out;
        for (int i = 0; i < 1000; ++i) out.push_back(i % 3 ? d(rnd) : std::abs(d(rnd)) / 7);
        return out;
    }();
    return v;
}

void underCode(benchmark::State& st, const char16_t* code) {
    const std::u16string c(code);
    for (auto _ : st)
        for (double v : values()) benchmark::DoNotOptimize(trawlet::xls::formatNumber(v, c));
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(values().size()));
}

void General(benchmark::State& st) {
    for (auto _ : st)
        for (double v : values()) benchmark::DoNotOptimize(trawlet::xls::formatGeneral(v));
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(values().size()));
}

// Built-in ids as a Chinese user's spreadsheet shows them: 14 date, 7 money, 10 percent.
void Builtin(benchmark::State& st) {
    trawlet::xls::SheetLocale zh{trawlet::xls::SheetRegion::ChinaMainland, trawlet::xls::SheetRegion::ChinaMainland};
    const int id = int(st.range(0));
    for (auto _ : st)
        for (double v : values()) benchmark::DoNotOptimize(trawlet::xls::formatBuiltin(std::abs(v), id, zh));
    st.SetItemsProcessed(int64_t(st.iterations()) * int64_t(values().size()));
}

void Fixed(benchmark::State& st) { underCode(st, u"0.00"); }
void Thousands(benchmark::State& st) { underCode(st, u"#,##0.00;[Red]-#,##0.00"); }
void Percent(benchmark::State& st) { underCode(st, u"0.0%"); }
void Scientific(benchmark::State& st) { underCode(st, u"0.00E+00"); }
void Fraction(benchmark::State& st) { underCode(st, u"# ?\?/?\?"); }  // # ??/??
void DateTime(benchmark::State& st) { underCode(st, u"yyyy-mm-dd hh:mm:ss"); }
void ChineseDate(benchmark::State& st) { underCode(st, u"yyyy\"年\"m\"月\"d\"日\""); }

}  // namespace

BENCHMARK(General)->Unit(benchmark::kMicrosecond);
BENCHMARK(Builtin)->Arg(14)->Arg(7)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fixed)->Unit(benchmark::kMicrosecond);
BENCHMARK(Thousands)->Unit(benchmark::kMicrosecond);
BENCHMARK(Percent)->Unit(benchmark::kMicrosecond);
BENCHMARK(Scientific)->Unit(benchmark::kMicrosecond);
BENCHMARK(Fraction)->Unit(benchmark::kMicrosecond);
BENCHMARK(DateTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChineseDate)->Unit(benchmark::kMicrosecond);
