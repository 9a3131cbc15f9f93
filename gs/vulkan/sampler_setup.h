#pragma once
// The 128 samplers a draw pass chooses from by samplerIndex: bit 0 V
// repeats, 1 U repeats, 2 linear, 3 anisotropic, 4 mipmapped, bits 5-6 the
// anisotropy level 2, 4, 8 or 16.

#include <volk.h>

#include <cstdint>
#include <optional>

inline constexpr uint32_t kSamplerCount = 128;

namespace sampler_bits {
inline constexpr uint8_t RepeatV = 1u << 0;
inline constexpr uint8_t RepeatU = 1u << 1;
inline constexpr uint8_t Linear = 1u << 2;
inline constexpr uint8_t Anisotropic = 1u << 3;
inline constexpr uint8_t Mipmapped = 1u << 4;
inline constexpr uint8_t LevelShift = 5;
}  // namespace sampler_bits

struct SamplerCapabilities {
  bool mipmapGeneration = false;
  bool anisotropy = false;
  float maxLodBias = 0.0f;
  float maxAnisotropy = 1.0f;
};

// None for an index whose level bits ask for anisotropy it cannot have.
std::optional<VkSamplerCreateInfo> samplerCreateInfoFor(uint32_t index, const SamplerCapabilities& capabilities);

// The sampler a texture decoded from GS memory is drawn with.
struct DecodedSamplerInputs {
  uint8_t wms = 0;
  uint8_t wmt = 0;
  bool bilinear = false;
  bool texelCoordinates = false;  // FST
  bool mipmapped = false;
  bool anisotropySupported = false;
  uint32_t anisotropy = 1;  // 1, 2, 4, 8 or 16
};
uint8_t decodedSamplerIndex(const DecodedSamplerInputs& inputs);
