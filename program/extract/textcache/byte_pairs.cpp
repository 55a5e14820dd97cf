#include "extract/textcache/byte_pairs.h"

#include <algorithm>
#include <array>
#include <bit>

namespace trawlet::textcache {

namespace {

constexpr size_t kMinBytes = 64, kMaxBytes = 8192;  // 512 bits up to one bit for every pair

unsigned fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }

// Every pair has its own bit in the largest map; smaller maps mix the pair's
// bits so that the pairs of a script do not crowd into a few words.
size_t slot(unsigned pair, size_t bits) {
    if (bits == kMaxBytes * 8) return pair;
    return size_t((pair * 0x9E3779B1u) >> (32 - std::countr_zero(bits)));
}

}  // namespace

bool BytePairs::validSize(size_t bytes) {
    return bytes >= kMinBytes && bytes <= kMaxBytes && std::has_single_bit(bytes);
}

std::string BytePairs::of(std::string_view utf8) {
    if (utf8.size() < 2) return {};
    std::array<uint64_t, 65536 / 64> seen{};  // 8 KB on the stack
    size_t distinct = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    unsigned prev = fold(p[0]);
    for (size_t i = 1; i < utf8.size(); ++i) {
        const unsigned cur = fold(p[i]);
        const unsigned pair = prev << 8 | cur;
        uint64_t& w = seen[pair >> 6];
        const uint64_t bit = uint64_t(1) << (pair & 63);
        distinct += (w & bit) == 0;
        w |= bit;
        prev = cur;
    }
    // Four to eight bits for each pair present: a term of five pairs slips
    // through a text that lacks it less than once in 2,000.
    const size_t bytes = std::clamp(std::bit_ceil((distinct + 1) / 2), kMinBytes, kMaxBytes);
    std::string map(bytes, '\0');
    const size_t bits = bytes * 8;
    for (size_t w = 0; w < seen.size(); ++w) {
        for (uint64_t word = seen[w]; word; word &= word - 1) {
            const size_t s = slot(unsigned(w * 64 + size_t(std::countr_zero(word))), bits);
            map[s >> 3] = char(static_cast<unsigned char>(map[s >> 3]) | (1u << (s & 7)));
        }
    }
    return map;
}

bool BytePairs::mayHold(std::string_view needle) const {
    if (bytes_ == 0 || needle.size() < 2) return true;
    const size_t bits = bytes_ * 8;
    const auto* p = reinterpret_cast<const unsigned char*>(needle.data());
    for (size_t i = 1; i < needle.size(); ++i) {
        const size_t s = slot(fold(p[i - 1]) << 8 | fold(p[i]), bits);
        if (!(bits_[s >> 3] >> (s & 7) & 1)) return false;
    }
    return true;
}

}  // namespace trawlet::textcache
