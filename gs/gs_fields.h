#pragma once
// Field extraction from GS register words.

#include <bit>
#include <cmath>
#include <cstdint>

inline constexpr uint64_t gsField(uint64_t value, unsigned firstBit, unsigned width) {
  return (value >> firstBit) & ((uint64_t{1} << width) - 1);
}

// Q as the GS uses it: 0 and NaN would make every texture coordinate
// meaningless, so they read as 1.0.
inline float gsQFromBits(uint32_t bits) {
  const float q = std::bit_cast<float>(bits);
  return (q == 0.0f || std::isnan(q)) ? 1.0f : q;
}

// The CLAMP register: wrap modes 0 REPEAT, 1 CLAMP, 2 REGION_CLAMP, 3
// REGION_REPEAT, and the region bounds (mask and fix for a region repeat).
struct GSClampFields {
  uint8_t wms = 0;
  uint8_t wmt = 0;
  uint16_t minU = 0;
  uint16_t maxU = 0;
  uint16_t minV = 0;
  uint16_t maxV = 0;
};

inline GSClampFields decodeClamp(uint64_t clamp) {
  return {static_cast<uint8_t>(gsField(clamp, 0, 2)),   static_cast<uint8_t>(gsField(clamp, 2, 2)),
          static_cast<uint16_t>(gsField(clamp, 4, 10)),  static_cast<uint16_t>(gsField(clamp, 14, 10)),
          static_cast<uint16_t>(gsField(clamp, 24, 10)), static_cast<uint16_t>(gsField(clamp, 34, 10))};
}
