/*
 * Checks the planner that turns an alpha test into draw passes, given the range of alpha a
 * primitive can produce. The cases build inputs with `testReg`, `flat` and `gouraud`, run
 * `planAlphaPasses`, and compare the outcome and the passes as short strings from `describe`. A
 * range that lies wholly on one side of the reference needs no test at draw time; a range that
 * straddles it may need a tested pass and a second one for the failing pixels. The last test
 * covers the windows of vertex alpha a plan reports alongside its passes.
 */
#include "gs/vulkan/alpha_test_passes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Packs TEST with ATE set: ATST from bit 1, AREF from bit 4, AFAIL from bit 12. GEQUAL (5) against
// 0x80 with FB_ONLY (1) gives 0x180B. The destination alpha and depth test fields stay 0.
uint64_t testReg(uint8_t atst, uint8_t aref, uint8_t afail) {
  return 1 | (uint64_t{atst} << 1) | (uint64_t{aref} << 4) | (uint64_t{afail} << 12);
}

// A pass as "op tested masks", masks naming what it leaves out: c colour, a alpha, z depth.
std::string describe(const DrawPassMasks& pass) {
  std::string text = std::to_string(pass.alphaTestOp) + (pass.alphaTestEnabled ? " on " : " off ");
  text += pass.colorWritesOff ? "c" : "-";
  text += pass.alphaWritesOff ? "a" : "-";
  text += pass.depthWritesOff ? "z" : "-";
  return text;
}

// Both ends of the range are the same, so an untextured comparison has one answer for the whole
// primitive.
AlphaPlanInputs flat(uint8_t alpha, uint64_t test) {
  AlphaPlanInputs in;
  in.vertexAlpha = {alpha, alpha};
  in.test = test;
  return in;
}

// A range of vertex alpha, both ends included; `low` must not exceed `high`.
AlphaPlanInputs gouraud(uint8_t low, uint8_t high, uint64_t test) {
  AlphaPlanInputs in = flat(low, test);
  in.vertexAlpha.high = high;
  return in;
}

// Where pixels differ, the first pass draws those that pass and the second uses the complementary
// test with the masks AFAIL asks for: GEQUAL (5) is followed by LESS (2). If the failing pixels
// would write the same as the passing ones, one untested pass does for both. A primitive that
// fails as a whole gets one ALWAYS pass with those masks, or none under KEEP.
TEST(AlphaTestPassesTest, PassesFollowFromTheAlphaRange) {
  using namespace alpha_test;
  using namespace alpha_fail;
  struct Case {
    const char* name;
    AlphaPlanInputs in;
    AlphaOutcome outcome;
    std::vector<std::string> passes;
  };
  // 0x80 times 0x80 under MODULATE is 0x80, just short of the reference 0x81. The planner allows
  // one step of error in the test range, so the case stays per pixel, while `produced` still
  // reports 0 to 0x80.
  AlphaPlanInputs modulated = flat(0x80, testReg(Gequal, 0x81, Keep));
  modulated.textureAlpha = true;
  modulated.texture = {0, 0x80};
  AlphaPlanInputs frameOnlyNoDepth = gouraud(0x10, 0x90, testReg(Gequal, 0x80, FrameOnly));
  frameOnlyNoDepth.depthWritten = false;
  AlphaPlanInputs depthOnlyNoFrame = gouraud(0x10, 0x90, testReg(Gequal, 0x80, DepthOnly));
  depthOnlyNoFrame.colorWritten = false;
  depthOnlyNoFrame.alphaWritten = false;
  AlphaPlanInputs rgbOnlyNoAlpha = gouraud(0x10, 0x90, testReg(Gequal, 0x80, RgbOnly));
  rgbOnlyNoAlpha.alphaWritten = false;
  const Case cases[] = {
      {"test off", flat(0x10, 0), AlphaOutcome::Passes, {"0 off ---"}},
      {"NEVER with KEEP", flat(0x80, testReg(Never, 0, Keep)), AlphaOutcome::Fails, {}},
      {"GEQUAL 0 always passes", flat(0x00, testReg(Gequal, 0, FrameOnly)), AlphaOutcome::Passes, {"5 off ---"}},
      {"flat 0x40 against GREATER 0x80, KEEP", flat(0x40, testReg(Greater, 0x80, Keep)), AlphaOutcome::Fails, {}},
      {"flat 0x40 against GREATER 0x80, FB_ONLY", flat(0x40, testReg(Greater, 0x80, FrameOnly)), AlphaOutcome::Fails,
       {"1 off --z"}},
      {"flat 0x40 against GREATER 0x80, ZB_ONLY", flat(0x40, testReg(Greater, 0x80, DepthOnly)), AlphaOutcome::Fails,
       {"1 off ca-"}},
      {"flat 0x90 against GREATER 0x80", flat(0x90, testReg(Greater, 0x80, FrameOnly)), AlphaOutcome::Passes,
       {"6 off ---"}},
      {"Gouraud 0x10 to 0x90 against GEQUAL 0x80, FB_ONLY", gouraud(0x10, 0x90, testReg(Gequal, 0x80, FrameOnly)),
       AlphaOutcome::PerPixel, {"5 on ---", "2 on --z"}},
      {"Gouraud under KEEP: one tested pass", gouraud(0x10, 0x90, testReg(Gequal, 0x80, Keep)), AlphaOutcome::PerPixel,
       {"5 on ---"}},
      {"RGB_ONLY per pixel writes neither alpha nor depth when failing",
       gouraud(0x10, 0x90, testReg(Lequal, 0x40, RgbOnly)), AlphaOutcome::PerPixel, {"3 on ---", "6 on -az"}},
      {"FB_ONLY without depth writes: failing pixels write what passing ones do", frameOnlyNoDepth,
       AlphaOutcome::PerPixel, {"5 off ---"}},
      {"ZB_ONLY over a masked frame: failing pixels write what passing ones do", depthOnlyNoFrame,
       AlphaOutcome::PerPixel, {"5 off ---"}},
      {"RGB_ONLY without alpha writes still keeps depth from failing pixels", rgbOnlyNoAlpha, AlphaOutcome::PerPixel,
       {"5 on ---", "2 on --z"}},
      {"EQUAL on a flat alpha", flat(0x33, testReg(Equal, 0x33, Keep)), AlphaOutcome::Passes, {"4 off ---"}},
      {"NOTEQUAL on a flat alpha", flat(0x33, testReg(Notequal, 0x33, FrameOnly)), AlphaOutcome::Fails, {"1 off --z"}},
      {"MODULATE 0..0x80 by 0x80 is tested as 0..0x81", modulated, AlphaOutcome::PerPixel, {"5 on ---"}},
  };
  for (const Case& c : cases) {
    const AlphaPassPlan plan = planAlphaPasses(c.in);
    EXPECT_EQ(plan.outcome, c.outcome) << c.name;
    std::vector<std::string> passes;
    // Only the first `passCount` entries belong to the plan.
    for (uint32_t i = 0; i < plan.passCount; ++i) passes.push_back(describe(plan.passes[i]));
    EXPECT_EQ(passes, c.passes) << c.name;
  }
  EXPECT_EQ(planAlphaPasses(modulated).produced, (AlphaRange{0, 0x80}));
}

TEST(AlphaTestPassesTest, ComplementsAndBlendsThatScaleByAlpha) {
  // Indexed by ATST: NEVER pairs with ALWAYS, LESS with GEQUAL, LEQUAL with GREATER, and EQUAL
  // with NOTEQUAL. Applying the function twice must give back the same test.
  const uint8_t complements[8] = {1, 0, 5, 6, 7, 2, 3, 4};
  for (uint8_t atst = 0; atst < 8; ++atst) {
    EXPECT_EQ(complementAlphaTest(atst), complements[atst]) << int{atst};
    EXPECT_EQ(complementAlphaTest(complementAlphaTest(atst)), atst);
  }
  // The arguments are A, B and D of (A - B) * C + D.
  EXPECT_TRUE(blendScalesByAlpha(0, 1, 1));   // Cs C + Cd (1 - C)
  EXPECT_TRUE(blendScalesByAlpha(1, 3, 2));   // Cd C, 3 read as 0
  EXPECT_TRUE(blendScalesByAlpha(2, 1, 0));   // Cs - Cd C
  EXPECT_FALSE(blendScalesByAlpha(0, 2, 1));  // Cs C + Cd
  // This one is Cd (1 + C) - Cs C.
  EXPECT_FALSE(blendScalesByAlpha(1, 0, 1));
}

// A window is the range of vertex alpha within which the decision still holds. HIGHLIGHT adds the
// texture's alpha, so 0x30 there leaves 0x80 - 0x30 = 0x50. For GEQUAL 0x80 under MODULATE one
// step is kept in reserve: with texture alpha from 0x80 up, passing starts at 129 rather than 128,
// and with texture alpha up to 0x80, failing ends at 126 rather than 127. Without a window the
// range is 0 to 255.
TEST(AlphaTestPassesTest, WindowsKeepLaterPrimitivesPlannedAlike) {
  using namespace alpha_test;
  struct Case {
    const char* name;
    AlphaPlanInputs in;
    bool blendWindow;
    bool alphaTestWindow;
    AlphaRange window;
  };
  const uint64_t blend = 0x44;  // Cs C + Cd (1 - C), C = source alpha
  const auto with = [](AlphaPlanInputs in, uint64_t alpha, bool textured, uint8_t tfx, AlphaRange texture) {
    // Blending is on only when an ALPHA value is given, so cases that pass 0 exercise the alpha
    // test alone.
    in.abe = alpha != 0;
    in.alpha = alpha;
    in.textureAlpha = textured;
    in.tfx = tfx;
    in.texture = texture;
    return in;
  };
  // OR-ing 0x20 into the blend value changes C from source alpha to FIX, so vertex alpha no longer
  // scales the blend. Where both windows exist the result is their overlap: 0 to 128 and 0x80 to
  // 255 leave only 128.
  const Case cases[] = {
      {"untextured blend", with(flat(0x40, 0), blend, false, 0, {}), true, false, {0, 128}},
      {"MODULATE blend", with(flat(0x40, 0), blend, true, 0, {0, 0x80}), true, false, {0, 128}},
      {"HIGHLIGHT blend", with(flat(0x40, 0), blend, true, 2, {0, 0x30}), true, false, {0, 0x50}},
      {"DECAL blend has no window", with(flat(0x40, 0), blend, true, 1, {0, 0x30}), false, false, {0, 255}},
      {"FIX blend has no window", with(flat(0x40, 0), blend | 0x20, false, 0, {}), false, false, {0, 255}},
      {"GEQUAL passing", flat(0x90, testReg(Gequal, 0x80, 0)), false, true, {0x80, 255}},
      {"GEQUAL failing", flat(0x40, testReg(Gequal, 0x80, 0)), false, true, {0, 0x7F}},
      {"GEQUAL passing, MODULATE", with(flat(0xFF, testReg(Gequal, 0x80, 0)), 0, true, 0, {0x80, 0x90}), false, true,
       {129, 255}},
      {"GEQUAL failing, MODULATE", with(flat(0x40, testReg(Gequal, 0x80, 0)), 0, true, 0, {0x40, 0x80}), false, true,
       {0, 126}},
      {"LESS decided", gouraud(0x10, 0x20, testReg(Less, 0x80, 0)), false, true, {0x10, 0x20}},
      {"blend and test windows meet", with(gouraud(0x90, 0xA0, testReg(Gequal, 0x80, 0)), blend, false, 0, {}), true,
       true, {0x80, 128}},
      {"per pixel has no test window", gouraud(0x10, 0x90, testReg(Gequal, 0x80, 0)), false, false, {0, 255}},
  };
  for (const Case& c : cases) {
    const AlphaPassPlan plan = planAlphaPasses(c.in);
    EXPECT_EQ(plan.blendWindow, c.blendWindow) << c.name;
    EXPECT_EQ(plan.alphaTestWindow, c.alphaTestWindow) << c.name;
    EXPECT_EQ(plan.window, c.window) << c.name;
  }
}

}  // namespace
