// A multisampled image made for a target that already holds a picture
// starts as a copy of it: one full-image quad sampling the colour image, so
// drawing goes on over the old picture instead of black.

#include <cstring>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

constexpr uint64_t kSeedVertexBytes = 256;
constexpr uint32_t kSeedSetLimit = 0x3FFF;
// Textured, TCC, DECAL: the colour image's texels as they are.
constexpr uint32_t kCopyFlags = 13;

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
  const float w = static_cast<float>(msaa.width);
  const float h = static_cast<float>(msaa.height);
  const auto corner = [](float x, float y, float s, float t) {
    DrawVertex vertex;
    vertex.x = x;
    vertex.y = y;
    vertex.color = 0x80808080u;
    vertex.s = s;
    vertex.t = t;
    return vertex;
  };
  const DrawVertex quad[6] = {corner(0, 0, 0, 0), corner(w, 0, 1, 0), corner(w, h, 1, 1),
                              corner(0, 0, 0, 0), corner(w, h, 1, 1), corner(0, h, 0, 1)};

  transitionImage(target.colorImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  transitionImage(msaa, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  transitionImage(depth.depthImage, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  const uint32_t sampleIndex = sampleCountIndex(msaa.samples);
  PipelineState state;
  state.sampleIndex = static_cast<uint8_t>(sampleIndex);
  const VkFramebuffer framebuffer = targetFramebuffer(target, depth);
  const VkPipeline pipeline = getPipeline(pipelineKeyOf(state));
  const VkDescriptorSet set = drawDescriptorSet(target.colorImage.view, 0, whiteTexture.view);
  if (framebuffer == VK_NULL_HANDLE || pipeline == VK_NULL_HANDLE || set == VK_NULL_HANDLE) return;

  FrameSlot& slot = currentSlot();
  const VkDeviceSize offset = slot.vertexBase + slot.vertexUsed;
  std::memcpy(static_cast<uint8_t*>(vertexBuffer.mapped) + offset, quad, sizeof(quad));
  slot.vertexUsed += kSeedVertexBytes;
  const VolkDeviceTable& vk = device.vk;
  const VkCommandBuffer commands = slot.commandBuffer;
  const VkRect2D whole{{0, 0}, {msaa.width, msaa.height}};
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = loadRenderPass[sampleIndex];
  begin.framebuffer = framebuffer;
  begin.renderArea = whole;
  vk.vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  vk.vkCmdBindVertexBuffers(commands, 0, 1, &vertexBuffer.buffer, &offset);
  vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, drawPipelineLayout, 0, 1, &set, 0, nullptr);
  const VkViewport viewport{0.0f, 0.0f, w, h, 0.0f, 1.0f};
  vk.vkCmdSetViewport(commands, 0, 1, &viewport);
  vk.vkCmdSetScissor(commands, 0, 1, &whole);
  DrawPushConstants push;
  push.positionScaleX = 1.0f / w;
  push.positionScaleY = 1.0f / h;
  push.textureScaleU = 1.0f;
  push.textureScaleV = 1.0f;
  push.flags = kCopyFlags;
  push.alphaBlendWord = kAlphaTestAlways;
  vk.vkCmdPushConstants(commands, drawPipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                        sizeof(push), &push);
  vk.vkCmdDraw(commands, 6, 1, 0, 0);
  vk.vkCmdEndRenderPass(commands);
  target.msaaNeedsSeed = 0;
  target.msaaNeedsClear = 0;
  target.msaaUnresolved = 0;
}
