#pragma once
// The GS alpha test keeps a failing pixel's colour, depth or both; a pipeline
// can only discard. From the alpha values a primitive can produce, a draw
// becomes zero, one or two passes, each with its own test and write masks,
// and learns the window of vertex alpha inside which later primitives would
// be planned the same way.

#include <cstdint>

#include "gs/vulkan/draw_record.h"

namespace alpha_test {
inline constexpr uint8_t Never = 0;
inline constexpr uint8_t Always = 1;
inline constexpr uint8_t Less = 2;
inline constexpr uint8_t Lequal = 3;
inline constexpr uint8_t Equal = 4;
inline constexpr uint8_t Gequal = 5;
inline constexpr uint8_t Greater = 6;
inline constexpr uint8_t Notequal = 7;
}  // namespace alpha_test

namespace alpha_fail {
inline constexpr uint8_t Keep = 0;
inline constexpr uint8_t FrameOnly = 1;
inline constexpr uint8_t DepthOnly = 2;
inline constexpr uint8_t RgbOnly = 3;
}  // namespace alpha_fail

// The test that passes exactly where atst fails.
uint8_t complementAlphaTest(uint8_t atst);
// Whether (A - B) x C + D scales what it adds by the source alpha C.
bool blendScalesByAlpha(uint8_t a, uint8_t b, uint8_t d);

struct AlphaRange {
  uint8_t low = 0;
  uint8_t high = 0;
  bool operator==(const AlphaRange&) const = default;
};

struct AlphaPlanInputs {
  AlphaRange vertexAlpha;
  bool textureAlpha = false;  // TME and TCC
  uint8_t tfx = 0;
  AlphaRange texture;  // the texture's alpha range
  uint64_t test = 0;   // TEST
  uint64_t alpha = 0;  // ALPHA
  bool abe = false;
  bool colorWritten = true;  // some R, G or B bit reaches the frame
  bool alphaWritten = true;
  bool depthWritten = true;
};

enum class AlphaOutcome : uint8_t { Passes, Fails, PerPixel };

struct AlphaPassPlan {
  AlphaRange produced;  // the alpha the primitive writes, after the texture function
  AlphaOutcome outcome = AlphaOutcome::Passes;
  bool decidedFromRange = false;
  uint32_t passCount = 0;
  DrawPassMasks passes[2];
  bool blendWindow = false;
  bool alphaTestWindow = false;
  AlphaRange window{0, 255};
};

// The alpha range through the texture function.
AlphaRange alphaAfterTexture(const AlphaPlanInputs& inputs);
AlphaPassPlan planAlphaPasses(const AlphaPlanInputs& inputs);
