/*
 * Computes matrix and vertex operations on host copies of guest operands and writes the results
 * back to the address in a0. Vectors act as rows: a transformed component is the sum of the
 * vector's components times one matrix column, with row 3 added in by w. Apart from sceVu0ClipAll,
 * whose answer is its result, the functions set v0 to 0 before anything can fail, so the guest
 * cannot tell a skipped operation from a finished one. Operands are read before the output is
 * written, so most results may replace their own input; the matrix copy and the vertex run work
 * piece by piece.
 */
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "stubs/ps2_stubs.h"
#include "stubs/vu0_operands.h"

// The VU0 matrix replacements: transforms, camera, projection and lighting
// matrices, clipping and perspective, computed on the host. Row 3 of a
// matrix holds its translation.
namespace ps2_stubs {
namespace {

using vu0::IntVector;
using vu0::Matrix;
using vu0::Vector;

enum class Axis { X, Y, Z };

// The identity with the 2x2 block of one axis turned by the angle.
Matrix axisRotation(Axis axis, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  Matrix r{};
  // The identity supplies row 3 and the axis row, which the switch leaves alone.
  vu0::vu0HostUnitMatrix(r);
  switch (axis) {
    case Axis::X:
      // A quarter turn makes row 1 {0, 0, 1, 0}, which takes y onto z.
      r[1] = {0.0f, c, s, 0.0f};
      r[2] = {0.0f, -s, c, 0.0f};
      break;
    case Axis::Y:
      // The minus sign sits in the upper row here, unlike for X and Z, because a positive angle
      // takes z onto x: a quarter turn makes row 2 {1, 0, 0, 0}.
      r[0] = {c, 0.0f, -s, 0.0f};
      r[2] = {s, 0.0f, c, 0.0f};
      break;
    case Axis::Z:
      r[0] = {c, s, 0.0f, 0.0f};
      r[1] = {-s, c, 0.0f, 0.0f};
      break;
  }
  return r;
}

Matrix rotated(const Matrix& m, Axis axis, float angle) {
  Matrix out{};
  vu0::vu0HostMulMatrix(m, axisRotation(axis, angle), out);
  return out;
}

void rotateAboutAxis(uint8_t* rdram, R5900Context* ctx, Axis axis) {
  setResultS32(ctx, 0);
  Matrix m{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), m)) return;
  vu0::writeOperand(rdram, argU32(ctx, 0), rotated(m, axis, argFloat(ctx, 0)));
}

// The columns of a, b, c as rows 0-2 (w 0), then the given row 3.
Matrix fromColumns(const Vector& a, const Vector& b, const Vector& c, const Vector& row3) {
  Matrix out{};
  for (uint32_t r = 0; r < 3; ++r) out[r] = {a[r], b[r], c[r], 0.0f};
  out[3] = row3;
  return out;
}

// Divides x, y and z by the transformed w and returns integers, x and y with four fractional bits.
// For a transformed {200, 100, 50, 2} and a reciprocal of 0.5, x is 1600 and y is 800; z and w are
// 25 and 2, or 400 and 32 with fixedPointZ. The w returned is the undivided one.
IntVector rotTransPers(const Matrix& m, const Vector& v, bool fixedPointZ) {
  const Vector t = vu0::applyMatrix(m, v);
  const float r = vu0::guardedReciprocal(t[3]);
  const float z = fixedPointZ ? t[2] * r * 16.0f : t[2] * r;
  const float w = fixedPointZ ? t[3] * 16.0f : t[3];
  return IntVector{vu0::truncateToInt(t[0] * r * 16.0f), vu0::truncateToInt(t[1] * r * 16.0f),
                   vu0::truncateToInt(z), vu0::truncateToInt(w)};
}

// Outside when x or y of the transformed vertex leaves the box lo·W..hi·W;
// a NaN comparison counts as outside.
bool vertexOutside(const Matrix& m, const Vector& lo, const Vector& hi, const Vector& v) {
  // The box is scaled by w instead of dividing the vertex, so a w of 0 needs no special case. With
  // bounds -1 and 1 and w = 2, x = 1.5 is inside and x = 2.5 outside; for a negative w the two
  // bounds change places and no x satisfies both.
  const float x = m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2] + m[3][0] * v[3];
  const float y = m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2] + m[3][1] * v[3];
  const float w = m[0][3] * v[0] + m[1][3] * v[1] + m[2][3] * v[2] + m[3][3] * v[3];
  const bool insideX = x >= lo[0] * w && x <= hi[0] * w;
  const bool insideY = y >= lo[1] * w && y <= hi[1] * w;
  return !insideX || !insideY;
}

// Both forms flatten vertices onto the plane where the dot product with n is 1, and leave points
// of that plane where they are. With projectFromPoint l is a position, and the fourth column
// yields a w to divide by; otherwise l is a direction and w stays that of the input.
Matrix dropShadowMatrix(const Vector& l, const Vector& n, bool projectFromPoint) {
  const float r = vu0::dotXyz(l, n);
  Matrix out{};
  if (projectFromPoint) {
    for (uint32_t row = 0; row < 3; ++row) {
      for (uint32_t c = 0; c < 3; ++c) out[row][c] = l[c] * n[row] + (row == c ? 1.0f - r : 0.0f);
      out[row][3] = n[row];
    }
    out[3] = {-l[0], -l[1], -l[2], -r};
    return out;
  }
  // The negated reciprocal turns the -r on the diagonal into 1. For n = {0, 1, 0} and l = {0, 2,
  // 0}, r is 2 and the vertex {3, 5, 0} lands on {3, 1, 0}.
  const float q = -vu0::guardedReciprocal(r);
  for (uint32_t row = 0; row < 3; ++row) {
    for (uint32_t c = 0; c < 3; ++c) out[row][c] = (row == c ? l[c] * n[row] - r : l[c] * n[row]) * q;
    out[row][3] = 0.0f;
  }
  out[3] = {-l[0] * q, -l[1] * q, -l[2] * q, 1.0f};
  return out;
}

// Shared by all calls, hence atomic. It goes on counting after the message limit, so failures 1 to
// 8 are printed and later ones stay silent.
std::atomic<uint32_t> unitMatrixWriteFailures{0};
constexpr uint32_t kUnitMatrixFailureLines = 8;

}  // namespace

void sceVu0ApplyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Matrix m{};
  Vector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), m) || !vu0::readOperand(rdram, argU32(ctx, 2), v)) return;
  vu0::writeOperand(rdram, argU32(ctx, 0), vu0::applyMatrix(m, v));
}

void sceVu0MulMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Matrix a{};
  Matrix b{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), a) || !vu0::readOperand(rdram, argU32(ctx, 2), b)) return;
  Matrix out{};
  // The matrix from a2 goes in as the first factor and the one from a1 as the second; the product
  // depends on this order.
  vu0::vu0HostMulMatrix(b, a, out);
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

void sceVu0TransposeMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Matrix m{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), m)) return;
  Matrix out{};
  for (uint32_t r = 0; r < 4; ++r) {
    for (uint32_t c = 0; c < 4; ++c) out[r][c] = m[c][r];
  }
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

void sceVu0TransMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Matrix m{};
  Vector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), m) || !vu0::readOperand(rdram, argU32(ctx, 2), v)) return;
  // Only x, y and z are added; the w of the vector is ignored and row 3 keeps its own.
  for (uint32_t c = 0; c < 3; ++c) m[3][c] += v[c];
  vu0::writeOperand(rdram, argU32(ctx, 0), m);
}

// Two 32-byte halves one after the other, as the guest routine moves them.
void sceVu0CopyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  // Checking both 64-byte ranges first keeps a half-finished copy from being left behind.
  if (guestBytes(rdram, argU32(ctx, 0), 64) == nullptr || guestBytes(rdram, argU32(ctx, 1), 64) == nullptr) return;
  for (uint32_t offset = 0; offset < 64; offset += 32) {
    // Overlap shows through the halves: if the output starts 32 bytes after the source, the second
    // read fetches the first half just written, and both output halves equal it.
    std::array<uint8_t, 32> half{};
    vu0::readOperand(rdram, argU32(ctx, 1) + offset, half);
    vu0::writeOperand(rdram, argU32(ctx, 0) + offset, half);
  }
}

void sceVu0UnitMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setResultS32(ctx, 0);
  Matrix unit{};
  vu0::vu0HostUnitMatrix(unit);
  const uint32_t out = argU32(ctx, 0);
  if (writeGuestBytes(rdram, runtime, out, &unit, sizeof(unit))) return;
  if (unitMatrixWriteFailures.fetch_add(1) < kUnitMatrixFailureLines) {
    std::fprintf(stderr, "sceVu0UnitMatrix: failed to write matrix at 0x%x\n", out);
  }
}

// The inverse of a rotation with translation: the transposed 3x3 block and
// the translation turned back; row 3 w is kept from the input.
void sceVu0InversMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Matrix m{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), m)) return;
  const Vector& t = m[3];
  // This holds only for rows of unit length at right angles, since the transpose is then the
  // inverse. With an unturned block and translation {1, 2, 3}, the new row 3 starts {-1, -2, -3}.
  const Vector row3{-vu0::dotXyz(m[0], t), -vu0::dotXyz(m[1], t), -vu0::dotXyz(m[2], t), m[3][3]};
  vu0::writeOperand(rdram, argU32(ctx, 0), fromColumns(m[0], m[1], m[2], row3));
}

void sceVu0CameraMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Vector p{};
  Vector zd{};
  Vector yd{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), p) || !vu0::readOperand(rdram, argU32(ctx, 2), zd) ||
      !vu0::readOperand(rdram, argU32(ctx, 3), yd)) {
    return;
  }
  // The given yd need not be at right angles to zd, because y is built again from z and x below.
  // It must not be parallel to zd, as the cross product is then zero and gives x no direction.
  const Vector x = vu0::normaliseXyz(vu0::crossXyz(yd, zd));
  const Vector z = vu0::normaliseXyz(zd);
  const Vector y = vu0::crossXyz(z, x);
  // These terms move the camera position p to the origin: p transformed by the three axes cancels
  // against them.
  const Vector row3{-vu0::dotXyz(p, x), -vu0::dotXyz(p, y), -vu0::dotXyz(p, z), 1.0f};
  vu0::writeOperand(rdram, argU32(ctx, 0), fromColumns(x, y, z, row3));
}

void sceVu0NormalLightMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  std::array<Vector, 3> directions{};
  for (uint32_t i = 0; i < 3; ++i) {
    if (!vu0::readOperand(rdram, argU32(ctx, 1 + i), directions[i])) return;
  }
  std::array<Vector, 3> n{};
  for (uint32_t i = 0; i < 3; ++i) {
    const Vector unit = vu0::normaliseXyz(directions[i]);
    // Directions are turned round so that a surface facing the light gets a positive dot product:
    // a light along {0, -2, 0} becomes {0, 1, 0}, which gives 1 with an upward normal. As columns,
    // the three lights yield their intensities in x, y and z.
    n[i] = {-unit[0], -unit[1], -unit[2], 0.0f};
  }
  vu0::writeOperand(rdram, argU32(ctx, 0), fromColumns(n[0], n[1], n[2], Vector{0.0f, 0.0f, 0.0f, 1.0f}));
}

void sceVu0LightColorMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Matrix out{};
  // The vectors from a1 to a3 and t0 become rows 0 to 3 unchanged, and nothing is written unless
  // all four can be read.
  for (uint32_t i = 0; i < 4; ++i) {
    if (!vu0::readOperand(rdram, argU32(ctx, 1 + i), out[i])) return;
  }
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

void sceVu0DropShadowMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Vector l{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), l)) return;
  // The plane normal comes in f12 to f14, and a nonzero a2 selects projection from a point.
  const Vector n{argFloat(ctx, 0), argFloat(ctx, 1), argFloat(ctx, 2), 0.0f};
  vu0::writeOperand(rdram, argU32(ctx, 0), dropShadowMatrix(l, n, argU32(ctx, 2) != 0));
}

// f12 scale, f13/f14 aspect, f15/f16 screen centre, f17/f18 depth range,
// f19 near plane, the stack float the far plane.
void sceVu0ViewScreenMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  float s = 0.0f;
  // The ninth float no longer fits the registers and lies at sp; the index offset makes argU32
  // fetch sp as if it were an argument.
  vu0::readOperand(rdram, argU32(ctx, kRegSp - kRegA0), s);
  std::array<float, 8> f{};
  for (uint32_t i = 0; i < 8; ++i) f[i] = argFloat(ctx, i);
  const float d = s - f[7];
  float a = 0.0f;
  float b = 0.0f;
  // Equal near and far planes, or a NaN, leave a and b at 0 instead of dividing by zero.
  if (d != 0.0f && !std::isnan(d)) {
    const float r = 1.0f / d;
    // After the division by w, depth z becomes a / z + b, which gives f18 at the near plane and
    // f17 at the far plane. With near 1, far 5 and a range of 0 to 100, a is 125 and b is -25, so
    // z = 1 gives 100 and z = 5 gives 0.
    a = s * f[7] * (f[6] - f[5]) * r;
    b = (f[5] * s - f[7] * f[6]) * r;
  }
  // Rows 2 and 3 exchange z and w, so the depth becomes the w that perspective later divides by.
  const Matrix scale{Vector{f[0], 0.0f, 0.0f, 0.0f}, Vector{0.0f, f[0], 0.0f, 0.0f}, Vector{0.0f, 0.0f, 0.0f, 1.0f},
                     Vector{0.0f, 0.0f, 1.0f, 0.0f}};
  const Matrix screen{Vector{f[1], 0.0f, 0.0f, 0.0f}, Vector{0.0f, f[2], 0.0f, 0.0f}, Vector{0.0f, 0.0f, a, 0.0f},
                      Vector{f[3], f[4], b, 1.0f}};
  Matrix out{};
  vu0::vu0HostMulMatrix(scale, screen, out);
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

void sceVu0RotMatrixX(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { rotateAboutAxis(rdram, ctx, Axis::X); }
void sceVu0RotMatrixY(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { rotateAboutAxis(rdram, ctx, Axis::Y); }
void sceVu0RotMatrixZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { rotateAboutAxis(rdram, ctx, Axis::Z); }

void sceVu0RotMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Matrix m{};
  Vector angles{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), m) || !vu0::readOperand(rdram, argU32(ctx, 2), angles)) return;
  // The turns are applied about Z, then Y, then X, each to the result of the one before; another
  // order gives another matrix.
  const Matrix turned = rotated(rotated(rotated(m, Axis::Z, angles[2]), Axis::Y, angles[1]), Axis::X, angles[0]);
  vu0::writeOperand(rdram, argU32(ctx, 0), turned);
}

void sceVu0RotTransPers(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Matrix m{};
  Vector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), m) || !vu0::readOperand(rdram, argU32(ctx, 2), v)) return;
  vu0::writeOperand(rdram, argU32(ctx, 0), rotTransPers(m, v, argU32(ctx, 3) != 0));
}

// Vertex by vertex: a source that does not translate ends the run, an output
// that does not translate only skips its vertex.
void sceVu0RotTransPersN(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Matrix m{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), m)) return;
  const int32_t count = argS32(ctx, 3);
  const bool fixedPointZ = argU32(ctx, 4) != 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t step = 16u * static_cast<uint32_t>(i);
    Vector v{};
    // Vertices already written stay when the run ends here. Each source is read before its output
    // is stored, so transforming an array in place works.
    if (!vu0::readOperand(rdram, argU32(ctx, 2) + step, v)) return;
    vu0::writeOperand(rdram, argU32(ctx, 0) + step, rotTransPers(m, v, fixedPointZ));
  }
}

// 1 when every vertex lies outside the box in x or in y (also for none).
void sceVu0ClipAll(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  Vector lo{};
  Vector hi{};
  Matrix m{};
  if (!vu0::readOperand(rdram, argU32(ctx, 0), lo) || !vu0::readOperand(rdram, argU32(ctx, 1), hi) ||
      !vu0::readOperand(rdram, argU32(ctx, 2), m)) {
    // Operands that cannot be read give the same answer as a vertex inside the box.
    setResultS32(ctx, 0);
    return;
  }
  const int32_t count = argS32(ctx, 4);
  for (int32_t i = 0; i < count; ++i) {
    Vector v{};
    // The scan stops at an unreadable vertex, and the answer then rests on the vertices before it.
    if (!vu0::readOperand(rdram, argU32(ctx, 3) + 16u * static_cast<uint32_t>(i), v)) break;
    if (!vertexOutside(m, lo, hi, v)) {
      setResultS32(ctx, 0);
      return;
    }
  }
  setResultS32(ctx, 1);
}

}  // namespace ps2_stubs
