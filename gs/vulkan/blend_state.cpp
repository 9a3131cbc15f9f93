/*
 * Turns the ALPHA register fields, frame mask and write switches of one draw into Vulkan blend
 * state and the matching shader setup. mapBlendState first works out the mask and the four
 * selectors, since the later choices read them back from the state being built. It then takes one
 * of three ways out: blending left off, the whole equation moved to the shader, or a row of
 * factors and a shader mode applied together. The shader test has to come before the table lookup,
 * because the table holds empty rows for cases which that test catches.
 */
#include "gs/vulkan/blend_state.h"

#include "gs/gs_fields.h"
#include "gs/gs_local_memory.h"

namespace {

// Value 2 has two meanings: zero for the selectors A, B and D, but the FIX constant for C.
constexpr uint8_t kSource = 0;
constexpr uint8_t kDestination = 1;
constexpr uint8_t kZero = 2;
constexpr uint8_t kFix = 2;

// The factors and the mode belong together: the mode makes the shader output what these factors
// expect, so changing one alone breaks the row.
struct FixedFunctionRow {
  VkBlendFactor source;
  VkBlendFactor destination;
  VkBlendOp op;
  uint8_t mode;
};

// Dual-source factors per (A, B, D) with A != B; the shader's second output
// carries the factor C in the form each row needs. Rows that fixed-function
// blending cannot express are chosen for the shader before this table is read.
constexpr FixedFunctionRow kRows[3][3][3] = {
    {
        {},
        {{},
         {VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, VK_BLEND_OP_ADD, 0},
         {VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_SUBTRACT, 6}},
        {{VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 3},
         {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_ADD, 2},
         {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 2}},
    },
    {
        {{VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_ADD, 1},
         {},
         {VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_REVERSE_SUBTRACT, 0}},
        {},
        {{VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_ADD, 1},
         {},
         {VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_ADD, 5}},
    },
    {
        {{VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 1},
         {VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_REVERSE_SUBTRACT, 2},
         {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 0}},
        {{VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_SUBTRACT, 1},
         {VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_ADD, 4},
         {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 0}},
        {},
    },
};

// A zero result under PABE still lets pixels with alpha below 0x80 through unblended.
constexpr FixedFunctionRow kZeroUnderPabe = {VK_BLEND_FACTOR_SRC1_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 5};

// The two-bit value 3 is folded into 2, which also keeps the result a valid index into the
// three-entry dimensions of kRows.
uint8_t selector(uint64_t alpha, unsigned bit) {
  const uint8_t value = static_cast<uint8_t>(gsField(alpha, bit, 2));
  return value == 3 ? 2 : value;
}

uint32_t effectiveFrameMask(const BlendInputs& in) {
  uint32_t mask = in.fbmsk;
  if (in.framePsm == gs_psm::CT24 || in.alphaWritesOff) mask |= 0xFF000000u;
  if (in.colorWritesOff) mask |= 0x00FFFFFFu;
  return mask;
}

// Vulkan's write mask switches whole channels, so a byte that is neither 0 nor 0xFF needs the
// shader to merge bits. 0x00FF0000 is not partial, 0x0000000F is.
bool isPartialMask(uint32_t mask) {
  for (unsigned shift = 0; shift < 32; shift += 8) {
    const uint32_t byte = (mask >> shift) & 0xFF;
    if (byte != 0 && byte != 0xFF) return true;
  }
  return false;
}

// The bits follow VkColorComponentFlagBits: 1, 2 and 4 for red, green and blue, 8 for alpha. A
// mask of 0xFF0000FF gives 6, green and blue, on a frame with alpha. With colorWritesOff the alpha
// bit is dropped too.
uint32_t colorWriteMaskOf(const BlendInputs& in, uint32_t mask) {
  if (in.colorWritesOff) return 0;
  uint32_t writes = 0;
  for (unsigned channel = 0; channel < 3; ++channel) {
    if (((mask >> (8 * channel)) & 0xFF) != 0xFF) writes |= 1u << channel;
  }
  if (!in.alphaWritesOff && (mask >> 24) != 0xFF && in.framePsm != gs_psm::CT24) writes |= 8;
  return writes;
}

// Selector triples whose rows multiply the destination by the factor C or by 1 - C. Normalized
// targets clamp blend factors to 0..1, so these rows fail once C exceeds 128: a FIX of 192 would
// need 1.5.
bool scalesDestination(uint8_t a, uint8_t b, uint8_t d) {
  return (a == kSource && b == kDestination && d != kSource) ||
         (a == kDestination && b != kDestination && d != kDestination) ||
         (a == kZero && b == kDestination && d == kSource);
}

bool needsShaderBlend(const ShaderBlendSetup& s, bool pabe, bool big, bool partial) {
  const uint8_t a = s.a, b = s.b, d = s.d;
  // The first two cases scale the destination by 1 + C, more than a factor can give. A factor from
  // destination alpha matters only when A and B differ. The two PABE cases use reverse subtraction
  // in kRows, where the source enters negatively and so cannot pass through unblended.
  return (a == kDestination && b == kSource && d == kDestination) ||
         (a == kDestination && b == kZero && d == kDestination) ||
         (a == kSource && b == kDestination && d == kSource) || (s.c == kDestination && a != b) ||
         (big && scalesDestination(a, b, d)) || (pabe && a == kZero && b == kSource && d == kDestination) ||
         (pabe && a == kDestination && b == kSource && d == kZero) || partial;
}

// Blending is switched off because the shader's output is already the final colour; blending it
// again would apply the equation twice.
void useShaderBlend(BlendState& state) {
  state.shader.mode = kShaderBlendMode;
  state.shader.needsDestinationCopy = 1;
  state.fixedFunction.blendEnable = 0;
}

void applyRow(BlendState& state, const FixedFunctionRow& row) {
  state.fixedFunction.blendEnable = 1;
  state.fixedFunction.sourceFactor = static_cast<uint8_t>(row.source);
  state.fixedFunction.destinationFactor = static_cast<uint8_t>(row.destination);
  state.fixedFunction.blendOp = static_cast<uint8_t>(row.op);
  state.shader.mode = row.mode;
}

// A = B: the factor drops out and D alone is the result.
void applyEqualSelectors(BlendState& state, bool pabe) {
  switch (state.shader.d) {
    // The default state already writes the source unchanged, with or without PABE.
    case kSource: return;
    case kDestination:
      if (!pabe) {
        applyRow(state, {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, 0});
        return;
      }
      // With a factor of 1.0 this row gives 0 x source + 1 x destination, which is D. A factor of
      // 0 gives the plain source, the result PABE wants for low alpha.
      applyRow(state, {VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_ADD, 1});
      state.shader.c = kFix;
      state.shader.fixedFactor = 1.0f;
      state.shader.fixedFactorValid = 1;
      return;
    default:
      applyRow(state, pabe ? kZeroUnderPabe : FixedFunctionRow{VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO,
                                                                VK_BLEND_OP_ADD, 0});
      return;
  }
}

}  // namespace

BlendState mapBlendState(const BlendInputs& in) {
  BlendState state;
  const uint32_t mask = effectiveFrameMask(in);
  const bool partial = isPartialMask(mask);
  state.fixedFunction.colorWriteMask = colorWriteMaskOf(in, mask);
  ShaderBlendSetup& shader = state.shader;
  shader.frameMask = mask;
  shader.a = selector(in.alpha, 0);
  shader.b = selector(in.alpha, 2);
  shader.c = selector(in.alpha, 4);
  shader.d = selector(in.alpha, 6);
  // A PSMCT24 frame has no destination alpha: it reads as 0x80.
  const bool noDestinationAlpha = in.framePsm == gs_psm::CT24 && shader.c == kDestination;
  // 0x80 / 128 is exactly 1.0, the default of fixedFactor. Replacing C here also keeps
  // needsShaderBlend from asking for a destination copy.
  if (noDestinationAlpha) {
    shader.c = kFix;
    shader.fixedFactorValid = 1;
  }
  const uint32_t fix = static_cast<uint32_t>(gsField(in.alpha, 32, 8));
  // 128 stands for 1.0 and still fits a blend factor; 129 does not. The FIX field is ignored when
  // C was replaced above, as it is not the factor then.
  const bool big = !noDestinationAlpha && ((shader.c == kFix && fix > 128) ||
                                           (shader.c == kSource && in.sourceAlphaMayExceed128));
  // Even without blending, a partial mask needs the destination's bits. If no channel is written,
  // the copy would serve nothing.
  if (!in.abe || state.fixedFunction.colorWriteMask == 0) {
    if (partial && state.fixedFunction.colorWriteMask != 0) useShaderBlend(state);
    return state;
  }
  if (needsShaderBlend(shader, in.pabe, big, partial)) {
    useShaderBlend(state);
    return state;
  }
  if (shader.a == shader.b) {
    applyEqualSelectors(state, in.pabe);
    return state;
  }
  // (0 - B) x C + 0 cannot rise above zero, so the table's row writes black; under PABE the
  // low-alpha pixels still need their source colour.
  const bool zeroResult = shader.a == kZero && shader.d == kZero;
  applyRow(state, zeroResult && in.pabe ? kZeroUnderPabe : kRows[shader.a][shader.b][shader.d]);
  return state;
}
