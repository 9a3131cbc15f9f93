#pragma once

#include <cstddef>
#include <cstdint>

// The standard CRC-32 (reflected polynomial 0xEDB88320, preset and final
// complement), continued from crc, the value of the bytes before these;
// 0 starts a new one.
uint32_t crc32Update(const uint8_t* bytes, size_t size, uint32_t crc);
// The CRC-32 of two ranges one after the other, from the CRC of each and
// the length of the second.
uint32_t crc32Combine(uint32_t first, uint32_t second, size_t secondLength);
