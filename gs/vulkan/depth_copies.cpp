// Depth buffers start at 0 (the farthest depth) on first use, and a game
// that draws one depth buffer as a textured sprite into another gets a copy
// of that region on the GPU: a blit without MSAA, a full-screen draw that
// writes depth with it.

#include <algorithm>
#include <cmath>

#include "gs/gs_local_memory.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

// Compared with descriptorPoolUses[1] of a frame slot, which counts the sets allocated here.
constexpr uint32_t kDepthSampleSetLimit = 256;
constexpr uint32_t kFrameHeight = 512;

bool isDepthFormat(uint32_t psm) {
  return psm == gs_psm::Z32 || psm == gs_psm::Z24 || psm == gs_psm::Z16 || psm == gs_psm::Z16S;
}

// [v0, v1) scaled into an image axis: the origin inside the image, the far edge beyond it.
void scaledSpan(float v0, float v1, uint32_t scale, uint32_t size, uint32_t& from, uint32_t& to) {
  // Taking the minimum and maximum lets mirrored sprites through with their ends in either order.
  // The span 10.5 to 0 at scale 2 becomes 0 to 21 in a large enough image.
  const float low = std::min(v0, v1) * static_cast<float>(scale);
  const float high = std::max(v0, v1) * static_cast<float>(scale);
  const float last = static_cast<float>(std::max(size, 1u) - 1);
  // Clamping comes before the cast because converting a negative float to an unsigned integer is
  // undefined. Rounding down here and up below covers each pixel that the span touches.
  from = static_cast<uint32_t>(std::clamp(std::floor(low), 0.0f, last));
  // The span keeps at least one pixel: 100.2 to 100.2 at scale 1 gives 100 to 101. As the origin
  // is at most size - 1, the lower bound stays within a non-empty image.
  to = static_cast<uint32_t>(std::clamp(std::ceil(high), static_cast<float>(from + 1), static_cast<float>(size)));
}

ImageRect scaledRect(float x0, float y0, float x1, float y1, uint32_t scaleX, uint32_t scaleY,
                     const VulkanImage& image) {
  ImageRect rect;
  scaledSpan(x0, x1, scaleX, image.width, rect.x0, rect.x1);
  scaledSpan(y0, y1, scaleY, image.height, rect.y0, rect.y1);
  return rect;
}

// Source pixels per destination pixel along one axis.
float depthCopyScale(uint32_t from0, uint32_t from1, uint32_t to0, uint32_t to1) {
  // Copying 256 source pixels onto 128 gives 2.0. The divisor is kept at 1 or more so that an
  // empty destination span cannot divide by zero.
  return static_cast<float>(from1 - from0) / static_cast<float>(std::max(to1 - to0, 1u));
}

VkOffset3D corner(uint32_t x, uint32_t y) { return {static_cast<int32_t>(x), static_cast<int32_t>(y), 0}; }

}  // namespace

// Does its work once per target, and a target already drawn or copied into keeps its contents. On
// an early return the flag stays 0, so a later call tries again. The commands recorded here need
// to be outside a render pass.
void GSVulkanBackend::Impl::clearDepthTarget(DepthTarget& depth) {
  if (depth.initialized != 0 || !beginFrameCommands()) return;
  VulkanImage& image = depth.depthImage;
  const VkCommandBuffer commands = currentSlot().commandBuffer;
  if (image.samples > 1) {
    const uint32_t sampleIndex = sampleCountIndex(image.samples);
    const VkFramebuffer framebuffer = depthTargetFramebuffer(depth);
    if (framebuffer == VK_NULL_HANDLE) return;
    const VkRect2D whole{{0, 0}, {image.width, image.height}};
    // Value-initialised, so the depth is 0.0, the same value that the other two clear paths write.
    const VkClearValue clear{};
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.framebuffer = framebuffer;
    begin.renderArea = whole;
    // The framebuffer was created for the load render pass. It can serve this one as long as the
    // two are compatible, which in Vulkan does not depend on load operations or image layouts.
    if (depthClearRenderPass[sampleIndex] != VK_NULL_HANDLE) {
      begin.renderPass = depthClearRenderPass[sampleIndex];
      begin.clearValueCount = 1;
      begin.pClearValues = &clear;
      device.vk.vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
      device.vk.vkCmdEndRenderPass(commands);
      // The render pass changes the layout itself, without transitionImage, so the tracked layout
      // is set by hand. It has to agree with the final layout of the render pass, or the next
      // barrier would start from the wrong one.
      image.layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    } else {
      // The fallback loads the old contents and then clears them. vkCmdClearAttachments is valid
      // only inside a render pass, so one is opened just for it.
      transitionImage(image, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
      begin.renderPass = depthLoadRenderPass[sampleIndex];
      device.vk.vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
      VkClearAttachment attachment{};
      attachment.aspectMask = VK_IMAGE_ASPECT_DEPTH_BIT;
      const VkClearRect rect{whole, 0, 1};
      device.vk.vkCmdClearAttachments(commands, 1, &attachment, 1, &rect);
      device.vk.vkCmdEndRenderPass(commands);
    }
  } else {
    // vkCmdClearDepthStencilImage accepts the image only in a transfer destination or general
    // layout.
    transitionImage(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
    const VkClearDepthStencilValue zero{0.0f, 0};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    device.vk.vkCmdClearDepthStencilImage(commands, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                                          &range);
  }
  depth.initialized = 1;
}

// Created on first use and kept in the target, then shared by the clear and the copy.
// Single-sample images get VK_NULL_HANDLE, as they are cleared and blitted without a framebuffer.
// A failed creation is not remembered, so the next call tries again.
VkFramebuffer GSVulkanBackend::Impl::depthTargetFramebuffer(DepthTarget& depth) {
  if (depth.depthCopyFramebuffer != VK_NULL_HANDLE) return depth.depthCopyFramebuffer;
  const VulkanImage& image = depth.depthImage;
  const VkRenderPass renderPass = depthLoadRenderPass[sampleCountIndex(image.samples)];
  if (image.samples < 2 || renderPass == VK_NULL_HANDLE || image.view == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  depth.depthCopyFramebuffer = createFramebuffer(renderPass, {&image.view, 1}, image.width, image.height);
  return depth.depthCopyFramebuffer;
}

// Each frame slot keeps one set per view, so repeated copies from the same source in a slot use up
// only one allocation. A null result means that the limit is reached, a needed object is missing
// or the allocation failed.
VkDescriptorSet GSVulkanBackend::Impl::depthSampleDescriptorSet(VkImageView view) {
  FrameSlot& slot = currentSlot();
  if (const auto found = slot.depthSampleSets.find(view); found != slot.depthSampleSets.end()) return found->second;
  if (slot.descriptorPoolUses[1] >= kDepthSampleSetLimit || slot.descriptorPool == VK_NULL_HANDLE ||
      depthSampleSetLayout == VK_NULL_HANDLE) {
    return VK_NULL_HANDLE;
  }
  const VkDescriptorSet set = allocateDescriptorSet(slot.descriptorPool, depthSampleSetLayout);
  if (set == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  // A sampled-image descriptor takes no sampler, hence the null handle. The layout named here must
  // be the one the image has when the draw reads it; copyDepthMsaa transitions the source to it.
  const VkDescriptorImageInfo image{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  write.pImageInfo = &image;
  device.vk.vkUpdateDescriptorSets(device.device, 1, &write, 0, nullptr);
  ++slot.descriptorPoolUses[1];
  slot.depthSampleSets.emplace(view, set);
  return set;
}

void GSVulkanBackend::Impl::copyDepthMsaa(DepthTarget& source, DepthTarget& destination, const ImageRect& from,
                                          const ImageRect& to) {
  const uint32_t sampleIndex = sampleCountIndex(destination.depthImage.samples);
  if (settings.msaaSamples < 2 || sampleIndex == 0 || depthLoadRenderPass[sampleIndex] == VK_NULL_HANDLE ||
      msaaDepthCopyPipeline[sampleIndex] == VK_NULL_HANDLE) {
    return;
  }
  // The copy writes only inside the scissor, so the rest of the destination needs defined depth
  // first.
  clearDepthTarget(destination);
  // Submits early while a set may still be needed: at 255 uses the test is already true.
  // Descriptor set and command buffer are fetched after this point because both belong to the
  // current slot, which a submission may change.
  if (currentSlot().descriptorPoolUses[1] + 1 >= kDepthSampleSetLimit) {
    submitFrame(false);
    if (!beginFrameCommands()) return;
  }
  const VkFramebuffer framebuffer = depthTargetFramebuffer(destination);
  const VkDescriptorSet set = depthSampleDescriptorSet(source.depthImage.view);
  if (framebuffer == VK_NULL_HANDLE || set == VK_NULL_HANDLE) return;
  VulkanImage& target = destination.depthImage;
  // Both barriers are recorded before the render pass begins; the source goes to the layout in its
  // descriptor, the target to the one for depth writes.
  transitionImage(source.depthImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  transitionImage(target, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  const VolkDeviceTable& vk = device.vk;
  const VkCommandBuffer commands = currentSlot().commandBuffer;
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  // This pass loads the existing depth, which preserves everything outside the copied rectangle.
  begin.renderPass = depthLoadRenderPass[sampleIndex];
  begin.framebuffer = framebuffer;
  begin.renderArea = {{0, 0}, {target.width, target.height}};
  vk.vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, msaaDepthCopyPipeline[sampleIndex]);
  vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, depthSampleLayout, 0, 1, &set, 0, nullptr);
  const VkViewport viewport{0.0f, 0.0f, static_cast<float>(target.width), static_cast<float>(target.height), 0.0f,
                            1.0f};
  vk.vkCmdSetViewport(commands, 0, 1, &viewport);
  // The viewport spans the whole target, so the scissor alone limits the draw to the destination
  // rectangle.
  const VkRect2D scissor{{static_cast<int32_t>(to.x0), static_cast<int32_t>(to.y0)}, {to.x1 - to.x0, to.y1 - to.y0}};
  vk.vkCmdSetScissor(commands, 0, 1, &scissor);
  // Source origin, scale, last source pixel and destination origin, enough to map a destination
  // pixel p to from + (p - to) x scale. With a source from 0 to 640 and a destination from 320 to
  // 640, the scale is 2 and pixel 400 maps to 160. The order has to match the push constant block
  // of the pipeline's fragment shader.
  const float push[8] = {static_cast<float>(from.x0),
                         static_cast<float>(from.y0),
                         depthCopyScale(from.x0, from.x1, to.x0, to.x1),
                         depthCopyScale(from.y0, from.y1, to.y0, to.y1),
                         static_cast<float>(source.depthImage.width == 0 ? 0 : source.depthImage.width - 1),
                         static_cast<float>(source.depthImage.height == 0 ? 0 : source.depthImage.height - 1),
                         static_cast<float>(to.x0),
                         static_cast<float>(to.y0)};
  vk.vkCmdPushConstants(commands, depthSampleLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), push);
  // Three vertices without a vertex buffer make one triangle over the whole viewport.
  vk.vkCmdDraw(commands, 3, 1, 0, 0);
  vk.vkCmdEndRenderPass(commands);
  destination.initialized = 1;
}

void GSVulkanBackend::Impl::translateDepthCopy(const GSPrimitive& primitive, const DrawVertex* corners,
                                               uint32_t frameWidth) {
  // Batched draws are flushed first so that they come before the copy in command order. This
  // happens even if the checks below then reject the copy.
  flushBatch();
  const GSDrawState& state = primitive.drawState;
  DepthTarget* destination = getDepthTarget(state.context.frame.fbp & 0x1FF, frameWidth, kFrameHeight);
  const GSTex0& tex0 = state.context.tex0;
  const bool multisampled = settings.msaaSamples > 1;
  // Only textured sprites that read a depth format from a page-aligned address are copied. The low
  // five bits of tbp0 count blocks within a page, and a target is looked up by page alone.
  if (destination == nullptr || !(multisampled || device.depthBlitSupported != 0) || state.prim.type != 6 ||
      state.prim.tme == 0 || !isDepthFormat(tex0.psm) || (tex0.tbp0 & 0x1F) != 0) {
    return;
  }
  // tbp0 counts blocks, 32 to a page, while fbp counts pages: 0x1400 becomes page 0xA0. Without an
  // existing depth target there is nothing on the GPU to copy, and a buffer is not copied onto
  // itself.
  const auto found = depthTargets.find((tex0.tbp0 >> 5) & 0x1FF);
  if (found == depthTargets.end() || &found->second == destination || !beginFrameCommands()) return;
  DepthTarget& source = found->second;
  // A source not used before is cleared, so the copy reads depth 0 instead of undefined memory.
  clearDepthTarget(source);
  // The sprite's first and third corners are its top-left and bottom-right.
  const DrawVertex& topLeft = corners[0];
  const DrawVertex& bottomRight = corners[2];
  // With fst set, the coordinates are already in texels; otherwise they are fractions of the
  // texture, so 0.5 of a width of 512 becomes 256.
  const float textureWidth = state.prim.fst != 0 ? 1.0f : static_cast<float>(state.texWidth);
  const float textureHeight = state.prim.fst != 0 ? 1.0f : static_cast<float>(state.texHeight);
  const ImageRect from = scaledRect(topLeft.s * textureWidth, topLeft.t * textureHeight, bottomRight.s * textureWidth,
                                    bottomRight.t * textureHeight, settings.scaleX, settings.scaleY, source.depthImage);
  const ImageRect to = scaledRect(topLeft.x, topLeft.y, bottomRight.x, bottomRight.y, settings.scaleX,
                                  settings.scaleY, destination->depthImage);
  // The guide of the buffer's owner shows the depth from before the copy.
  renderOwnerGuide(*destination, kNoGuideOwner, true);
  // vkCmdBlitImage does not accept multisampled images, so these go through the draw.
  if (multisampled) {
    copyDepthMsaa(source, *destination, from, to);
    return;
  }
  // The blit fills only the destination rectangle; the clear defines the remainder on first use.
  clearDepthTarget(*destination);
  transitionImage(source.depthImage, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  transitionImage(destination->depthImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  VkImageBlit region{};
  region.srcSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
  region.srcOffsets[0] = corner(from.x0, from.y0);
  // For a 2D image the depth range of a blit must run from 0 to 1, so the far corners are written
  // out with z = 1 instead of using corner().
  region.srcOffsets[1] = {static_cast<int32_t>(from.x1), static_cast<int32_t>(from.y1), 1};
  region.dstSubresource = region.srcSubresource;
  region.dstOffsets[0] = corner(to.x0, to.y0);
  region.dstOffsets[1] = {static_cast<int32_t>(to.x1), static_cast<int32_t>(to.y1), 1};
  // Vulkan allows only nearest filtering when blitting depth, even if the rectangles differ in
  // size.
  device.vk.vkCmdBlitImage(currentSlot().commandBuffer, source.depthImage.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           destination->depthImage.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region,
                           VK_FILTER_NEAREST);
  destination->initialized = 1;
}
