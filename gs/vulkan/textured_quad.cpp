// One textured quad drawn in a render pass of its own, outside any batch:
// the picture copied into a fresh MSAA image, and circuit 1 merged over the
// display.

#include <cstring>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

// The ring space one quad takes, keeping later offsets aligned.
constexpr VkDeviceSize kQuadVertexBytes = 256;

DrawVertex cornerVertex(float x, float y, float s, float t) {
  DrawVertex vertex;
  vertex.x = x;
  vertex.y = y;
  vertex.color = 0x80808080u;
  vertex.s = s;
  vertex.t = t;
  return vertex;
}

}  // namespace

void GSVulkanBackend::Impl::drawTexturedQuad(const TexturedQuad& quad) {
  const float right = quad.right;
  const float bottom = quad.bottom;
  // Two triangles share the diagonal from (0, 0) to (right, bottom), so six vertices are drawn
  // without an index buffer.
  const DrawVertex corners[6] = {cornerVertex(0, 0, quad.s0, quad.t0),         cornerVertex(right, 0, quad.s1, quad.t0),
                                 cornerVertex(right, bottom, quad.s1, quad.t1), cornerVertex(0, 0, quad.s0, quad.t0),
                                 cornerVertex(right, bottom, quad.s1, quad.t1), cornerVertex(0, bottom, quad.s0, quad.t1)};
  static_assert(sizeof(corners) <= kQuadVertexBytes);
  FrameSlot& slot = currentSlot();
  // The frame slots share one mapped buffer; vertexBase is where this slot's part begins and
  // vertexUsed how far it is filled.
  const VkDeviceSize offset = slot.vertexBase + slot.vertexUsed;
  std::memcpy(static_cast<uint8_t*>(vertexBuffer.mapped) + offset, corners, sizeof(corners));
  // The full 256 bytes are taken even though the corners need fewer, so the next offset keeps its
  // alignment.
  slot.vertexUsed += kQuadVertexBytes;

  const VolkDeviceTable& vk = device.vk;
  const VkCommandBuffer commands = slot.commandBuffer;
  const VkRect2D area{{0, 0}, {quad.width, quad.height}};
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = quad.renderPass;
  begin.framebuffer = quad.framebuffer;
  begin.renderArea = area;
  vk.vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  // The ring offset goes into the binding, so the draw itself starts at vertex 0. These binds are
  // not entered in bound, which therefore does not describe the command buffer after a quad.
  vk.vkCmdBindVertexBuffers(commands, 0, 1, &vertexBuffer.buffer, &offset);
  vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, quad.pipeline);
  vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, drawPipelineLayout, 0, 1, &quad.set, 0,
                             nullptr);
  const VkViewport viewport{0.0f, 0.0f, static_cast<float>(quad.width), static_cast<float>(quad.height), 0.0f, 1.0f};
  vk.vkCmdSetViewport(commands, 0, 1, &viewport);
  vk.vkCmdSetScissor(commands, 0, 1, &area);
  DrawPushConstants push = quad.push;
  // Corners are given in pixels and scaled by the pass size: in a pass 640 wide, x = 640 becomes
  // 1.0.
  push.positionScaleX = 1.0f / static_cast<float>(quad.width);
  push.positionScaleY = 1.0f / static_cast<float>(quad.height);
  // s and t already run from 0 to 1 over the texture, so they need no scaling.
  push.textureScaleU = 1.0f;
  push.textureScaleV = 1.0f;
  // Replaces any flags the caller put into quad.push; the blend values set there are kept.
  push.flags = kQuadCopyFlags;
  vk.vkCmdPushConstants(commands, drawPipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                        sizeof(push), &push);
  vk.vkCmdDraw(commands, 6, 1, 0, 0);
  vk.vkCmdEndRenderPass(commands);
}
