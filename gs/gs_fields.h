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
