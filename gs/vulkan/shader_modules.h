#pragma once
// The SPIR-V modules the renderer ships, compiled from shaders/ at build
// time, as 32-bit words. shippedShaderModules lists them in the order their
// hash ties a stored pipeline cache to them.

#include <cstdint>
#include <span>

enum class ShaderModuleId : uint32_t {
  GsDrawVert,
  GsDrawFrag,
  FullscreenVert,
  MsaaDepthCopyFrag,
  DepthGuideFrag,
  DepthGuideMsaaFrag,
  GuideMaskFrag,
  Count,
};
inline constexpr uint32_t kShaderModuleCount = static_cast<uint32_t>(ShaderModuleId::Count);

std::span<const std::span<const uint32_t>> shippedShaderModules();
std::span<const uint32_t> shaderModuleCode(ShaderModuleId id);
