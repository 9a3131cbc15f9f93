#include "host/composite_steps.h"

#include <cmath>
#include <utility>

#include "host/presenter_shaders.h"

namespace ps2_present {

namespace {

constexpr int32_t kFilterSharp = 0;
constexpr int32_t kFilterNearest = 2;
constexpr int32_t kPostFxCrt = 1;
constexpr int32_t kPostFxVibrant = 2;
// The shader's scale thresholds, as its single-precision literals hold them.
constexpr float kDownScalingBelow = 0.99f;
constexpr float kUpscalingAbove = 1.001f;
// The shader divides the sizes in single precision, not necessarily rounded
// as the CPU rounds: a scale this near a threshold is left to its own test.
constexpr double kScaleMargin = 1e-5;

constexpr StepBuild known(bool on) { return on ? StepBuild::On : StepBuild::Off; }

enum class Side { Below, Above, Unsure };

Side scaleSide(float destination, float source, float threshold) {
  const double scale = static_cast<double>(destination) / static_cast<double>(source);
  if (scale < threshold * (1.0 - kScaleMargin)) return Side::Below;
  if (scale > threshold * (1.0 + kScaleMargin)) return Side::Above;
  return Side::Unsure;
}

// Either axis on the wanted side turns the step on; both on the other side turn it off.
StepBuild eitherAxis(const CompositeUniforms& u, float threshold, Side wanted) {
  const Side x = scaleSide(u.dstSize[0], u.texSize[0], threshold);
  const Side y = scaleSide(u.dstSize[1], u.texSize[1], threshold);
  if (x == wanted || y == wanted) return StepBuild::On;
  if (x != Side::Unsure && y != Side::Unsure) return StepBuild::Off;
  return StepBuild::Tested;
}

const char* defineValue(StepBuild build) { return build == StepBuild::On ? "true" : "false"; }

}  // namespace

uint32_t CompositeSteps::key() const {
  uint32_t key = 0;
  for (StepBuild build : {nearest, downScaling, sharpUpscaling, interpolation, guide, sharpening, vibrant, gamma, crt,
                          dither})
    key = key << 2 | static_cast<uint32_t>(build);
  return key;
}

CompositeSteps compositeStepsFor(const CompositeUniforms& u) {
  CompositeSteps steps;
  steps.nearest = known(u.filterMode == kFilterNearest);
  steps.interpolation = known(u.flowValid != 0 && u.interpAlpha > 0.001f && u.interpAlpha < 0.999f);
  steps.guide = steps.interpolation == StepBuild::On ? known(u.hasGuide != 0) : StepBuild::Off;
  // Nearest picks its texel before any other filter; the motion taps still average when down-scaling.
  const bool filtersReached = steps.nearest == StepBuild::Off;
  const bool downScalingReached = filtersReached || steps.interpolation == StepBuild::On;
  steps.downScaling = downScalingReached ? eitherAxis(u, kDownScalingBelow, Side::Below) : StepBuild::Off;
  const bool sharpReached = filtersReached && steps.downScaling != StepBuild::On && u.filterMode == kFilterSharp;
  steps.sharpUpscaling = sharpReached ? eitherAxis(u, kUpscalingAbove, Side::Above) : StepBuild::Off;
  steps.sharpening = known(u.casStrength > 0.001f && u.filterMode != kFilterNearest);
  steps.vibrant = known(u.postFx == kPostFxVibrant);
  steps.gamma = known(std::fabs(u.gamma - 1.0f) > 0.001f);
  steps.crt = known(u.postFx == kPostFxCrt);
  steps.dither = known(u.dither != 0);
  return steps;
}

std::string compositeFragmentShader(const CompositeSteps& steps) {
  const std::pair<const char*, StepBuild> defines[] = {
      {"COMPOSITE_NEAREST", steps.nearest},
      {"COMPOSITE_DOWN_SCALING", steps.downScaling},
      {"COMPOSITE_SHARP_UPSCALING", steps.sharpUpscaling},
      {"COMPOSITE_INTERPOLATION", steps.interpolation},
      {"COMPOSITE_GUIDE", steps.guide},
      {"COMPOSITE_SHARPENING", steps.sharpening},
      {"COMPOSITE_VIBRANT", steps.vibrant},
      {"COMPOSITE_GAMMA", steps.gamma},
      {"COMPOSITE_CRT", steps.crt},
      {"COMPOSITE_DITHER", steps.dither},
  };
  std::string source = "#version 330\n";
  for (const auto& [name, build] : defines) {
    if (build != StepBuild::Tested) source += std::string("#define ") + name + " " + defineValue(build) + "\n";
  }
  return source + kCompositeShaderBody;
}

}  // namespace ps2_present
