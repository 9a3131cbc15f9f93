/*
 * Wraps zlib's CRC-32 so that data can be summed piece by piece or in separately summed ranges.
 */
#include "common/crc32.h"

#include <zlib.h>

uint32_t crc32Update(const uint8_t* bytes, size_t size, uint32_t crc) {
  // zlib answers a null buffer with its start value 0, which would lose the running value of an
  // empty range.
  if (size == 0) return crc;
  return static_cast<uint32_t>(crc32_z(crc, bytes, size));
}

uint32_t crc32Combine(uint32_t first, uint32_t second, size_t secondLength) {
  return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}
