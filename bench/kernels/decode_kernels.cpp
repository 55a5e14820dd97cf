// Plain-text decoding as a search reads a file: the bytes of one text in
// UTF-8, GBK, UTF-16 and an 8-bit code page to UTF-16, line ends made CR LF,
// and UTF-16 back to UTF-8 as the results and the library's text are written.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "extract/FindText.h"
#include "platform/platform.h"

namespace {

// About 4 MB of lines mixing Chinese words, Cyrillic and ASCII.
const std::u16string& mixedText() {
    static const std::u16string t = [] {
        const std::u16string words[] = {u"中文",  u"文本", u"搜索",  u"文件",  u"lorem", u"ipsum",
                                        u"dolor", u"amet", u"текст", u"поиск", u"2026",  u"表格"};
        std::mt19937 rnd(5);
        std::u16string s;
        while (s.size() < 2'000'000) {
            for (int n = 4 + int(rnd() % 10); n > 0; --n) {
                s += words[rnd() % std::size(words)];
                s += u' ';
            }
            s += rnd() % 4 ? u"\r\n" : u"\n";
        }
        return s;
    }();
    return t;
}

// The same text without the characters a single-byte code page lacks.
std::u16string cyrillicText() {
    std::u16string s;
    for (char16_t c : mixedText())
        if (c < 0x80 || (c >= 0x400 && c < 0x460)) s += c;
    return s;
}

std::string encoded(const char* how) {
    const std::string kind(how);
    std::string out;
    if (kind == "utf8") return platform::toUtf8(mixedText());
    if (kind == "gbk") platform::encodeCodePage(mixedText(), 936, out);
    if (kind == "cp1251") platform::encodeCodePage(cyrillicText(), 1251, out);
    if (kind == "utf16le") {
        out = "\xFF\xFE";
        for (char16_t c : mixedText()) {
            out += char(c & 0xFF);
            out += char(c >> 8);
        }
    }
    return out;
}

void decode(benchmark::State& st, const char* kind, int legacyCodePage) {
    const std::string bytes = encoded(kind);
    if (bytes.empty()) {
        st.SkipWithError("the text could not be encoded");
        return;
    }
    for (auto _ : st) benchmark::DoNotOptimize(trawlet::decodePlainText(bytes, legacyCodePage));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(bytes.size()));
}

void DecodeUtf8(benchmark::State& st) { decode(st, "utf8", 936); }
void DecodeGbk(benchmark::State& st) { decode(st, "gbk", 936); }
void DecodeUtf16(benchmark::State& st) { decode(st, "utf16le", 936); }
void DecodeCp1251(benchmark::State& st) { decode(st, "cp1251", 1251); }

void LineEndsToCrLf(benchmark::State& st) {
    const std::u16string& t = mixedText();
    for (auto _ : st) benchmark::DoNotOptimize(trawlet::normaliseLineEnds(t));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * 2));
}

void Utf16ToUtf8(benchmark::State& st) {
    const std::u16string& t = mixedText();
    for (auto _ : st) benchmark::DoNotOptimize(platform::toUtf8(t));
    st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(t.size() * 2));
}

}  // namespace

BENCHMARK(DecodeUtf8)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeGbk)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeCp1251)->Unit(benchmark::kMillisecond);
BENCHMARK(LineEndsToCrLf)->Unit(benchmark::kMillisecond);
BENCHMARK(Utf16ToUtf8)->Unit(benchmark::kMillisecond);
