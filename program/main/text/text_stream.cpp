#include "main/text/text_stream.h"

#include "main/match/pcre16.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "extract/FindText.h"
#include "main/match/matching.h"
#include "main/match/prefilter.h"
#include "platform/platform.h"
#include "main/match/term_set.h"
#include "main/text/text_util.h"
#include "shared/utf_convert.h"

namespace trawlet {

TextStreamLimits& textStreamLimits() {
    static TextStreamLimits limits;
    return limits;
}

// ---------------- line ends ----------------

void LineEndNormaliser::feed(std::u16string_view in, std::u16string& out) {
    out.reserve(out.size() + in.size() + in.size() / 32 + 2);
    size_t i = 0;
    const size_t n = in.size();
    while (i < n) {
        size_t j = i;
        while (j < n && in[j] != u'\r' && in[j] != u'\n') ++j;
        if (j > i) {
            out.append(in.substr(i, j - i));
            lastWasCR_ = false;
            atLineStart_ = false;
        }
        if (j == n) break;
        // The LF of a CR LF whose CR ended the previous piece was written with it.
        if (!(in[j] == u'\n' && lastWasCR_)) out += u"\r\n";
        lastWasCR_ = in[j] == u'\r';
        atLineStart_ = true;
        i = j + 1;
    }
}

void LineEndNormaliser::finish(std::u16string& out) {
    if (!atLineStart_) out += u"\r\n";  // a last line without a line end still gets one
    atLineStart_ = true;
    lastWasCR_ = false;
}

// ---------------- matchers ----------------

namespace {

class TermMatcher : public ChunkMatcher {
public:
    TermMatcher(std::u16string_view searchText, bool caseSensitive) : caseSensitive_(caseSensitive) {
        for (auto& t : splitTerms(searchText)) {
            if (t.empty()) continue;  // an empty term never matches
            terms_.push_back(caseSensitive ? std::move(t) : upcaseText(t));
        }
        for (const auto& t : terms_) overlap_ = std::max(overlap_, t.size() - 1);
        set_ = std::make_unique<TermSet<char16_t>>(terms_);
    }

    bool feed(std::u16string_view piece) override {
        if (terms_.empty() || piece.empty()) return false;
        // Keep just enough of the previous text for a term that straddles the edge.
        if (window_.size() > overlap_) window_.erase(0, window_.size() - overlap_);
        size_t from = window_.size();
        window_.append(piece);
        if (!caseSensitive_) {
            std::u16string up = upcaseText(std::u16string_view(window_).substr(from));
            window_.replace(from, std::u16string::npos, up);
        }
        return set_->foundIn(window_);
    }
    bool finish() override { return false; }

private:
    bool caseSensitive_;
    std::vector<std::u16string> terms_;
    std::unique_ptr<TermSet<char16_t>> set_;
    size_t overlap_ = 0;
    std::u16string window_;
};

// Multi-segment matching: a hard partial match at the end of the text so far
// keeps the text from where it started (plus room for lookbehinds) for the next
// round; the last round is an ordinary match, so assertions at the very end of
// the text resolve as they would on the whole text.
class RegexMatcher : public ChunkMatcher {
public:
    RegexMatcher(std::u16string_view pattern, bool caseSensitive) : caseSensitive_(caseSensitive) {
        // The same engine options as the whole-text test.
        code_ = compileRegex16(pattern, searchRegexOptions(caseSensitive), PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD);
        md_ = pcre2_match_data_create_from_pattern(code_, nullptr);
        uint32_t lookbehind = 0;
        pcre2_pattern_info(code_, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
        // Characters are up to two units; nested lookbehinds can reach further
        // than the longest single one, hence the generous margin.
        context_ = std::max<size_t>(256, size_t(lookbehind) * 8);
    }
    ~RegexMatcher() override {
        pcre2_match_data_free(md_);
        pcre2_code_free(code_);
    }

    bool feed(std::u16string_view piece) override {
        if (piece.empty()) return false;
        buf_.append(piece);
        return run(false);
    }
    bool finish() override { return run(true); }

private:
    bool run(bool last) {
        if (buf_.empty()) return false;
        uint32_t opts = caseSensitive_ ? PCRE2_NOTEMPTY : 0;
        if (trimmed_) opts |= PCRE2_NOTBOL;
        if (!last) opts |= PCRE2_PARTIAL_HARD;
        int rc =
            pcre2_match(code_, reinterpret_cast<PCRE2_SPTR16>(buf_.data()), buf_.size(), from_, opts, md_, nullptr);
        if (rc >= 0) return true;
        size_t resume;
        if (rc == PCRE2_ERROR_PARTIAL) resume = pcre2_get_ovector_pointer(md_)[0];
        else if (rc == PCRE2_ERROR_NOMATCH) resume = buf_.size();
        else throw RegexError("正则表达式匹配出错: " + pcreMessage(rc));
        if (last) return false;
        // Text before `resume` is kept only as context for lookbehinds, \b and ^.
        size_t keep = resume > context_ ? resume - context_ : 0;
        if (keep > 0 && keep < buf_.size() && buf_[keep] >= 0xDC00 && buf_[keep] <= 0xDFFF) --keep;
        if (keep > 0) {
            buf_.erase(0, keep);
            trimmed_ = true;
        }
        from_ = resume - keep;
        if (buf_.size() - from_ > textStreamLimits().maxRetainedUnits)
            throw RegexError("正则表达式的部分匹配过长，无法分段查找");
        return false;
    }

    bool caseSensitive_;
    pcre2_code* code_ = nullptr;
    pcre2_match_data* md_ = nullptr;
    size_t context_ = 256;
    std::u16string buf_;
    size_t from_ = 0;
    bool trimmed_ = false;  // buf_ no longer starts at the start of the text
};

}  // namespace

std::unique_ptr<ChunkMatcher> ChunkMatcher::make(std::u16string_view searchText, bool regex, bool caseSensitive) {
    if (regex) return std::make_unique<RegexMatcher>(searchText, caseSensitive);
    return std::make_unique<TermMatcher>(searchText, caseSensitive);
}

// ---------------- decoding in pieces ----------------

namespace {

enum class Encoding { Utf8, Utf16LE, Utf16BE, Legacy };

// How many leading bytes end where a UTF-8 decoding step starts: a byte that is
// not a continuation byte always starts one.
size_t utf8Cut(const unsigned char* p, size_t n) {
    for (size_t c = n; c-- > (n > 3 ? n - 3 : 0);) {
        if ((p[c] & 0xC0) == 0x80) continue;
        size_t len = p[c] >= 0xC2 && p[c] <= 0xDF   ? 2
                     : p[c] >= 0xE0 && p[c] <= 0xEF ? 3
                     : p[c] >= 0xF0 && p[c] <= 0xF4 ? 4
                                                    : 1;
        return c + len > n ? c : n;
    }
    return n;
}

// Decodes a byte stream piece by piece. cut() tells how many leading bytes can
// be decoded now: the rest may be the start of a sequence that the next read
// completes, and every cut lies where the whole-buffer decoder would also start
// a character, so the pieces decode to exactly the whole.
class PieceDecoder {
public:
    PieceDecoder(Encoding e, int codePage) : enc_(e), codePage_(codePage) {
        if (enc_ == Encoding::Legacy && codePage_ == 65001) enc_ = Encoding::Utf8;
        if (enc_ == Encoding::Legacy) {
            // The code-page decoder's own tables, asked one byte (pair) at a time.
            for (int b = 0x80; b < 0x100; ++b) {
                char c = char(b);
                std::u16string d = platform::decodeCodePage(&c, 1, codePage_);
                single_[b] = d.size() == 1 && d[0] != u'\uFFFD';
            }
            for (int b = 0; b < 0x80; ++b) single_[b] = true;
            pair_.assign(65536, -1);
        }
    }

    size_t cut(const char* data, size_t n, bool eof) {
        if (eof) return n;
        const auto* p = reinterpret_cast<const unsigned char*>(data);
        switch (enc_) {
            case Encoding::Utf16LE:
            case Encoding::Utf16BE: return n & ~size_t(1);
            case Encoding::Utf8: return utf8Cut(p, n);
            case Encoding::Legacy: {
                size_t i = 0;
                while (i < n) {
                    unsigned b = p[i];
                    if (single_[b]) ++i;
                    else if (i + 1 < n) i += isPair(b, p[i + 1]) ? 2 : 1;
                    else break;  // a lead byte whose partner is not read yet
                }
                return i;
            }
        }
        return n;
    }

    void decode(const char* data, size_t n, std::u16string& out) {
        switch (enc_) {
            case Encoding::Utf8:
                out.clear();  // its room is kept from piece to piece
                utf::appendFromUtf8(out, std::string_view(data, n));
                break;
            case Encoding::Legacy: out = platform::decodeCodePage(data, n, codePage_); break;
            case Encoding::Utf16LE:
            case Encoding::Utf16BE: {
                const auto* p = reinterpret_cast<const unsigned char*>(data);
                bool be = enc_ == Encoding::Utf16BE;
                out.resize(n / 2);
                for (size_t k = 0; k < n / 2; ++k)
                    out[k] = be ? char16_t((p[2 * k] << 8) | p[2 * k + 1]) : char16_t((p[2 * k + 1] << 8) | p[2 * k]);
                if (n % 2) out += u'\uFFFD';  // a cut-off last unit at the end of the file
                break;
            }
        }
    }

private:
    bool isPair(unsigned lead, unsigned trail) {
        int8_t& v = pair_[(lead << 8) | trail];
        if (v < 0) {
            char two[2] = {char(lead), char(trail)};
            v = platform::decodeCodePage(two, 2, codePage_).size() == 1;
        }
        return v == 1;
    }

    Encoding enc_;
    int codePage_;
    bool single_[256] = {};
    std::vector<int8_t> pair_;
};

enum class PassResult { Matched, NotMatched, ReadError, Empty, Stopped };

// One pass over the file from `start`, decoding with a known encoding and testing
// the text; ends at the first match.
PassResult runPass(platform::File& f, int64_t start, Encoding enc, int codePage, std::u16string_view searchText,
                   bool regex, bool caseSensitive, const std::atomic<bool>& stop) {
    const size_t chunk = std::max<size_t>(1, textStreamLimits().chunkBytes);
    auto matcher = ChunkMatcher::make(searchText, regex, caseSensitive);
    PieceDecoder decoder(enc, codePage);
    LineEndNormaliser lines;
    if (!f.seek(start)) return PassResult::ReadError;
    std::string buf;  // bytes read and not yet decoded
    std::u16string decoded, piece;
    bool matched = false;
    uint64_t emitted = 0;
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return PassResult::Stopped;
        size_t have = buf.size();
        buf.resize(have + chunk);
        int64_t got = f.read(buf.data() + have, int64_t(chunk));
        if (got < 0) return PassResult::ReadError;
        buf.resize(have + size_t(got));
        const bool eof = size_t(got) < chunk;
        size_t n = decoder.cut(buf.data(), buf.size(), eof);
        decoder.decode(buf.data(), n, decoded);
        piece.clear();
        lines.feed(decoded, piece);
        if (eof) lines.finish(piece);
        emitted += piece.size();
        matched = matcher->feed(piece) || (eof && matcher->finish());
        buf.erase(0, n);
        if (eof || matched) break;
    }
    if (emitted == 0) return PassResult::Empty;
    return matched ? PassResult::Matched : PassResult::NotMatched;
}

// The bytes' first look, many times faster than decoding: the file is read and
// looked at for the bytes the search text has in UTF-8 or in the code page, as the
// whole-file search does, up to the first place they occur. Only from there on is
// the text decoded and tested (for a regular expression: from the start, once
// they occur at all).
struct Scan {
    PassResult result = PassResult::NotMatched;
    bool hit = false;
    int64_t hitAt = 0, hitEnd = 0;  // the window that holds the first hit
};

// Reads in chunks without zeroing them first; the last `keep` bytes of a read
// stay in front of the next.
class ChunkReader {
public:
    ChunkReader(platform::File& f, size_t chunk, size_t keep)
        : f_(f), chunk_(std::max<size_t>(1, chunk)), keep_(keep), buf_(new char[chunk_ + keep_]) {}
    // False on a read error; eof once a read came back short.
    bool next() {
        const size_t kept = std::min(size_, keep_);
        if (kept) std::memmove(buf_.get(), buf_.get() + size_ - kept, kept);
        at_ += int64_t(size_ - kept);
        const int64_t got = f_.read(buf_.get() + kept, int64_t(chunk_));
        if (got < 0) return false;
        size_ = kept + size_t(got);
        eof_ = size_t(got) < chunk_;
        fresh_ = size_t(got);
        return true;
    }
    std::string_view window() const { return {buf_.get(), size_}; }
    size_t fresh() const { return fresh_; }  // bytes the last read added
    int64_t at() const { return at_; }       // where the window starts in the file
    bool eof() const { return eof_; }
    void startAt(int64_t pos) { at_ = pos, size_ = 0; }

private:
    platform::File& f_;
    size_t chunk_, keep_;
    std::unique_ptr<char[]> buf_;
    size_t size_ = 0, fresh_ = 0;
    int64_t at_ = 0;
    bool eof_ = false;
};

Scan scanPass(platform::File& f, int64_t start, const PlainTermPrefilter& look, size_t overlap,
              const std::atomic<bool>& stop) {
    Scan scan;
    if (!f.seek(start)) {
        scan.result = PassResult::ReadError;
        return scan;
    }
    ChunkReader in(f, textStreamLimits().chunkBytes, overlap);
    in.startAt(start);
    uint64_t total = 0;
    do {
        if (stop.load(std::memory_order_relaxed)) {
            scan.result = PassResult::Stopped;
            return scan;
        }
        if (!in.next()) {
            scan.result = PassResult::ReadError;
            return scan;
        }
        total += in.fresh();
        if (in.fresh() > 0 && !look.cannotMatchText(in.window())) {
            scan.hit = true;
            scan.hitAt = in.at();
            scan.hitEnd = in.at() + int64_t(in.window().size());
            return scan;
        }
    } while (!in.eof());
    if (total == 0) scan.result = PassResult::Empty;
    return scan;
}

// The UTF-8 tally of the whole file from `start`.
PassResult tallyPass(platform::File& f, int64_t start, Utf8Tally& tally, const std::atomic<bool>& stop) {
    if (!f.seek(start)) return PassResult::ReadError;
    const size_t chunk = std::max<size_t>(1, textStreamLimits().chunkBytes);
    std::unique_ptr<char[]> buf(new char[chunk + 4]);
    size_t carried = 0;  // bytes of a sequence the last read may have cut, not counted yet
    for (;;) {
        if (stop.load(std::memory_order_relaxed)) return PassResult::Stopped;
        const int64_t got = f.read(buf.get() + carried, int64_t(chunk));
        if (got < 0) return PassResult::ReadError;
        const size_t n = carried + size_t(got);
        const bool eof = size_t(got) < chunk;
        const size_t cut = eof ? n : utf8Cut(reinterpret_cast<const unsigned char*>(buf.get()), n);
        tally.add(buf.get(), cut, eof);
        if (eof) return PassResult::NotMatched;
        carried = n - cut;
        std::memmove(buf.get(), buf.get() + cut, carried);
    }
}

// Where decoding may start at or before `target` in the text after `start`: for
// UTF-8 the next byte that starts a character, for a code page the start of a
// line (a line feed is never part of a pair there), else the start.
int64_t decodeFrom(platform::File& f, int64_t start, int64_t target, Encoding enc) {
    if (target <= start) return start;
    if (enc == Encoding::Utf8) {
        unsigned char b[4] = {};
        if (!f.seek(target)) return start;
        const int64_t got = f.read(b, 4);
        int64_t k = 0;
        while (k < got && k < 3 && (b[k] & 0xC0) == 0x80) ++k;
        return target + k;
    }
    std::string back(size_t(std::min<int64_t>(target - start, int64_t(1) << 20)), '\0');
    const int64_t from = target - int64_t(back.size());
    if (!f.seek(from) || f.read(back.data(), int64_t(back.size())) != int64_t(back.size())) return start;
    const size_t nl = back.rfind('\n');
    return nl == std::string::npos ? start : from + int64_t(nl) + 1;
}

// Whether the terms match near the first hit whichever way the file is read,
// as UTF-8 or with the code page: then the tally that chooses is not needed.
bool matchesEitherWay(platform::File& f, int64_t start, int64_t target, int64_t end, int codePage,
                      std::u16string_view searchText, bool caseSensitive) {
    for (Encoding e : {Encoding::Utf8, Encoding::Legacy}) {
        const int64_t from = decodeFrom(f, start, target, e);
        if (end - from > (int64_t(8) << 20)) return false;  // no line start near: the tally decides
        std::string bytes(size_t(end - from), '\0');
        if (!f.seek(from) || f.read(bytes.data(), int64_t(bytes.size())) != int64_t(bytes.size())) return false;
        PieceDecoder decoder(e, codePage);
        std::u16string text;
        decoder.decode(bytes.data(), bytes.size(), text);
        if (!ChunkMatcher::make(searchText, false, caseSensitive)->feed(text)) return false;
    }
    return true;
}

}  // namespace

StreamOutcome searchTextFileInChunks(const std::u16string& fileName, std::u16string_view searchText, bool regex,
                                     bool caseSensitive, const std::atomic<bool>& stop, Failure& fail, bool force) {
    fail.clear();
    platform::File f;
    if (!f.open(fileName)) return StreamOutcome::NotStreamed;
    const int64_t size = f.size();
    if (size < 0 || (!force && uint64_t(size) <= textStreamLimits().threshold)) return StreamOutcome::NotStreamed;

    // The encoding is chosen as the whole-file reader chooses it; whether the
    // text without a mark is UTF-8 needs the whole file, and is tallied while reading.
    std::string head(size_t(std::min<int64_t>(size, int64_t(kUtf16SniffBytes))), '\0');
    int64_t got = f.read(head.data(), int64_t(head.size()));
    if (got < 0) {
        fail = openTxtFailure(fileName);
        return StreamOutcome::Failed;
    }
    head.resize(size_t(got));
    auto byte = [&](size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    unsigned mark = head.size() >= 2 ? (byte(0) << 8) | byte(1) : 0;
    Encoding enc = Encoding::Utf8;
    int64_t start = 0;
    bool open = false;  // UTF-8 or the code page: the tally tells
    if (mark == 0xEFBB) start = byte(2) == 0xBF && head.size() >= 3 ? 3 : 0;
    else if (mark == 0xFEFF) enc = Encoding::Utf16BE, start = 2;
    else if (mark == 0xFFFE) enc = Encoding::Utf16LE, start = 2;
    else if (int u = unmarkedUtf16(head.data(), head.size(), uint64_t(size)))
        enc = u > 0 ? Encoding::Utf16BE : Encoding::Utf16LE;
    else open = true;

    const int codePage = platform::legacyCodePage();
    PassResult r;
    if (enc == Encoding::Utf16BE || enc == Encoding::Utf16LE) {
        r = runPass(f, start, enc, codePage, searchText, regex, caseSensitive, stop);
    } else {
        // The raw bytes are looked at as the whole-file search looks at them.
        std::unique_ptr<PlainTermPrefilter> look;
        if (regex) look = makeRegexPrefilter(searchText, codePage, caseSensitive);
        else look = std::make_unique<PlainTermPrefilter>(splitTerms(searchText), codePage, caseSensitive);
        if (look && !look->usable()) look.reset();
        // A needle is at most four bytes a unit of the search text.
        const size_t overlap = 4 * searchText.size();
        Scan scan;
        if (look) scan = scanPass(f, start, *look, overlap, stop);
        else scan.hit = true, scan.hitAt = scan.hitEnd = start;
        r = scan.result;
        if (r == PassResult::NotMatched && scan.hit) {
            // A term's match begins at most one needle before the window that holds it.
            const int64_t target = regex ? start : std::max(start, scan.hitAt - int64_t(overlap));
            if (open && look && !regex &&
                matchesEitherWay(f, start, target, scan.hitEnd, codePage, searchText, caseSensitive)) {
                r = PassResult::Matched;
            } else {
                if (open) {
                    Utf8Tally tally;
                    r = tallyPass(f, start, tally, stop);
                    if (!tally.readAsUtf8()) enc = Encoding::Legacy;
                }
                if (r == PassResult::NotMatched)
                    r = runPass(f, decodeFrom(f, start, target, enc), enc, codePage, searchText, regex, caseSensitive,
                                stop);
            }
        }
    }
    switch (r) {
        case PassResult::Matched: return StreamOutcome::Matched;
        case PassResult::NotMatched: return StreamOutcome::NotMatched;
        case PassResult::Stopped: return StreamOutcome::Stopped;
        case PassResult::Empty: fail = Failure(kFailEmptyTxt, fileName); return StreamOutcome::Failed;
        case PassResult::ReadError: break;
    }
    fail = openTxtFailure(fileName);
    return StreamOutcome::Failed;
}

}  // namespace trawlet
