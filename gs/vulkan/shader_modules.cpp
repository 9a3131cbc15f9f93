/*
 * Embeds the SPIR-V words of the shaders as constant arrays and hands them out as spans, as a
 * whole table or one module by its id.
 */
#include "gs/vulkan/shader_modules.h"

namespace {

constexpr uint32_t kGsDrawVert[] = {
#include "shaders/gs_draw.vert.inc"
};
constexpr uint32_t kGsDrawFrag[] = {
#include "shaders/gs_draw.frag.inc"
};
constexpr uint32_t kFullscreenVert[] = {
#include "shaders/fullscreen.vert.inc"
};
constexpr uint32_t kMsaaDepthCopyFrag[] = {
#include "shaders/msaa_depth_copy.frag.inc"
};
constexpr uint32_t kDepthGuideFrag[] = {
#include "shaders/depth_guide.frag.inc"
};
constexpr uint32_t kDepthGuideMsaaFrag[] = {
#include "shaders/depth_guide_msaa.frag.inc"
};
constexpr uint32_t kGuideMaskFrag[] = {
#include "shaders/guide_mask.frag.inc"
};

// shaderModuleCode indexes this table by enum value, so the order must match ShaderModuleId. An id
// added without an entry here still compiles and leaves an empty span at the end.
constexpr std::span<const uint32_t> kModules[kShaderModuleCount] = {
    kGsDrawVert,     kGsDrawFrag,         kFullscreenVert, kMsaaDepthCopyFrag,
    kDepthGuideFrag, kDepthGuideMsaaFrag, kGuideMaskFrag,
};

}  // namespace

std::span<const std::span<const uint32_t>> shippedShaderModules() { return kModules; }

// The id must be below Count, as no bound is checked.
std::span<const uint32_t> shaderModuleCode(ShaderModuleId id) { return kModules[static_cast<uint32_t>(id)]; }
