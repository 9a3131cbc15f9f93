/*
 * Translates both ways between draw state and a sampler index: decodedSamplerIndex packs the state
 * of a decoded texture into the bits of sampler_bits, and samplerCreateInfoFor unpacks an index
 * into Vulkan create info. Device limits are applied while unpacking, so a mipmap or anisotropy
 * bit the device cannot honour is ignored rather than passed on to Vulkan. Neither function keeps
 * state.
 */
#include "gs/vulkan/sampler_setup.h"

#include <algorithm>
#include <bit>

std::optional<VkSamplerCreateInfo> samplerCreateInfoFor(uint32_t index, const SamplerCapabilities& capabilities) {
  const bool linear = (index & sampler_bits::Linear) != 0;
  const bool mipmapped = (index & sampler_bits::Mipmapped) != 0 && capabilities.mipmapGeneration;
  const bool anisotropic = (index & sampler_bits::Anisotropic) != 0 && capabilities.anisotropy;
  const uint32_t level = (index >> sampler_bits::LevelShift) & 3;
  // Levels 1 to 3 mean something only with linear anisotropic filtering. Index 44 (linear,
  // anisotropic, level 1) gives anisotropy 4 where the device has it, and none where it does not.
  if (level != 0 && (!anisotropic || !linear)) return std::nullopt;
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
  info.minFilter = info.magFilter;
  info.addressModeU =
      (index & sampler_bits::RepeatU) != 0 ? VK_SAMPLER_ADDRESS_MODE_REPEAT : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeV =
      (index & sampler_bits::RepeatV) != 0 ? VK_SAMPLER_ADDRESS_MODE_REPEAT : VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  if (mipmapped && linear) {
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.mipLodBias = capabilities.maxLodBias >= 0.25f ? -0.25f : 0.0f;
    info.maxLod = 1000.0f;
  } else {
    // maxLod stays 0 from the zeroed struct, which holds sampling to the base level.
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  }
  if (anisotropic && linear) {
    info.anisotropyEnable = VK_TRUE;
    // Levels 0 to 3 give 2, 4, 8 and 16; level 3 on a device limited to 8 gives 8.
    info.maxAnisotropy = std::min(static_cast<float>(2u << level), capabilities.maxAnisotropy);
  } else {
    info.maxAnisotropy = 1.0f;
  }
  info.compareOp = VK_COMPARE_OP_NEVER;
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  return info;
}

uint8_t decodedSamplerIndex(const DecodedSamplerInputs& inputs) {
  uint32_t index = (inputs.wmt == 0 ? sampler_bits::RepeatV : 0) | (inputs.wms == 0 ? sampler_bits::RepeatU : 0) |
                   (inputs.bilinear ? sampler_bits::Linear : 0) | (inputs.mipmapped ? sampler_bits::Mipmapped : 0);
  // Anisotropy only helps where a perspective footprint can stretch.
  if (inputs.anisotropySupported && inputs.anisotropy >= 2 && !inputs.texelCoordinates && inputs.bilinear) {
    // The test for at least 2 keeps this subtraction from wrapping. An anisotropy of 8 has bit
    // width 4 and so level 2; with bilinear and both repeats the index is 15 + 64 = 79.
    const uint32_t levelCode = static_cast<uint32_t>(std::bit_width(std::min(inputs.anisotropy, 16u))) - 2;
    index |= sampler_bits::Anisotropic | levelCode << sampler_bits::LevelShift;
  }
  return static_cast<uint8_t>(index);
}
