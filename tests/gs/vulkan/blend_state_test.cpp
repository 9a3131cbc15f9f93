// mapBlendState against the GS blend equation itself: every selector
// combination is blended the way the pipeline and the shader's two outputs
// would blend it, and compared with ((A - B) x C >> 7) + D.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "gs/gs_local_memory.h"
#include "gs/vulkan/blend_state.h"

namespace {

using Rgb = std::array<float, 3>;

// Source exceeds destination in red and blue but not in green, so A - B takes both signs and both
// ends of the final clamp are reached.
constexpr Rgb kSource = {0.6f, 0.2f, 0.9f};
constexpr Rgb kDestination = {0.3f, 0.7f, 0.1f};

// Packs the four selectors two bits apart from bit 0 and FIX from bit 32. Nothing is masked, so
// each selector must stay within 0 to 3. For example (0, 1, 2, 1, 0x80) gives 4 | 0x20 | 0x40 =
// 0x64 in the low word and 0x80 in the high word.
uint64_t alphaRegister(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t fix) {
  return a | b << 2 | c << 4 | d << 6 | uint64_t{fix} << 32;
}

float selectColor(uint8_t selector, float source, float destination) {
  return selector == 0 ? source : selector == 1 ? destination : 0.0f;
}

// Any factor outside these five fails the test instead of passing as zero; the value returned
// after the failure only lets the run go on.
float blendFactor(uint8_t factor, float secondColor, float secondAlpha) {
  switch (factor) {
    case VK_BLEND_FACTOR_ZERO: return 0.0f;
    case VK_BLEND_FACTOR_ONE: return 1.0f;
    case VK_BLEND_FACTOR_SRC1_COLOR: return secondColor;
    case VK_BLEND_FACTOR_SRC1_ALPHA: return secondAlpha;
    case VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA: return 1.0f - secondAlpha;
    default: ADD_FAILURE() << "factor " << int{factor}; return 0.0f;
  }
}

// What the draw pipeline writes: the fragment shader's two outputs for the
// blend mode, then the fixed-function blend of the key.
Rgb drawnColor(const BlendState& state, float factor, bool skip) {
  const uint8_t mode = state.shader.mode;
  const float clamped = std::clamp(factor, 0.0f, 1.0f);
  // The second colour output is a plain 1 or 0 in the modes that need a constant there, and the
  // clamped factor in modes 0 and 1 when the pixel is blended.
  const float secondColor = (mode == 2 || mode == 3 || skip) ? 1.0f : (mode == 4 || mode == 5) ? 0.0f : clamped;
  float secondAlpha = clamped;
  if (skip) {
    // A skipped pixel must come out as Cs. Mode 0 weights the source by SRC1_ALPHA, so alpha 1
    // keeps Cs and drops Cd; mode 1 has the two factors swapped, so there alpha 0 does the same.
    secondAlpha = mode == 0 ? 1.0f : 0.0f;
  } else if (mode == 2) {
    secondAlpha = 1.0f;
  } else if (mode == 4) {
    secondAlpha = std::clamp(1.0f - factor, 0.0f, 1.0f);
  }
  Rgb result;
  for (int i = 0; i < 3; ++i) {
    float source = kSource[i];
    // The second output is clamped to 1, so a factor above 1 has to be multiplied into the source
    // here. With factor 2.0, red 0.6 becomes 1.2 and is held at 1.0 before the blend.
    if (!skip && mode == 2) source = std::min(source * factor, 1.0f);
    // Covers the case where Cs is both scaled and added: with factor 0.5, green 0.2 becomes 0.2 x
    // 1.5 = 0.3.
    if (!skip && mode == 3) source = std::min(source * (1.0f + factor), 1.0f);
    const BlendSetup& blend = state.fixedFunction;
    // With blending off the first output is stored as it is, and the factors and the operation in
    // the key have no effect.
    if (blend.blendEnable == 0) {
      result[i] = source;
      continue;
    }
    const float s = source * blendFactor(blend.sourceFactor, secondColor, secondAlpha);
    const float d = kDestination[i] * blendFactor(blend.destinationFactor, secondColor, secondAlpha);
    float value = s + d;
    // Vulkan's SUBTRACT is source minus destination and REVERSE_SUBTRACT the opposite, so mixing
    // them up would negate the result and the clamp would turn it into 0.
    if (blend.blendOp == VK_BLEND_OP_SUBTRACT) value = s - d;
    if (blend.blendOp == VK_BLEND_OP_REVERSE_SUBTRACT) value = d - s;
    result[i] = std::clamp(value, 0.0f, 1.0f);
  }
  return result;
}

// The factor is C / 128, which replaces the shift by 7, and only the final sum is clamped. For (Cs
// - Cd) x 2.0 + Cd, red is 0.3 x 2 + 0.3 = 0.9, green is -0.5 x 2 + 0.7 = -0.3 and ends at 0, and
// blue is 1.7 and ends at 1.
Rgb gsEquation(uint8_t a, uint8_t b, uint8_t d, float factor) {
  Rgb result;
  for (int i = 0; i < 3; ++i) {
    const float difference = selectColor(a, kSource[i], kDestination[i]) - selectColor(b, kSource[i], kDestination[i]);
    result[i] = std::clamp(difference * factor + selectColor(d, kSource[i], kDestination[i]), 0.0f, 1.0f);
  }
  return result;
}

TEST(BlendStateTest, EverySelectorBlendsAsTheGsEquation) {
  struct Frame {
    uint8_t psm;
    uint32_t sourceAlpha;
  };
  // The source alphas stand for factors 0.5, 1.0, 2.0 and 0.75, which puts them below, at and
  // above the 0x80 that means 1.0.
  const Frame frames[] = {{gs_psm::CT32, 0x40}, {gs_psm::CT32, 0x80}, {gs_psm::CT32, 0x100}, {gs_psm::CT24, 0x60}};
  const uint32_t destinationAlpha = 0x80;  // what a PSMCT24 frame reads
  int fixedFunctionRows = 0;
  for (const Frame& frame : frames) {
    // FIX is likewise taken below, at and above 1.0: 0.625, 1.0 and 1.125.
    for (const uint32_t fix : {0x50u, 0x80u, 0x90u}) {
      for (const bool pabe : {false, true}) {
        for (uint32_t a = 0; a < 4; ++a) {
          for (uint32_t b = 0; b < 4; ++b) {
            for (uint32_t c = 0; c < 4; ++c) {
              for (uint32_t d = 0; d < 4; ++d) {
                BlendInputs in;
                in.alpha = alphaRegister(a, b, c, d, fix);
                in.abe = true;
                in.pabe = pabe;
                in.framePsm = frame.psm;
                // Only the 0x100 frame sets this. It tells the mapping that the factor can pass
                // 1.0, which a clamped second output cannot carry.
                in.sourceAlphaMayExceed128 = frame.sourceAlpha > 0x80;
                const BlendState state = mapBlendState(in);
                SCOPED_TRACE(testing::Message() << "A" << a << " B" << b << " C" << c << " D" << d << " FIX 0x"
                                                << std::hex << fix << " PABE " << pabe << " psm " << int{frame.psm}
                                                << " As 0x" << frame.sourceAlpha);
                // Selector 3 acts like 2 in all four fields: zero for A, B and D, FIX for C. The
                // raw values still go into the register, so the mapping has to fold them by
                // itself.
                const uint8_t sa = a == 3 ? 2 : a, sb = b == 3 ? 2 : b, sc = c == 3 ? 2 : c, sd = d == 3 ? 2 : d;
                EXPECT_EQ(state.fixedFunction.colorWriteMask, frame.psm == gs_psm::CT24 ? 7u : 15u);
                // Rows blended in the shader are checked only for their setup: the shader needs a
                // copy of the destination to read, and the fixed-function blend must be off or the
                // pixel would be blended twice. Their colours are not compared here.
                if (state.shader.mode == kShaderBlendMode) {
                  EXPECT_EQ(state.shader.needsDestinationCopy, 1);
                  EXPECT_EQ(state.fixedFunction.blendEnable, 0);
                  continue;
                }
                ++fixedFunctionRows;
                EXPECT_EQ(state.shader.needsDestinationCopy, 0);
                const float sourceAlpha = static_cast<float>(frame.sourceAlpha) / 128.0f;
                const float selected = sc == 0 ? sourceAlpha
                                       : sc == 1 ? static_cast<float>(destinationAlpha) / 128.0f
                                                 : static_cast<float>(fix) / 128.0f;
                // The setup may replace FIX with a factor of its own, as it does when a PSMCT24
                // frame selects destination alpha, so a valid fixedFactor takes precedence over
                // the register's value.
                const float shaderFactor = state.shader.c >= 2
                                               ? (state.shader.fixedFactorValid ? state.shader.fixedFactor
                                                                                : static_cast<float>(fix) / 128.0f)
                                               : sourceAlpha;
                // PABE leaves pixels with source alpha below 0x80 unblended, so the 0x40 and 0x60
                // frames must give Cs whatever the selectors are, while 0x80 itself still blends.
                const bool skip = pabe && frame.sourceAlpha < 0x80;
                const Rgb expected = skip ? kSource : gsEquation(sa, sb, sd, selected);
                const Rgb drawn = drawnColor(state, shaderFactor, skip);
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(drawn[i], expected[i], 1e-5f) << "channel " << i;
              }
            }
          }
        }
      }
    }
  }
  // The loops make 4 x 3 x 2 x 256 = 6144 rows. Without this floor, a mapping that sent every row
  // to the shader would pass with no colour compared.
  EXPECT_GT(fixedFunctionRows, 1000);
}

// Pins the exact setup for chosen rows, whereas the sweep above accepts any setup that yields the
// right colours.
TEST(BlendStateTest, NamedRows) {
  struct Row {
    const char* name;
    uint64_t alpha;
    bool pabe;
    uint8_t psm;
    BlendSetup expected;
    uint8_t mode;
  };
  // Expected setups list write mask, enable, source factor, destination factor and operation. FIX
  // 0x90 is 1.125, which would need a destination weight of -0.125, so that row goes to the
  // shader; FIX 0x80 is exactly 1.0 and stays in fixed function.
  const Row rows[] = {
      {"A = B, D = Cs", alphaRegister(0, 0, 0, 0, 0), false, gs_psm::CT32, {15, 0, 1, 0, 0}, 0},
      {"A = B, D = Cd", alphaRegister(1, 1, 0, 1, 0), false, gs_psm::CT32,
       {15, 1, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD}, 0},
      {"A = B, D = 0", alphaRegister(2, 2, 0, 2, 0), false, gs_psm::CT32,
       {15, 1, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD}, 0},
      {"Cs C + Cd (1 - C)", alphaRegister(0, 1, 0, 1, 0), false, gs_psm::CT32,
       {15, 1, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, VK_BLEND_OP_ADD}, 0},
      {"Cs FIX + Cd (1 - FIX) with FIX 0x90", alphaRegister(0, 1, 2, 1, 0x90), false, gs_psm::CT32,
       {15, 0, 1, 0, 0}, kShaderBlendMode},
      {"Cs FIX + Cd (1 - FIX) with FIX 0x80", alphaRegister(0, 1, 2, 1, 0x80), false, gs_psm::CT32,
       {15, 1, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, VK_BLEND_OP_ADD}, 0},
      {"destination alpha of a PSMCT24 frame is FIX 1.0", alphaRegister(0, 1, 1, 1, 0), false, gs_psm::CT24,
       {7, 1, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, VK_BLEND_OP_ADD}, 0},
      {"A = B, D = Cd under PABE", alphaRegister(0, 0, 0, 1, 0), true, gs_psm::CT32,
       {15, 1, VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA, VK_BLEND_FACTOR_SRC1_ALPHA, VK_BLEND_OP_ADD}, 1},
  };
  for (const Row& row : rows) {
    BlendInputs in;
    in.alpha = row.alpha;
    in.abe = true;
    in.pabe = row.pabe;
    in.framePsm = row.psm;
    const BlendState state = mapBlendState(in);
    EXPECT_EQ(state.fixedFunction, row.expected) << row.name;
    EXPECT_EQ(state.shader.mode, row.mode) << row.name;
  }
  BlendInputs ct24;
  ct24.alpha = alphaRegister(0, 1, 1, 1, 0);
  ct24.abe = true;
  ct24.framePsm = gs_psm::CT24;
  // The shader's half of the PSMCT24 row: destination alpha, C = 1, is rewritten to the fixed
  // selector 2 with factor 0x80 / 128 = 1.0.
  const ShaderBlendSetup shader = mapBlendState(ct24).shader;
  EXPECT_EQ(shader.c, 2);
  EXPECT_EQ(shader.fixedFactorValid, 1);
  EXPECT_EQ(shader.fixedFactor, 1.0f);
  EXPECT_EQ(shader.frameMask, 0xFF000000u);
}

TEST(BlendStateTest, FrameMasksAndWriteOffFlags) {
  struct Row {
    const char* name;
    uint32_t fbmsk;
    bool abe;
    bool colorOff;
    bool alphaOff;
    uint8_t psm;
    uint32_t writeMask;
    uint32_t frameMask;
    bool shader;
  };
  // A set bit in the frame mask keeps the old bit. A fully masked byte can be dropped from the
  // write mask, so blue, bit 2, turns 0xF into 0xB; a partly masked byte has no such form and
  // needs the shader, even with blending off.
  const Row rows[] = {
      {"whole blue channel", 0x00FF0000u, true, false, false, gs_psm::CT32, 0xB, 0x00FF0000u, false},
      {"part of a byte", 0x0000000Fu, true, false, false, gs_psm::CT32, 0xF, 0x0000000Fu, true},
      {"part of a byte, unblended", 0x0000000Fu, false, false, false, gs_psm::CT32, 0xF, 0x0000000Fu, true},
      {"colour writes off", 0, true, true, false, gs_psm::CT32, 0, 0x00FFFFFFu, false},
      {"alpha writes off", 0, true, false, true, gs_psm::CT32, 0x7, 0xFF000000u, false},
      {"everything masked", 0xFFFFFFFFu, false, false, false, gs_psm::CT32, 0, 0xFFFFFFFFu, false},
      {"PSMCT24 keeps its top byte", 0, false, false, false, gs_psm::CT24, 0x7, 0xFF000000u, false},
  };
  for (const Row& row : rows) {
    BlendInputs in;
    // This equation fits fixed function by itself, so when a row ends in the shader mode its frame
    // mask is the cause.
    in.alpha = alphaRegister(0, 1, 0, 1, 0);
    in.abe = row.abe;
    in.fbmsk = row.fbmsk;
    in.colorWritesOff = row.colorOff;
    in.alphaWritesOff = row.alphaOff;
    in.framePsm = row.psm;
    const BlendState state = mapBlendState(in);
    EXPECT_EQ(state.fixedFunction.colorWriteMask, row.writeMask) << row.name;
    EXPECT_EQ(state.shader.frameMask, row.frameMask) << row.name;
    EXPECT_EQ(state.shader.mode == kShaderBlendMode, row.shader) << row.name;
  }
}

TEST(PipelineKeyTest, StatesRoundTripThroughTheirKeys) {
  PipelineState defaults;
  // The default key is not zero: it has write mask 0xF in the low bits, a 1 at bit 8 and, at bit
  // 36, 7, the value of VK_COMPARE_OP_ALWAYS.
  EXPECT_EQ(pipelineKeyOf(defaults), PipelineKey{0xF} | PipelineKey{1} << 8 | PipelineKey{7} << 36);
  PipelineState dualSource;
  dualSource.colorWriteMask = 0x7;
  dualSource.blendEnable = 1;
  dualSource.sourceFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
  dualSource.destinationFactor = VK_BLEND_FACTOR_SRC1_ALPHA;
  dualSource.blendOp = VK_BLEND_OP_REVERSE_SUBTRACT;
  dualSource.depthTest = 1;
  dualSource.depthWrite = 1;
  dualSource.depthCompare = VK_COMPARE_OP_GREATER_OR_EQUAL;
  dualSource.lines = 1;
  dualSource.sampleIndex = 2;
  for (const PipelineState& state : {defaults, dualSource}) {
    EXPECT_EQ(pipelineStateOf(pipelineKeyOf(state)), state);
  }
  // Lines takes bit 40 and the sample index starts at bit 41, so 1 | 2 << 1 = 0b101 with nothing
  // above it.
  EXPECT_EQ(pipelineKeyOf(dualSource) >> 40, 0b101u);
}

}  // namespace
