// The guide images that travel with each exported frame for frame
// interpolation: per render target, depth rendered from the target's depth
// buffer by one full-screen triangle, and the coverage of draws that pass
// their alpha test replayed from the batch with a shader that keeps only the
// alpha test. A failure anywhere skips the guide work: the frame then carries
// a cleared guide or the last one made.

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// Transfer destination is for clearGuideIfNeeded, which clears outside a render pass, and colour
// attachment is for the guide passes. Transfer source lets the finished guide be copied out.
constexpr VkImageUsageFlags kGuideUsage =
    VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
constexpr uint32_t kDepthSampleSetsBeforeSubmit = 255;
constexpr float kGuideMaxWidth = 960.0f;
constexpr float kGuideMaxHeight = 540.0f;

// Passes no clear values: clearing is the job of clearGuideIfNeeded. Callers must have created the
// framebuffer, moved the guide to the colour attachment layout and recorded any clear beforehand,
// since clears of this kind and ordinary layout changes do not belong inside the pass.
void beginGuidePass(Impl& impl, RenderTarget& target) {
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = impl.guideRenderPass;
  begin.framebuffer = target.guideFramebuffer;
  begin.renderArea = {{0, 0}, {target.guideImage.width, target.guideImage.height}};
  impl.device.vk.vkCmdBeginRenderPass(impl.currentSlot().commandBuffer, &begin, VK_SUBPASS_CONTENTS_INLINE);
}

VkViewport wholeViewport(float width, float height) { return {0.0f, 0.0f, width, height, 0.0f, 1.0f}; }

// The draw's scissor in GS pixels inside the viewport.
VkRect2D guideScissor(const DrawRecord& record, uint32_t width, uint32_t height) {
  // The far edges are summed in 64 bits so that a large offset plus extent cannot overflow, and
  // are clamped from x0 and y0 upwards so that an extent cannot go negative. With a width of 640,
  // a scissor at 600 of width 100 becomes 600 to 640, extent 40; one at 700 of width 50 becomes
  // 640 to 640, extent 0, which replayGuideRun skips.
  const int64_t x0 = std::clamp<int64_t>(record.scissorX, 0, width);
  const int64_t y0 = std::clamp<int64_t>(record.scissorY, 0, height);
  const int64_t x1 = std::clamp<int64_t>(int64_t{record.scissorX} + record.scissorWidth, x0, width);
  const int64_t y1 = std::clamp<int64_t>(int64_t{record.scissorY} + record.scissorHeight, y0, height);
  return {{static_cast<int32_t>(x0), static_cast<int32_t>(y0)},
          {static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)}};
}

}  // namespace

// Fits a picture into the guide limits with its proportions kept, and never enlarges it. A picture
// of 1280x448 gives the factors 540/448 = 1.205 and 960/1280 = 0.75; the smaller one wins and the
// guide is 960x336. Disabled guides or a zero side give the default size.
GuideSize guideSizeFor(bool guidesEnabled, uint32_t width, uint32_t height) {
  if (!guidesEnabled || width == 0 || height == 0) return {};
  if (width <= kGuideMaxWidth && height <= kGuideMaxHeight) return {width, height};
  const float scale =
      std::min(kGuideMaxHeight / static_cast<float>(height), kGuideMaxWidth / static_cast<float>(width));
  const auto scaled = [scale](uint32_t size) {
    // Rounding can reach zero for a very flat picture, so each side is kept at 1 or more: 4000x1
    // scales by 0.24, and the height 0.24 rounds to 0 and becomes 1.
    return std::max(static_cast<uint32_t>(std::lround(static_cast<float>(size) * scale)), 1u);
  };
  return {scaled(width), scaled(height)};
}

// Guide records keep keys and not pointers, so a target that has since been removed is simply
// found as null. A negative key names no target and is turned away before the cast. The pointer
// returned refers to the map's own entry and must not outlive it.
RenderTarget* GSVulkanBackend::Impl::findTargetByKey(int64_t key) {
  if (key < 0) return nullptr;
  const auto found = renderTargets.find(static_cast<RenderTargetKey>(key));
  return found != renderTargets.end() ? &found->second : nullptr;
}

// Makes sure the target has a guide image and framebuffer of its allocated size, reusing them when
// the size still matches. Call it before the guide is transitioned or its pass begins, because it
// may replace both handles. False means no guide can be drawn now.
bool GSVulkanBackend::Impl::ensureGuideImage(RenderTarget& target) {
  if (guidesEnabled == 0 || !ensureGuidePipelines()) return false;
  const uint32_t width = std::max(target.allocatedWidth, kMinimumGuideSize);
  const uint32_t height = std::max(target.allocatedHeight, kMinimumGuideSize);
  VulkanImage& image = target.guideImage;
  if (image.image != VK_NULL_HANDLE && target.guideFramebuffer != VK_NULL_HANDLE && image.width == width &&
      image.height == height) {
    return true;
  }
  // Commands already recorded may still refer to the old image, so it is handed to the current
  // slot for later destruction and not destroyed here.
  retireGuide(target);
  if (!createImage(width, height, VK_FORMAT_R8G8B8A8_UNORM, kGuideUsage, VK_IMAGE_ASPECT_COLOR_BIT, image, 1, 1)) {
    return false;
  }
  target.guideFramebuffer = createFramebuffer(guideRenderPass, {&image.view, 1}, image.width, image.height);
  if (target.guideFramebuffer == VK_NULL_HANDLE) {
    // Destroyed at once, unlike a retired guide, because no command has used this new image yet.
    destroyImage(image);
    return false;
  }
  // A new image has undefined contents, so the first pass that uses it must clear it.
  target.guideNeedsClear = 1;
  return true;
}

// Queues the handles on the current slot and then empties the target's own fields, so that they
// are neither used nor queued a second time.
void GSVulkanBackend::Impl::retireGuide(RenderTarget& target) {
  if (target.guideFramebuffer != VK_NULL_HANDLE) currentSlot().framebuffersToDestroy.push_back(target.guideFramebuffer);
  if (target.guideImage.image != VK_NULL_HANDLE) currentSlot().imagesToDestroy.push_back(target.guideImage);
  target.guideFramebuffer = VK_NULL_HANDLE;
  target.guideImage = VulkanImage{};
}

// Records the clear that was asked for by a new image or a Reset role. It runs at most once per
// request, so later mask and depth passes add to what the guide already holds. Must be called
// outside a render pass.
void GSVulkanBackend::Impl::clearGuideIfNeeded(RenderTarget& target) {
  if (target.guideNeedsClear == 0 || target.guideImage.image == VK_NULL_HANDLE) return;
  VulkanImage& image = target.guideImage;
  transitionImage(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  const VkClearColorValue nothing{{0.0f, 0.0f, 0.0f, 1.0f}};
  const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  device.vk.vkCmdClearColorImage(currentSlot().commandBuffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                 &nothing, 1, &range);
  target.guideNeedsClear = 0;
}

// Draws the target's pending depth into its guide. The cheap flag tests come first, so no command
// buffer is begun and no image created when there is nothing to draw. Every false return leaves
// guideDepthPending set, so a later call can try again.
bool GSVulkanBackend::Impl::renderDepthGuide(RenderTarget& target, DepthTarget& depth) {
  if (guidesEnabled == 0 || target.guideDepthPending == 0 || device.depthSampleable == 0 ||
      depth.initialized == 0 || depth.sampleable == 0 || depth.depthImage.image == VK_NULL_HANDLE ||
      !beginFrameCommands() || !ensureGuideImage(target)) {
    return false;
  }
  // A multisampled depth image has to be read by a different shader from a single-sampled one,
  // hence two pipelines.
  const VkPipeline pipeline = depth.depthImage.samples > 1 ? depthGuideMsaaPipeline : depthGuidePipeline;
  if (pipeline == VK_NULL_HANDLE || depthSampleLayout == VK_NULL_HANDLE) return false;
  // At 254 uses another set is still taken from this slot; at 255 the frame is submitted first and
  // a new one begun. This has to precede the set's allocation and the fetch of the command buffer,
  // since both belong to the current slot.
  if (currentSlot().descriptorPoolUses[1] >= kDepthSampleSetsBeforeSubmit) {
    submitFrame(false);
    if (!beginFrameCommands()) return false;
  }
  const VkDescriptorSet set = depthSampleDescriptorSet(depth.depthImage.view);
  if (set == VK_NULL_HANDLE) return false;
  clearGuideIfNeeded(target);
  VulkanImage& source = depth.depthImage;
  transitionImage(source, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  transitionImage(target.guideImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  const VolkDeviceTable& vk = device.vk;
  const VkCommandBuffer commands = currentSlot().commandBuffer;
  beginGuidePass(*this, target);
  vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, depthSampleLayout, 0, 1, &set, 0, nullptr);
  const VulkanImage& guide = target.guideImage;
  const VkViewport viewport = wholeViewport(static_cast<float>(guide.width), static_cast<float>(guide.height));
  const VkRect2D scissor{{0, 0}, {guide.width, guide.height}};
  vk.vkCmdSetViewport(commands, 0, 1, &viewport);
  vk.vkCmdSetScissor(commands, 0, 1, &scissor);
  // Guide pixels are GS pixels; the depth image is upscaled.
  const float push[8] = {0.0f,
                         0.0f,
                         static_cast<float>(source.width) / static_cast<float>(std::max(depth.width, 1u)),
                         static_cast<float>(source.height) / static_cast<float>(std::max(depth.height, 1u)),
                         static_cast<float>(source.width - 1),
                         static_cast<float>(source.height - 1),
                         0.0f,
                         0.0f};
  // The push data holds the texels per guide pixel and the highest texel index on each axis. A
  // 640x448 buffer stored in a 1280x896 image gives 2, 2, 1279 and 895.
  vk.vkCmdPushConstants(commands, depthSampleLayout, VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push), push);
  vk.vkCmdDraw(commands, 3, 1, 0, 0);
  vk.vkCmdEndRenderPass(commands);
  // Cleared only once the pass is recorded, so the same depth is not drawn again until another
  // Owner draw marks it pending.
  target.guideDepthPending = 0;
  target.guideValid = 1;
  // Relaxed order is enough for a plain count that publishes no other data.
  guidePassesDrawn.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// Draws depth still pending when the target is about to be exported. The page test keeps the array
// index in range.
void GSVulkanBackend::Impl::renderGuideForExport(RenderTarget& target) {
  if (guidesEnabled == 0 || target.guideDepthPending == 0 || target.guideDepthPage >= kGSPageCount) return;
  DepthTarget* depth = depthTargetByPage[target.guideDepthPage];
  // Another target may have taken over the depth buffer at this page since the guide was marked
  // pending. Its contents are then no longer this target's, so the guide is left as it is.
  if (depth != nullptr && depth->guideOwnerKey == renderTargetKeyOf(target.page, target.fbw, target.psm)) {
    renderDepthGuide(target, *depth);
  }
}

// Draws the present owner's pending guide while the depth buffer still holds that owner's
// contents. It must run before trackGuideRoles stores a new owner key. An unchanged owner needs
// nothing unless force is set, which draws the guide whatever newOwnerKey is.
void GSVulkanBackend::Impl::renderOwnerGuide(DepthTarget& depth, int64_t newOwnerKey, bool force) {
  if (guidesEnabled == 0 || depth.guideOwnerKey == kNoGuideOwner || (!force && newOwnerKey == depth.guideOwnerKey)) {
    return;
  }
  RenderTarget* owner = findTargetByKey(depth.guideOwnerKey);
  if (owner != nullptr && owner->guideDepthPending != 0) renderDepthGuide(*owner, depth);
}

// Applies one draw's guide role to its target. The roles are tested in the order Reset, Owner,
// MaskEntry, and only the first that matches takes effect.
void GSVulkanBackend::Impl::trackGuideRoles(uint32_t recordIndex, const GuideMaskRecord& mask) {
  const DrawRecord& record = batch.records[recordIndex];
  RenderTarget* target = findTargetByKey(mask.targetKey);
  if (guidesEnabled == 0 || target == nullptr) return;
  const uint8_t role = record.depthGuideRole;
  if ((role & guide_role::Reset) != 0) {
    target->hadDepthDraws = 0;
    target->guideNeedsClear = 1;
    target->guideDepthPending = 0;
    target->guideValid = 0;
    // Masks are replayed later than they are queued, so entries from before the reset would
    // otherwise be drawn on top of the freshly cleared guide.
    std::erase_if(guideMasks, [&](const GuideMaskRecord& queued) { return queued.targetKey == mask.targetKey; });
  } else if ((role & guide_role::Owner) != 0) {
    target->hadDepthDraws = 1;
    // The mask wraps the page into the 512 entries of the table: page 513 becomes 1.
    DepthTarget* depth = depthTargetByPage[record.depthPage & 0x1FF];
    if (record.pipeline.depthTest != 0 && depth != nullptr) {
      // These three fields belong together: the target remembers the page, the depth buffer
      // remembers the target, and renderGuideForExport draws only while both still agree.
      target->guideDepthPending = 1;
      target->guideDepthPage = record.depthPage & 0x1FF;
      depth->guideOwnerKey = mask.targetKey;
    }
  } else if ((role & guide_role::MaskEntry) != 0 && target->hadDepthDraws != 0) {
    // Reached only when the target has had an Owner draw since its last reset. The stored index
    // points into batch.records, so the masks must be replayed before that batch is emptied.
    GuideMaskRecord entry = mask;
    entry.recordIndex = recordIndex;
    guideMasks.push_back(entry);
  }
}

void GSVulkanBackend::Impl::replayGuideMasks() {
  if (guidesEnabled == 0 || guideMasks.empty() || !ensureGuidePipelines() || guideMaskPipeline == VK_NULL_HANDLE) {
    // Dropped even when nothing can be replayed, because the indices would otherwise point at
    // records of a later batch.
    guideMasks.clear();
    return;
  }
  // The replay draws from the batch's own vertices, so they must be in the vertex buffer before
  // replayGuideRun binds it.
  uploadBatchVertices();
  for (size_t first = 0; first < guideMasks.size();) {
    // Neighbouring masks of one target share a render pass, and the draw order is kept. Targets A,
    // A, B, A give three runs: entries 0 to 1, entry 2 and entry 3.
    size_t end = first + 1;
    while (end < guideMasks.size() && guideMasks[end].targetKey == guideMasks[first].targetKey) ++end;
    replayGuideRun(std::span(guideMasks).subspan(first, end - first));
    first = end;
  }
  guideMasks.clear();
}

// Replays one run in a single pass. The run must not be empty and its masks must all share a
// target key, as only the first one's is looked up. If the target is gone or its guide cannot be
// made, the run is skipped.
void GSVulkanBackend::Impl::replayGuideRun(std::span<const GuideMaskRecord> run) {
  RenderTarget* target = findTargetByKey(run.front().targetKey);
  if (target == nullptr || !beginFrameCommands() || !ensureGuideImage(*target)) return;
  clearGuideIfNeeded(*target);
  for (const GuideMaskRecord& mask : run) {
    // Render targets used as textures are resolved and moved to a readable layout here, before the
    // pass begins, because that work cannot be recorded inside it.
    if (mask.hasTextureTarget == 0 || mask.textureTargetKey == mask.targetKey) continue;
    if (RenderTarget* sampled = findTargetByKey(mask.textureTargetKey)) {
      resolveTargetColor(*sampled);
      transitionImage(sampled->colorImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    }
  }
  VulkanImage& guide = target->guideImage;
  transitionImage(guide, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  const VolkDeviceTable& vk = device.vk;
  const VkCommandBuffer commands = currentSlot().commandBuffer;
  beginGuidePass(*this, *target);
  vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, guideMaskPipeline);
  // One binding serves the whole run; each draw picks its vertices through firstVertex.
  vk.vkCmdBindVertexBuffers(commands, 0, 1, &vertexBuffer.buffer, &batchVertexOffset);
  // State is sent again only when it changes.
  VkDescriptorSet boundSet = VK_NULL_HANDLE;
  std::optional<VkViewport> boundViewport;
  std::optional<VkRect2D> boundScissor;
  std::optional<DrawPushConstants> boundPush;
  for (const GuideMaskRecord& mask : run) {
    const DrawRecord& record = batch.records[mask.recordIndex];
    if (record.vertexCount == 0) continue;
    VkDescriptorSet set = mask.set;
    // A set that is not persistent is reused only while the slot that was current when it was made
    // still is, which the serial tells. After a submit in between, it is built again from the
    // recorded views, with the white texture in place of a missing one, or replaced by the default
    // set for a draw without textures or a target copy.
    if (mask.persistentSet == 0 && mask.setSerial != currentSlot().serial) {
      const bool ownSet = record.textured != 0 || record.needsTargetCopy != 0 || defaultDescriptorSet == VK_NULL_HANDLE;
      set = ownSet ? drawDescriptorSet(mask.textureView != VK_NULL_HANDLE ? mask.textureView : whiteTexture.view,
                                       record.samplerIndex,
                                       mask.secondView != VK_NULL_HANDLE ? mask.secondView : whiteTexture.view)
                   : defaultDescriptorSet;
    }
    if (set == VK_NULL_HANDLE) continue;
    // The guide can be larger than the size the draw was recorded for, so the smaller of the two
    // is used. A 640x448 guide and a 640x224 draw give a 640x224 viewport and scales of 1/640 and
    // 1/224. The lower bound of 1 keeps those divisions defined.
    const uint32_t width = std::max(std::min(guide.width, record.targetWidth), 1u);
    const uint32_t height = std::max(std::min(guide.height, record.targetHeight), 1u);
    const VkViewport viewport = wholeViewport(static_cast<float>(width), static_cast<float>(height));
    const VkRect2D scissor = guideScissor(record, width, height);
    if (scissor.extent.width == 0 || scissor.extent.height == 0) continue;
    // Changed in a copy, so the batch's own record keeps the scale meant for the real target.
    DrawPushConstants push = record.push;
    push.positionScaleX = 1.0f / static_cast<float>(width);
    push.positionScaleY = 1.0f / static_cast<float>(height);
    if (set != boundSet) {
      vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, drawPipelineLayout, 0, 1, &set, 0,
                                 nullptr);
      boundSet = set;
    }
    // An empty optional makes the first draw of each pass send its state. Comparing width and
    // height is enough, as wholeViewport fixes the other fields.
    if (!boundViewport || boundViewport->width != viewport.width || boundViewport->height != viewport.height) {
      vk.vkCmdSetViewport(commands, 0, 1, &viewport);
      boundViewport = viewport;
    }
    if (!boundScissor || boundScissor->offset.x != scissor.offset.x || boundScissor->offset.y != scissor.offset.y ||
        boundScissor->extent.width != scissor.extent.width || boundScissor->extent.height != scissor.extent.height) {
      vk.vkCmdSetScissor(commands, 0, 1, &scissor);
      boundScissor = scissor;
    }
    if (!boundPush || !(*boundPush == push)) {
      vk.vkCmdPushConstants(commands, drawPipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                            sizeof(push), &push);
      boundPush = push;
    }
    vk.vkCmdDraw(commands, record.vertexCount, 1, record.firstVertex, 0);
  }
  vk.vkCmdEndRenderPass(commands);
  // guideDepthPending is left alone: this pass adds alpha-test coverage, and depth that is still
  // owed has to be drawn by renderDepthGuide.
  target->guideValid = 1;
  guidePassesDrawn.fetch_add(1, std::memory_order_relaxed);
}
