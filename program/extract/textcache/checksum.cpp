/*
 * Continues a CRC-32C over a buffer, with the SSE4.2 instruction where the build and the running
 * processor both have it and with a 256-entry table otherwise. Both ways invert the sum on entry
 * and again on return, so a result passed back in as crc carries on over the next piece as if the
 * pieces were one buffer.
 */
#include "extract/textcache/checksum.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <nmmintrin.h>
#define TRAWLET_CRC32C_SSE42 1
#endif

namespace trawlet::textcache {

namespace {
constexpr uint32_t kPoly = 0x82F63B78;  // reflected Castagnoli polynomial

constexpr std::array<uint32_t, 256> makeTable() {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPoly : c >> 1;
        t[i] = c;
    }
    return t;
}
constexpr std::array<uint32_t, 256> kTable = makeTable();

#ifdef TRAWLET_CRC32C_SSE42
__attribute__((target("sse4.2"))) uint32_t hardware(uint32_t crc, const unsigned char* p, size_t n) {
    uint64_t c = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t v;
        // The copy allows data at any alignment, which a cast to a 64-bit pointer would not.
        std::memcpy(&v, p, 8);
        c = _mm_crc32_u64(c, v);
    }
    uint32_t c32 = uint32_t(c);
    for (; n; ++p, --n) c32 = _mm_crc32_u8(c32, *p);
    return ~c32;
}
#endif
}  // namespace

uint32_t crc32cPortable(uint32_t crc, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t c = ~crc;
    for (; n; ++p, --n) c = kTable[(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

bool crc32cInHardware() {
#ifdef TRAWLET_CRC32C_SSE42
    // The processor is asked once, on the first call.
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
#else
    return false;
#endif
}

uint32_t crc32c(uint32_t crc, const void* data, size_t n) {
#ifdef TRAWLET_CRC32C_SSE42
    if (crc32cInHardware()) return hardware(crc, static_cast<const unsigned char*>(data), n);
#endif
    return crc32cPortable(crc, data, n);
}

}  // namespace trawlet::textcache
