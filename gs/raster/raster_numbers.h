#pragma once

#include <cmath>
#include <cstdint>

// Float to integer conversions that stay defined for any guest value: NaN
// gives 0 and values beyond the range saturate.
inline int32_t truncToInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return INT32_MAX;
  if (value <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(value);
}

inline int64_t truncToInt64(double value) {
  if (!(value == value)) return 0;
  if (value >= 9223372036854775807.0) return INT64_MAX;
  if (value <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(value);
}

inline uint32_t truncToUint32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(value);
}

inline int32_t floorToInt32(double value) { return truncToInt32(std::floor(value)); }
inline int32_t ceilToInt32(double value) { return truncToInt32(std::ceil(value)); }

// Texel coordinates kept well inside i32 so neighbours (c + 1) cannot overflow.
inline int32_t texelCoordinate(double value) {
  const int32_t limit = 1 << 24;
  const int32_t c = truncToInt32(value);
  return c > limit ? limit : (c < -limit ? -limit : c);
}
