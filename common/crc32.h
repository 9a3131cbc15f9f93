#pragma once

#include <cstddef>
#include <cstdint>

// The standard CRC-32 (reflected polynomial 0xEDB88320, preset and final
// complement), continued from crc, the value of the bytes before these;
// 0 starts a new one.
uint32_t crc32Update(const uint8_t* bytes, size_t size, uint32_t crc);
