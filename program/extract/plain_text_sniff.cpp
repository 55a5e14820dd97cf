// How plain bytes read: UTF-8 with a tolerance, or UTF-16 without a mark. Apart
// from the readers, so that the byte prefilter and the core's smaller Windows
// build (without the readers) have it too.
#include <algorithm>
#include <cstring>

#include "extract/FindText.h"
#include "shared/utf_convert.h"

namespace trawlet {

bool isStrictUtf8(const char* data, size_t n) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    size_t i = utf::asciiRunEnd(p, 0, n);
    while (i < n) {
        const int len = utf::utf8Sequence(p, i, n).len;
        if (len == 0) return false;
        i = utf::asciiRunEnd(p, i + size_t(len), n);
    }
    return true;
}

namespace {

// A well-formed sequence that the end of the text cut short: its bytes so far
// continue the way some character would.
bool cutShortAtEnd(const unsigned char* p, size_t i, size_t n) {
    const size_t have = n - i;
    if (have >= 4) return false;
    for (unsigned char pad : {0x80, 0xBF}) {
        unsigned char s[4] = {pad, pad, pad, pad};
        std::memcpy(s, p + i, have);
        if (size_t(utf::utf8Sequence(s, 0, 4).len) > have) return true;
    }
    return false;
}

}  // namespace

void Utf8Tally::add(const char* data, size_t n, bool last) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    size_t i = utf::asciiRunEnd(p, 0, n);
    while (i < n) {
        const int len = utf::utf8Sequence(p, i, n).len;
        if (len > 0) {
            valid += uint64_t(len);
            i = utf::asciiRunEnd(p, i + size_t(len), n);
            continue;
        }
        if (last && cutShortAtEnd(p, i, n)) {
            cut = true;
            break;
        }
        ++invalid;
        i = utf::asciiRunEnd(p, i + 1, n);
    }
}

bool readsAsUtf8(const char* data, size_t n) {
    Utf8Tally t;
    t.add(data, n, true);
    return t.readAsUtf8();
}

namespace {

// Little-endian UTF-16 of Chinese or Japanese text holds few NUL bytes or none.
// Its units are then nearly all characters such text uses, most of them Han or
// kana, whose low bytes spread over all values (one in eight at least above 0x7F,
// about half in real text). Read that way, GBK gives no Han
// at all, Big5 and Shift_JIS well under the share asked for, and ASCII (whose
// byte pairs do fall among the Han) no low byte above 0x7F; UTF-8 is ruled out
// first. Big-endian is left out: Shift_JIS pairs read so are Han.
bool cjkUtf16le(const char* head, size_t n) {
    const size_t units = n / 2;
    if (units < 16) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(head);
    if (utf::asciiRunEnd(p, 0, n) == n || readsAsUtf8(head, n)) return false;
    size_t odd = 0, cjk = 0, cjkHighLow = 0;
    for (size_t k = 0; k < units; ++k) {
        const char16_t u = char16_t(p[2 * k] | (p[2 * k + 1] << 8));
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3040 && u <= 0x30FF)) {
            ++cjk;
            cjkHighLow += p[2 * k] >= 0x80;
            continue;
        }
        const bool usual = u == 0x09 || u == 0x0A || u == 0x0D || (u >= 0x20 && u <= 0x7E) ||
                           (u >= 0xA0 && u <= 0x24F) || (u >= 0x370 && u <= 0x4FF) || (u >= 0x2000 && u <= 0x27BF) ||
                           (u >= 0x3000 && u <= 0x303F) || (u >= 0x3100 && u <= 0x312F) ||
                           (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFFEF);
        if (usual) continue;
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {  // a pair: an emoji or a rare character
            const char16_t low = char16_t(p[2 * k + 2] | (p[2 * k + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                ++k;
                continue;
            }
        }
        if (++odd * 10 > units) return false;
    }
    return cjk * 2 >= units && cjkHighLow * 8 >= cjk;
}

}  // namespace

// UTF-16 text saved without a mark: NUL bytes never occur in real UTF-8 or legacy
// text, so mostly-NUL odd (LE) or even (BE) bytes are a safe sign; text of Han and
// kana shows by its characters. Only the first 64 KiB are looked at, so a caller
// reading a large file in pieces decides exactly as for the whole file.
int unmarkedUtf16(const char* head, size_t headSize, uint64_t totalSize) {
    if (totalSize < 4 || totalSize % 2) return 0;
    size_t n = size_t(std::min<uint64_t>({uint64_t(headSize), totalSize, uint64_t(kUtf16SniffBytes)})), evenZero = 0,
           oddZero = 0;
    for (size_t i = 0; i + 1 < n; i += 2) {
        evenZero += head[i] == 0;
        oddZero += head[i + 1] == 0;
    }
    size_t pairs = n / 2;
    if (pairs == 0) return 0;
    if (oddZero * 10 >= pairs * 3 && evenZero * 20 < pairs) return -1;
    if (evenZero * 10 >= pairs * 3 && oddZero * 20 < pairs) return 1;
    return cjkUtf16le(head, pairs * 2) ? -1 : 0;
}

}  // namespace trawlet
