/*
 * Checks how uniform values are turned into a build choice for each step of the composite shader,
 * and how those choices reach the shader's cache key and source text. Small helpers start from one
 * default set of uniforms and alter copies of it; a table then pairs each result with the expected
 * steps. A second test compares keys and generated sources as plain values and strings, without
 * compiling a shader.
 */
#include "host/composite_steps.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>

namespace ps2_present {

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CompositeSteps. The names are indexed by the enum value, so their order must follow that of
// StepBuild.
void PrintTo(const CompositeSteps& steps, std::ostream* out) {
  constexpr const char* kNames[] = {"off", "on", "tested"};
  for (StepBuild build : {steps.nearest, steps.downScaling, steps.sharpUpscaling, steps.interpolation, steps.guide,
                          steps.sharpening, steps.vibrant, steps.gamma, steps.crt, steps.dither})
    *out << kNames[static_cast<int>(build)] << " ";
}

}  // namespace ps2_present

namespace {

using ps2_present::CompositeSteps;
using ps2_present::CompositeUniforms;
using ps2_present::StepBuild;

constexpr StepBuild Off = StepBuild::Off;
constexpr StepBuild On = StepBuild::On;
constexpr StepBuild Tested = StepBuild::Tested;

// The default settings: a 640x448 picture in a 960x720 window, sharp, sharpness 28, dither.
CompositeUniforms defaults() {
  CompositeUniforms u;
  u.texSize[0] = 640.0f;
  u.texSize[1] = 448.0f;
  u.dstSize[0] = 960.0f;
  u.dstSize[1] = 720.0f;
  u.filterMode = 0;
  u.casStrength = 28 * 0.005f;
  u.dither = 1;
  return u;
}

CompositeUniforms sized(CompositeUniforms u, float sourceWidth, float sourceHeight, float destWidth, float destHeight) {
  u.texSize[0] = sourceWidth;
  u.texSize[1] = sourceHeight;
  u.dstSize[0] = destWidth;
  u.dstSize[1] = destHeight;
  return u;
}

// Clears the sharpening strength as well, which is why the nearest rows expect sharpening Off.
CompositeUniforms nearest(CompositeUniforms u) {
  u.filterMode = 2;
  u.casStrength = 0.0f;
  return u;
}

// A valid flow alone does not turn interpolation on: the table expects it only for a factor
// strictly between 0.001 and 0.999, and the guide goes Off with it even when hasGuide is 1.
CompositeUniforms interpolating(CompositeUniforms u, float alpha, bool guide) {
  u.flowValid = 1;
  u.interpAlpha = alpha;
  u.hasGuide = guide ? 1 : 0;
  return u;
}

TEST(CompositeSteps, FollowTheUniformValues) {
  struct Case {
    const char* name;
    CompositeUniforms uniforms;
    CompositeSteps steps;
  };
  CompositeUniforms bilinear = defaults();
  bilinear.filterMode = 1;
  CompositeUniforms graded = defaults();
  graded.casStrength = 0.0f;
  graded.dither = 0;
  graded.gamma = 1.2f;
  graded.postFx = 1;
  CompositeUniforms vibrant = graded;
  // Within 0.001 of one, gamma counts as neutral and its step is Off; 1.0015 below falls outside
  // and turns it On.
  vibrant.gamma = 1.0005f;
  vibrant.postFx = 2;
  CompositeUniforms justPastOne = graded;
  justPastOne.gamma = 1.0015f;
  const CompositeUniforms down = sized(defaults(), 1280, 896, 960, 720);
  // Columns run in the order PrintTo prints. Down-scaling on either axis rules out sharp
  // up-scaling: 640x896 into 960x720 scales by 1.5 and about 0.80 and expects only the former.
  // Tested appears where the deciding scale sits on a bound, 99/100 = 0.99 or 1001/1000 = 1.001; a
  // second axis clearly past it, 200/100 = 2, settles the step as On.
  const Case cases[] = {
      {"defaults", defaults(), {Off, Off, On, Off, Off, On, Off, Off, Off, On}},
      {"bilinear up-scaling", bilinear, {Off, Off, Off, Off, Off, On, Off, Off, Off, On}},
      {"down-scaling", down, {Off, On, Off, Off, Off, On, Off, Off, Off, On}},
      {"down-scaling on one axis", sized(defaults(), 640, 896, 960, 720), {Off, On, Off, Off, Off, On, Off, Off, Off, On}},
      {"unscaled", sized(defaults(), 960, 720, 960, 720), {Off, Off, Off, Off, Off, On, Off, Off, Off, On}},
      {"nearest", nearest(defaults()), {On, Off, Off, Off, Off, Off, Off, Off, Off, On}},
      {"nearest down-scaling", nearest(down), {On, Off, Off, Off, Off, Off, Off, Off, Off, On}},
      // The motion taps average on a rotated grid whatever the filter.
      {"nearest interpolating down-scaling", interpolating(nearest(down), 0.5f, true),
       {On, On, Off, On, On, Off, Off, Off, Off, On}},
      {"interpolating", interpolating(defaults(), 0.5f, false), {Off, Off, On, On, Off, On, Off, Off, Off, On}},
      {"factor at the lower bound", interpolating(defaults(), 0.001f, true),
       {Off, Off, On, Off, Off, On, Off, Off, Off, On}},
      {"factor at the upper bound", interpolating(defaults(), 0.999f, true),
       {Off, Off, On, Off, Off, On, Off, Off, Off, On}},
      {"crt and gamma", graded, {Off, Off, On, Off, Off, Off, Off, On, On, Off}},
      {"vibrant, gamma near one", vibrant, {Off, Off, On, Off, Off, Off, On, Off, Off, Off}},
      {"gamma just past the bound", justPastOne, {Off, Off, On, Off, Off, Off, Off, On, On, Off}},
      // At a threshold the shader's own division decides.
      {"scale at the down-scaling bound", sized(defaults(), 100, 100, 99, 99),
       {Off, Tested, Off, Off, Off, On, Off, Off, Off, On}},
      {"scale at the up-scaling bound", sized(defaults(), 1000, 1000, 1001, 1001),
       {Off, Off, Tested, Off, Off, On, Off, Off, Off, On}},
      {"one axis at a bound, the other past it", sized(defaults(), 1000, 100, 1001, 200),
       {Off, Off, On, Off, Off, On, Off, Off, Off, On}},
  };
  for (const Case& c : cases) EXPECT_EQ(ps2_present::compositeStepsFor(c.uniforms), c.steps) << c.name;
}

TEST(CompositeSteps, KeysAndSourcesDifferWithTheSteps) {
  const CompositeSteps whole;
  const CompositeSteps standard = ps2_present::compositeStepsFor(defaults());
  // These two and the standard steps differ in gamma alone, so the key must tell all three states
  // of a step apart.
  CompositeSteps testedGamma = standard;
  testedGamma.gamma = Tested;
  CompositeSteps onGamma = standard;
  onGamma.gamma = On;
  std::set<uint32_t> keys;
  std::set<std::string> sources;
  for (const CompositeSteps& steps : {whole, standard, testedGamma, onGamma}) {
    keys.insert(steps.key());
    sources.insert(ps2_present::compositeFragmentShader(steps));
  }
  // Sets drop duplicates, so four entries mean that no two variants collided.
  EXPECT_EQ(keys.size(), 4u);
  EXPECT_EQ(sources.size(), 4u);
  const std::string wholeSource = ps2_present::compositeFragmentShader(whole);
  // A match at position 0 makes this a prefix check: GLSL wants the version directive ahead of the
  // defines.
  EXPECT_EQ(wholeSource.rfind("#version 330\n", 0), 0u);
  for (const char* define : {"#define COMPOSITE_GAMMA true", "#define COMPOSITE_GAMMA false"})
    EXPECT_EQ(wholeSource.find(define), std::string::npos) << define;
  EXPECT_NE(ps2_present::compositeFragmentShader(onGamma).find("#define COMPOSITE_GAMMA true\n"), std::string::npos);
  EXPECT_NE(ps2_present::compositeFragmentShader(standard).find("#define COMPOSITE_GAMMA false\n"), std::string::npos);
}

}  // namespace
