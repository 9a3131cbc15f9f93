#pragma once
// Operands of the VU0 math replacements: vectors and matrices read from and
// written to guest memory, each only when all its bytes lie in one region,
// and the host-side float rules they share.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "runtime/guest_access.h"

namespace ps2_stubs::vu0 {

using Vector = std::array<float, 4>;
using IntVector = std::array<int32_t, 4>;
// Row k is the k-th vector in memory; a point transforms as the sum of v[k]·row k.
using Matrix = std::array<Vector, 4>;

template <typename T>
bool readOperand(uint8_t* rdram, uint32_t address, T& out) {
  const uint8_t* host = guestBytes(rdram, address, sizeof(T));
  if (host == nullptr) return false;
  std::memcpy(&out, host, sizeof(T));
  return true;
}

template <typename T>
bool writeOperand(uint8_t* rdram, uint32_t address, const T& value) {
  uint8_t* host = guestBytes(rdram, address, sizeof(T));
  if (host == nullptr) return false;
  std::memcpy(host, &value, sizeof(T));
  return true;
}

inline void vu0HostUnitMatrix(Matrix& out) {
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) out[r][c] = r == c ? 1.0f : 0.0f;
  }
}

// out[r][c] = sum over k of a[r][k]·b[k][c]; out must not alias a or b.
inline void vu0HostMulMatrix(const Matrix& a, const Matrix& b, Matrix& out) {
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) {
      float sum = a[r][0] * b[0][c];
      for (uint32_t k = 1; k < 4; ++k) sum += a[r][k] * b[k][c];
      out[r][c] = sum;
    }
  }
}

// Component c = sum over k of m[k][c]·v[k].
inline Vector applyMatrix(const Matrix& m, const Vector& v) {
  Vector out{};
  for (uint32_t c = 0; c < 4; ++c) {
    out[c] = m[0][c] * v[0] + m[1][c] * v[1] + m[2][c] * v[2] + m[3][c] * v[3];
  }
  return out;
}

// 1/d, or 0 where a division would be by zero or NaN.
inline float guardedReciprocal(float d) { return d == 0.0f || std::isnan(d) ? 0.0f : 1.0f / d; }

inline constexpr float kNormaliseThreshold = 1e-6f;

// x, y, z scaled to length 1 (w 0), or the zero vector when too short.
inline Vector normaliseXyz(const Vector& v) {
  const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(length > kNormaliseThreshold)) return Vector{};
  const float r = 1.0f / length;
  return Vector{v[0] * r, v[1] * r, v[2] * r, 0.0f};
}

inline Vector crossXyz(const Vector& a, const Vector& b) {
  return Vector{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0], 0.0f};
}

inline float dotXyz(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Truncation toward zero; out of range and NaN give 0x80000000.
inline int32_t truncateToInt(float value) {
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(value);
}

}  // namespace ps2_stubs::vu0
