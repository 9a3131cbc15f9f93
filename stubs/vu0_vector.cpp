/*
 * Does float and integer arithmetic on four-component vectors in guest memory. An entry point
 * takes its arguments from the context, copies the operands into host locals, computes there and
 * stores the result at the address in integer argument 0. Many pass a per-component lambda to a
 * shared template that does the reading and writing. The inner product and the clip tests write no
 * guest memory and answer in registers, so their sources start at argument 0.
 */
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "stubs/ps2_stubs.h"
#include "stubs/vu0_operands.h"

// The VU0 vector replacements: host single-precision arithmetic on vectors in
// guest memory. Every input is read before the output is written, so an output
// may overlap its inputs; an operand outside any region ends the call quietly.
namespace ps2_stubs {
namespace {

using vu0::IntVector;
using vu0::Vector;

// Works lane by lane, w included, on u at a1 and v at a2, and stores at a0.
template <typename Operation>
void binaryVectorStub(uint8_t* rdram, R5900Context* ctx, Operation operation) {
  // Set before the operands are checked, so the early return also leaves 0 as the result.
  setResultS32(ctx, 0);
  Vector u{};
  Vector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), u) || !vu0::readOperand(rdram, argU32(ctx, 2), v)) return;
  Vector out{};
  for (uint32_t c = 0; c < 4; ++c) out[c] = operation(u[c], v[c]);
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

// out = f(v) with v at a1; xyzOnly keeps v.w.
template <typename Operation>
void unaryVectorStub(uint8_t* rdram, R5900Context* ctx, bool xyzOnly, Operation operation) {
  setResultS32(ctx, 0);
  Vector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), v)) return;
  // Starting from v carries the source's w through when the loop stops at three lanes; the
  // destination's old w is lost.
  Vector out = v;
  for (uint32_t c = 0; c < (xyzOnly ? 3u : 4u); ++c) out[c] = operation(v[c]);
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

// t weighs u, not v: with t = 0.25, u = 8 and v = 4 a lane becomes 2 + 3 = 5. t is not clamped, so
// values outside 0 to 1 extrapolate. With xyzOnly, w comes from u.
void interpolate(uint8_t* rdram, R5900Context* ctx, bool xyzOnly) {
  setResultS32(ctx, 0);
  const float t = argFloat(ctx, 0);
  Vector u{};
  Vector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), u) || !vu0::readOperand(rdram, argU32(ctx, 2), v)) return;
  Vector out = u;
  for (uint32_t c = 0; c < (xyzOnly ? 3u : 4u); ++c) out[c] = u[c] * t + v[c] * (1.0f - t);
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

template <typename Conversion>
void floatToIntStub(uint8_t* rdram, R5900Context* ctx, Conversion conversion) {
  setResultS32(ctx, 0);
  Vector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), v)) return;
  IntVector out{};
  for (uint32_t c = 0; c < 4; ++c) out[c] = conversion(v[c]);
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

template <typename Conversion>
void intToFloatStub(uint8_t* rdram, R5900Context* ctx, Conversion conversion) {
  setResultS32(ctx, 0);
  IntVector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), v)) return;
  Vector out{};
  for (uint32_t c = 0; c < 4; ++c) out[c] = conversion(v[c]);
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

// Bits 0/1: x beyond +4096 / not at least -4096; bits 2/3 the same for y.
uint32_t screenClipFlags(const Vector& v) {
  uint32_t flags = 0;
  if (v[0] > 4096.0f) flags |= 1u;
  // The negated test also catches NaN: x = NaN and y = 5000 give 2 | 4 = 6. Exactly 4096 or -4096
  // sets no bit.
  if (!(v[0] >= -4096.0f)) flags |= 2u;
  if (v[1] > 4096.0f) flags |= 4u;
  if (!(v[1] >= -4096.0f)) flags |= 8u;
  return flags;
}

// An unreadable address gives 0, the same answer as a point inside the bounds.
uint32_t screenClipFlagsAt(uint8_t* rdram, uint32_t address) {
  Vector v{};
  return vu0::readOperand(rdram, address, v) ? screenClipFlags(v) : 0u;
}

}  // namespace

void sceVu0AddVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  binaryVectorStub(rdram, ctx, [](float a, float b) { return a + b; });
}

void sceVu0SubVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  binaryVectorStub(rdram, ctx, [](float a, float b) { return a - b; });
}

void sceVu0MulVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  binaryVectorStub(rdram, ctx, [](float a, float b) { return a * b; });
}

void sceVu0ScaleVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const float s = argFloat(ctx, 0);
  unaryVectorStub(rdram, ctx, false, [s](float c) { return c * s; });
}

void sceVu0ScaleVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const float s = argFloat(ctx, 0);
  unaryVectorStub(rdram, ctx, true, [s](float c) { return c * s; });
}

// Multiplies by one reciprocal for all lanes. A divisor of 0 or NaN makes r 0, so finite lanes
// become 0 rather than infinite.
void sceVu0DivVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const float r = vu0::guardedReciprocal(argFloat(ctx, 0));
  unaryVectorStub(rdram, ctx, false, [r](float c) { return c * r; });
}

void sceVu0DivVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const float r = vu0::guardedReciprocal(argFloat(ctx, 0));
  unaryVectorStub(rdram, ctx, true, [r](float c) { return c * r; });
}

// The upper bound is applied last and wins if the bounds cross: lo = 5, hi = 2 and c = 3 give 5,
// then 2.
void sceVu0ClampVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const float lo = argFloat(ctx, 0);
  const float hi = argFloat(ctx, 1);
  unaryVectorStub(rdram, ctx, false, [lo, hi](float c) {
    if (std::isnan(c)) return c;
    const float raised = c < lo ? lo : c;
    return raised > hi ? hi : raised;
  });
}

void sceVu0InterVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { interpolate(rdram, ctx, false); }

void sceVu0InterVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) { interpolate(rdram, ctx, true); }

void sceVu0CopyVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  std::array<uint8_t, 16> bytes{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), bytes)) return;
  vu0::writeOperand(rdram, argU32(ctx, 0), bytes);
}

void sceVu0CopyVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Vector v{};
  Vector out{};
  // The destination is read as well, because its own w must survive; the other XYZ calls take w
  // from a source.
  if (!vu0::readOperand(rdram, argU32(ctx, 1), v) || !vu0::readOperand(rdram, argU32(ctx, 0), out)) return;
  for (uint32_t c = 0; c < 3; ++c) out[c] = v[c];
  vu0::writeOperand(rdram, argU32(ctx, 0), out);
}

// (3, 0, 4, w) has length 5 and becomes (0.6, 0, 0.8, 0). A length of 1e-6 or less, or NaN, stores
// the zero vector.
void sceVu0Normalize(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Vector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), v)) return;
  vu0::writeOperand(rdram, argU32(ctx, 0), vu0::normaliseXyz(v));
}

void sceVu0OuterProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  Vector u{};
  Vector v{};
  if (!vu0::readOperand(rdram, argU32(ctx, 1), u) || !vu0::readOperand(rdram, argU32(ctx, 2), v)) return;
  vu0::writeOperand(rdram, argU32(ctx, 0), vu0::crossXyz(u, v));
}

// The product also goes to v0 as the float's bits, sign-extended.
void sceVu0InnerProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  Vector u{};
  Vector v{};
  float product = 0.0f;
  if (vu0::readOperand(rdram, argU32(ctx, 0), u) && vu0::readOperand(rdram, argU32(ctx, 1), v)) {
    product = vu0::dotXyz(u, v);
  }
  setResultFloat(ctx, product);
  uint32_t bits = 0;
  std::memcpy(&bits, &product, sizeof(bits));
  setResultU32(ctx, bits);
}

void sceVu0FTOI0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  floatToIntStub(rdram, ctx, [](float c) { return vu0::truncateToInt(c); });
}

// Keeps four fraction bits: 1.5 becomes 24, and -0.3 becomes -4 because truncation goes toward
// zero. The scaled value must stay below 2^31, so an input of 2^27 already gives 0x80000000.
void sceVu0FTOI4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  floatToIntStub(rdram, ctx, [](float c) { return vu0::truncateToInt(c * 16.0f); });
}

void sceVu0ITOF0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  intToFloatStub(rdram, ctx, [](int32_t c) { return static_cast<float>(c); });
}

void sceVu0ITOF4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  intToFloatStub(rdram, ctx, [](int32_t c) { return static_cast<float>(c) * 0.0625f; });
}

void sceVu0ClipScreen(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultU32(ctx, screenClipFlagsAt(rdram, argU32(ctx, 0)));
}

// The flags are ORed, so a set bit means at least one of the three points lies past that side, not
// that all do.
void sceVu0ClipScreen3(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t flags = screenClipFlagsAt(rdram, argU32(ctx, 0)) | screenClipFlagsAt(rdram, argU32(ctx, 1)) |
                         screenClipFlagsAt(rdram, argU32(ctx, 2));
  setResultU32(ctx, flags);
}

// Takes radians and stores the cosine in x and the sine in y, so angle 0 gives (1, 0, 0, 0).
void vu0CosSin(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  setResultS32(ctx, 0);
  const float angle = argFloat(ctx, 0);
  vu0::writeOperand(rdram, argU32(ctx, 0), Vector{std::cos(angle), std::sin(angle), 0.0f, 0.0f});
}

}  // namespace ps2_stubs
