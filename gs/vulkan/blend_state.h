#pragma once
// The GS blend ((A - B) x C >> 7) + D, alpha test and frame mask of one draw
// pass, split into what the pipeline's fixed-function blending can do and
// what the fragment shader must compute, reading a copy of its own target
// when nothing else will do.

#include <cstdint>

#include "gs/vulkan/pipeline_key.h"

// The fragment shader's share, selected by its mode 0..7.
inline constexpr uint8_t kShaderBlendMode = 7;

struct BlendSetup {
  uint32_t colorWriteMask = 0;
  uint8_t blendEnable = 0;
  uint8_t sourceFactor = VK_BLEND_FACTOR_ONE;
  uint8_t destinationFactor = VK_BLEND_FACTOR_ZERO;
  uint8_t blendOp = VK_BLEND_OP_ADD;

  bool operator==(const BlendSetup&) const = default;
};

struct ShaderBlendSetup {
  uint8_t mode = 0;
  uint8_t needsDestinationCopy = 0;
  uint32_t frameMask = 0;  // bit set = keep the destination bit
  uint8_t a = 0;           // 0 source, 1 destination, 2 zero
  uint8_t b = 0;
  uint8_t c = 0;  // 0 source alpha, 1 destination alpha, 2 FIX
  uint8_t d = 0;
  uint8_t fixedFactorValid = 0;
  float fixedFactor = 1.0f;

  bool operator==(const ShaderBlendSetup&) const = default;
};

struct BlendInputs {
  uint64_t alpha = 0;  // the ALPHA register
  bool abe = false;
  bool pabe = false;
  uint8_t framePsm = 0;
  uint32_t fbmsk = 0;
  bool colorWritesOff = false;
  bool alphaWritesOff = false;
  bool sourceAlphaMayExceed128 = false;
};

struct BlendState {
  BlendSetup fixedFunction;
  ShaderBlendSetup shader;
};

BlendState mapBlendState(const BlendInputs& inputs);
