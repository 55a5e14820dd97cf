// CRC-32C (Castagnoli) of the kept texts' entries: the processor's crc32
// instruction where it has one (about twenty times zlib's CRC-32 here, which was a
// fifth of a repeat search), the same sums from a table otherwise.
#pragma once
#include <cstddef>
#include <cstdint>

namespace trawlet::textcache {

// Continues `crc` (0 to start) over `data`.
uint32_t crc32c(uint32_t crc, const void* data, size_t n);
// The table's sums alone, for the tests that hold the two ways equal.
uint32_t crc32cPortable(uint32_t crc, const void* data, size_t n);
bool crc32cInHardware();

}  // namespace trawlet::textcache
