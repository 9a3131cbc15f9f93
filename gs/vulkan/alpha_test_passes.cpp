/*
 * Plans how a draw under the GS alpha test is split into passes. The vertex alpha range goes
 * through the texture function, the test is settled for the whole range where possible, and the
 * outcome together with what a failing pixel may still write gives the passes. Blend and test
 * conditions then narrow the window of vertex alpha kept in the plan. The functions share no
 * state, and ranges include both ends.
 */
#include "gs/vulkan/alpha_test_passes.h"

#include <algorithm>

#include "gs/gs_fields.h"

namespace {

constexpr uint8_t kModulate = 0;
constexpr uint8_t kHighlight = 2;

// What a pixel writes: colour, alpha and depth.
struct Writes {
  bool color = false;
  bool alpha = false;
  bool depth = false;

  bool none() const { return !color && !alpha && !depth; }
  bool operator==(const Writes&) const = default;
};

// What a failing pixel still writes, as far as the frame and depth masks let anything through.
Writes failingWrites(uint8_t afail, const Writes& written) {
  Writes fails;
  switch (afail) {
    case alpha_fail::FrameOnly: fails = {true, true, false}; break;
    case alpha_fail::DepthOnly: fails = {false, false, true}; break;
    case alpha_fail::RgbOnly: fails = {true, false, false}; break;
    default: break;
  }
  // A write survives if both the fail mode and the masks allow it; FrameOnly with the frame masked
  // off leaves nothing.
  return {fails.color && written.color, fails.alpha && written.alpha, fails.depth && written.depth};
}

DrawPassMasks passWriting(uint8_t op, bool tested, const Writes& writes) {
  return {op, tested, !writes.color, !writes.alpha, !writes.depth};
}

// 128 stands for 1.0, so 128 * 128 >> 7 is 128. From 0x8000 on the shifted product would no longer
// fit in a byte, so it saturates at 255.
uint8_t modulated(uint32_t vertex, uint32_t texel) {
  const uint32_t product = vertex * texel;
  return product >= 0x8000 ? 255 : static_cast<uint8_t>(product >> 7);
}

struct Decision {
  AlphaOutcome outcome;
  // True when the alpha range settled the test. A result that follows from the test settings alone
  // holds for any alpha and needs no window.
  bool fromRange;
};

Decision decide(uint8_t atst, uint8_t aref, AlphaRange range, bool enabled) {
  if (!enabled || atst == alpha_test::Always || (atst == alpha_test::Gequal && aref == 0)) {
    return {AlphaOutcome::Passes, false};
  }
  if (atst == alpha_test::Never || (atst == alpha_test::Less && aref == 0)) return {AlphaOutcome::Fails, false};
  // Rounding may move an interpolated alpha one step past its vertices.
  if (range.low < range.high) {
    range.low = static_cast<uint8_t>(std::max(range.low - 1, 0));
    range.high = static_cast<uint8_t>(std::min(range.high + 1, 255));
  }
  const uint32_t lo = range.low;
  const uint32_t hi = range.high;
  bool passes = false;
  bool fails = false;
  switch (atst) {
    case alpha_test::Less: passes = hi < aref; fails = lo >= aref; break;
    case alpha_test::Lequal: passes = hi <= aref; fails = lo > aref; break;
    case alpha_test::Equal: passes = lo == aref && hi == aref; fails = hi < aref || lo > aref; break;
    case alpha_test::Gequal: passes = lo >= aref; fails = hi < aref; break;
    case alpha_test::Greater: passes = lo > aref; fails = hi <= aref; break;
    default: passes = hi < aref || lo > aref; fails = lo == aref && hi == aref; break;
  }
  if (passes) return {AlphaOutcome::Passes, true};
  if (fails) return {AlphaOutcome::Fails, true};
  return {AlphaOutcome::PerPixel, false};
}

uint32_t ceilDivide(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

// The vertex alpha for which the blend's factor stays at most 1.
uint8_t blendWindowHigh(const AlphaPlanInputs& in) {
  if (!in.textureAlpha) return 128;
  const uint32_t tb = in.texture.high;
  // The product may reach 128, so v * tb must stay below 129 * 128 = 16512. With tb = 128 the
  // limit is 128; with tb = 64 it is 257, capped at 255.
  if (in.tfx == kModulate) return tb == 0 ? 255 : static_cast<uint8_t>(std::min(16511u / tb, 255u));
  return tb >= 128 ? 0 : static_cast<uint8_t>(128 - tb);
}

AlphaRange alphaTestWindow(const AlphaPlanInputs& in, uint8_t atst, uint8_t aref, AlphaOutcome outcome) {
  const uint32_t ta = in.texture.low;
  const uint32_t tb = in.texture.high;
  const bool modulate = in.textureAlpha && in.tfx == kModulate;
  if (atst == alpha_test::Gequal && outcome == AlphaOutcome::Passes) {
    if (!in.textureAlpha) return {aref, 255};
    if (modulate && ta > 0) {
      // Unequal texture alphas ask for one step more, to make up for the widening in decide. With
      // aref 100 and texture alpha 128..200 the low end is 101.
      const uint32_t low = ceilDivide((aref + (ta != tb ? 1u : 0u)) * 128, ta);
      return {static_cast<uint8_t>(std::min(low, 255u)), 255};
    }
  }
  if (atst == alpha_test::Gequal && outcome == AlphaOutcome::Fails) {
    if (!in.textureAlpha) return {0, static_cast<uint8_t>(aref == 0 ? 0 : aref - 1)};
    if (modulate && tb > 0) {
      // For aref 0 and 1 the unsigned subtraction below would wrap around. For aref 128 and tb 128
      // it gives 16255 / 128 = 126, which stays below aref even after widening.
      if (aref < 2) return {0, 0};
      return {0, static_cast<uint8_t>(std::min((uint32_t{aref} * 128 - 129) / tb, 255u))};
    }
  }
  // For the remaining cases the window is just the range already tested.
  return in.vertexAlpha;
}

}  // namespace

uint8_t complementAlphaTest(uint8_t atst) {
  static constexpr uint8_t kComplement[8] = {alpha_test::Always, alpha_test::Never,   alpha_test::Gequal,
                                             alpha_test::Greater, alpha_test::Notequal, alpha_test::Less,
                                             alpha_test::Lequal,  alpha_test::Equal};
  return kComplement[atst & 7];
}

bool blendScalesByAlpha(uint8_t a, uint8_t b, uint8_t d) {
  // Selector 3 is treated like 2. In each accepted combination exactly one of A and B is 1, the
  // destination colour; A = 0, B = 2, D = 1 is refused.
  a = std::min<uint8_t>(a, 2);
  b = std::min<uint8_t>(b, 2);
  d = std::min<uint8_t>(d, 2);
  return (a == 0 && b == 1 && (d == 1 || d == 2)) || (a == 1 && (b == 0 || b == 2) && (d == 0 || d == 2)) ||
         (a == 2 && b == 1 && d == 0);
}

AlphaRange alphaAfterTexture(const AlphaPlanInputs& in) {
  if (!in.textureAlpha) return in.vertexAlpha;
  switch (in.tfx) {
    case kModulate:
      // The product grows with both factors, so the low ends give the low end and the high ends
      // the high end.
      return {modulated(in.vertexAlpha.low, in.texture.low), modulated(in.vertexAlpha.high, in.texture.high)};
    case kHighlight:
      return {static_cast<uint8_t>(std::min(in.vertexAlpha.low + in.texture.low, 255)),
              static_cast<uint8_t>(std::min(in.vertexAlpha.high + in.texture.high, 255))};
    default: return in.texture;
  }
}

AlphaPassPlan planAlphaPasses(const AlphaPlanInputs& in) {
  AlphaPassPlan plan;
  plan.produced = alphaAfterTexture(in);
  const bool enabled = gsField(in.test, 0, 1) != 0;
  const uint8_t atst = static_cast<uint8_t>(gsField(in.test, 1, 3));
  const uint8_t aref = static_cast<uint8_t>(gsField(in.test, 4, 8));
  const uint8_t afail = static_cast<uint8_t>(gsField(in.test, 12, 2));
  const Decision decision = decide(atst, aref, plan.produced, enabled);
  plan.outcome = decision.outcome;
  plan.decidedFromRange = decision.fromRange;

  const Writes written{in.colorWritten, in.alphaWritten, in.depthWritten};
  const Writes failing = failingWrites(afail, written);
  const auto add = [&](const DrawPassMasks& pass) { plan.passes[plan.passCount++] = pass; };
  switch (plan.outcome) {
    case AlphaOutcome::Passes: add(passWriting(atst, false, written)); break;
    case AlphaOutcome::Fails:
      // When a failing pixel may write nothing, the plan keeps zero passes and the draw
      // disappears.
      if (!failing.none()) add(passWriting(alpha_test::Always, false, failing));
      break;
    case AlphaOutcome::PerPixel:
      if (failing.none()) {
        add(passWriting(atst, true, written));
      } else if (failing == written) {
        add(passWriting(atst, false, written));  // a failing pixel writes what a passing one does
      } else {
        add(passWriting(atst, true, written));
        // The two tests split the pixels, so none is drawn by both passes. With GEQUAL and
        // FrameOnly, the first pass writes everything and the second, with LESS, colour and alpha
        // without depth.
        add(passWriting(complementAlphaTest(atst), true, failing));
      }
      break;
  }
  // Each pass names only what it leaves out; the masks of the frame do the rest.
  for (uint32_t i = 0; i < plan.passCount; ++i) {
    DrawPassMasks& pass = plan.passes[i];
    // If depth is already masked, passWriting has set depthWritesOff and this clears it again, so
    // the flag marks a real difference from the frame's masks.
    pass.colorWritesOff = pass.colorWritesOff && in.colorWritten;
    pass.alphaWritesOff = pass.alphaWritesOff && in.alphaWritten;
    pass.depthWritesOff = pass.depthWritesOff && in.depthWritten;
  }

  // The other texture functions replace the vertex alpha, so a window over it would say nothing.
  const bool windowsApply = !in.textureAlpha || in.tfx == kModulate || in.tfx == kHighlight;
  const uint8_t c = static_cast<uint8_t>(gsField(in.alpha, 4, 2));
  if (in.abe && c == 0 && windowsApply &&
      blendScalesByAlpha(static_cast<uint8_t>(gsField(in.alpha, 0, 2)), static_cast<uint8_t>(gsField(in.alpha, 2, 2)),
                         static_cast<uint8_t>(gsField(in.alpha, 6, 2)))) {
    plan.blendWindow = true;
    plan.window.high = blendWindowHigh(in);
  }
  if (plan.decidedFromRange && windowsApply) {
    const AlphaRange window = alphaTestWindow(in, atst, aref, plan.outcome);
    plan.alphaTestWindow = true;
    // Both conditions must hold, so the windows are intersected. The result can be empty: an
    // untextured GEQUAL pass with aref 200 and a blend limit of 128 gives low 200 and high 128.
    plan.window.low = std::max(plan.window.low, window.low);
    plan.window.high = std::min(plan.window.high, window.high);
  }
  return plan;
}
