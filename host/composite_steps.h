#pragma once
// Which steps of the composite shader a draw runs. A software OpenGL device
// runs every branch of a shader for every pixel, whatever its uniforms say,
// so each draw uses the shader built without the steps its settings leave
// off; the whole shader, every step tested per pixel, stays for comparison.

#include <cstdint>
#include <string>

#include "host/frame_presenter.h"

namespace ps2_present {

// How the built shader holds one step: left out, run without its test, or
// tested per pixel as the whole shader does.
enum class StepBuild : uint8_t { Off, On, Tested };

struct CompositeSteps {
  StepBuild nearest = StepBuild::Tested;         // texel centres instead of the other filters
  StepBuild downScaling = StepBuild::Tested;     // the rotated-grid average, also of the motion taps
  StepBuild sharpUpscaling = StepBuild::Tested;  // the sharp bilinear filter
  StepBuild interpolation = StepBuild::Tested;
  StepBuild guide = StepBuild::Tested;
  StepBuild sharpening = StepBuild::Tested;
  StepBuild vibrant = StepBuild::Tested;
  StepBuild gamma = StepBuild::Tested;
  StepBuild crt = StepBuild::Tested;
  StepBuild dither = StepBuild::Tested;

  bool operator==(const CompositeSteps&) const = default;
  // Distinct for distinct steps: the key of the built shaders.
  uint32_t key() const;
};

// Every step tested per pixel: the whole shader.
inline constexpr CompositeSteps kWholeComposite{};

// The steps these uniform values run. The scale tests are worked out from
// the sizes on the CPU; a scale too near a threshold for that to be certain
// stays tested in the shader. Steps the shader cannot reach are left out.
CompositeSteps compositeStepsFor(const CompositeUniforms& uniforms);

// The fragment shader for these steps: the one composite source, with a
// define for each step that is not tested.
std::string compositeFragmentShader(const CompositeSteps& steps);

}  // namespace ps2_present
