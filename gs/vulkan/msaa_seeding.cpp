// A multisampled image made for a target that already holds a picture
// starts as a copy of it: one full-image quad sampling the colour image, so
// drawing goes on over the old picture instead of black.

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

constexpr uint64_t kSeedVertexBytes = 256;
constexpr uint32_t kSeedSetLimit = 0x3FFF;

}  // namespace

void GSVulkanBackend::Impl::seedMsaaFromColour(RenderTarget& target, DepthTarget& depth) {
  if (settings.msaaSamples <= 1 || target.msaaNeedsSeed == 0 || target.msaaImage.image == VK_NULL_HANDLE ||
      target.colorImage.image == VK_NULL_HANDLE || !beginFrameCommands()) {
    return;
  }
  if (currentSlot().vertexUsed + kSeedVertexBytes > kVertexRingBytes ||
      currentSlot().descriptorPoolUses[0] + 4 > kSeedSetLimit) {
    submitFrame(false);
    if (!beginFrameCommands()) return;
  }
  VulkanImage& msaa = target.msaaImage;
  transitionImage(target.colorImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  transitionImage(msaa, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  transitionImage(depth.depthImage, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  const uint32_t sampleIndex = sampleCountIndex(msaa.samples);
  PipelineState state;
  state.sampleIndex = static_cast<uint8_t>(sampleIndex);
  TexturedQuad quad;
  quad.renderPass = loadRenderPass[sampleIndex];
  quad.framebuffer = targetFramebuffer(target, depth);
  quad.width = msaa.width;
  quad.height = msaa.height;
  quad.pipeline = getPipeline(pipelineKeyOf(state));
  quad.set = drawDescriptorSet(target.colorImage.view, 0, whiteTexture.view);
  if (quad.framebuffer == VK_NULL_HANDLE || quad.pipeline == VK_NULL_HANDLE || quad.set == VK_NULL_HANDLE) return;
  quad.right = static_cast<float>(msaa.width);
  quad.bottom = static_cast<float>(msaa.height);
  quad.push.alphaBlendWord = kAlphaTestAlways;
  drawTexturedQuad(quad);
  target.msaaNeedsSeed = 0;
  target.msaaNeedsClear = 0;
  target.msaaUnresolved = 0;
}
