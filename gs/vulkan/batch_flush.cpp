// The pending batch recorded into the current command buffer: vertices
// copied once, one render pass per run of records with the same target and
// depth buffer, state bound only when it changes, and consecutive records
// with equal state drawn by one call.

#include <algorithm>
#include <cstring>

#include "gs/vulkan/image_layouts.h"
#include "gs/vulkan/sampler_setup.h"
#include "gs/vulkan/target_texture.h"
#include "gs/vulkan/vulkan_backend_impl.h"
#include "gs/vulkan/vulkan_profile.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// Counted per frame slot. A flush that starts with 15360 or more sets used submits first, so it
// normally begins with over 1024 still free; flushBatch checks again for each record.
constexpr uint32_t kTransientSetLimit = 0x4000;
constexpr uint32_t kSetsKeptForTheFlush = 1024;

// These are the same four values openRenderPass compares with the bound state. The two must agree,
// because the render area is measured over the records this function accepts.
bool sameTargetAndDepth(const DrawRecord& a, const DrawRecord& b) {
  return a.page == b.page && a.fbw == b.fbw && a.psm == b.psm && a.depthPage == b.depthPage;
}

// A record's scissor in image pixels, inside its target and the image; empty when nothing is left.
VkRect2D scaledScissor(const DrawRecord& record, uint32_t scaleX, uint32_t scaleY, uint32_t imageWidth,
                       uint32_t imageHeight) {
  // The sums are made in 64 bits so that a large scissor cannot overflow. With scissorX -8, width
  // 72 and scale 2, the visible part 0..64 becomes 0..128 in the image.
  const int64_t x0 = std::max(record.scissorX, 0);
  const int64_t y0 = std::max(record.scissorY, 0);
  const int64_t x1 = std::min<int64_t>(int64_t{record.scissorX} + record.scissorWidth, record.targetWidth);
  const int64_t y1 = std::min<int64_t>(int64_t{record.scissorY} + record.scissorHeight, record.targetHeight);
  const int64_t left = std::min<int64_t>(x0 * scaleX, imageWidth);
  const int64_t top = std::min<int64_t>(y0 * scaleY, imageHeight);
  // left is already capped at the image width, which keeps the bounds of clamp in order. A scissor
  // that ends before it starts gets right equal to left, hence width 0 and not a huge unsigned
  // value.
  const int64_t right = std::clamp<int64_t>(x1 * scaleX, left, imageWidth);
  const int64_t bottom = std::clamp<int64_t>(y1 * scaleY, top, imageHeight);
  return {{static_cast<int32_t>(left), static_cast<int32_t>(top)},
          {static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)}};
}

bool sameRect(const VkRect2D& a, const VkRect2D& b) {
  return a.offset.x == b.offset.x && a.offset.y == b.offset.y && a.extent.width == b.extent.width &&
         a.extent.height == b.extent.height;
}

bool sameViewport(const VkViewport& a, const VkViewport& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.minDepth == b.minDepth &&
         a.maxDepth == b.maxDepth;
}

// Drawing in one render pass must see what the passes before it wrote.
void attachmentBarrier(Impl& impl) {
  // A global memory barrier covers colour and depth at once and changes no layout. It is recorded
  // before the render pass begins, since inside one it would need a matching subpass
  // self-dependency.
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                          VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  const VkPipelineStageFlags stages = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                                      VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                      VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
  impl.device.vk.vkCmdPipelineBarrier(impl.currentSlot().commandBuffer, stages, stages, 0, 1, &barrier, 0, nullptr, 0,
                                      nullptr);
}

// What one record samples: its texture and the copy of its target it blends with.
struct SampledViews {
  // A view left null is replaced by the white texture when the descriptor set is chosen.
  VkImageView texture = VK_NULL_HANDLE;
  VkImageView second = VK_NULL_HANDLE;
  RenderTarget* otherTarget = nullptr;  // a target other than the drawn one, sampled as texture
  // Set when the record samples the target it draws to; it then reads a snapshot and its draw is
  // not merged with others.
  bool readsOwnTarget = false;
};

TextureRequest textureRequestOf(const DrawRecord& record) {
  TextureRequest request;
  request.uploadIndex = record.uploadIndex;
  request.id1 = record.textureId1;
  request.id2 = record.textureId2;
  request.hashLo = record.textureHashLo;
  request.hashHi = record.textureHashHi;
  request.packGeneration = record.texturePackGeneration;
  request.hasHash = record.textureIdentityValid;
  // A size of zero or less is asked for as 1, so the request has no empty image.
  request.width = static_cast<uint32_t>(std::max(record.textureWidth, 1));
  request.height = static_cast<uint32_t>(std::max(record.textureHeight, 1));
  request.mipmapsWanted = (record.samplerIndex & sampler_bits::Mipmapped) != 0;
  return request;
}

// The sampler is not compared here; entryReadyFor checks whether the entry has the mip levels that
// the record's sampler needs.
bool sameDecodedTexture(const DrawRecord& a, const DrawRecord& b) {
  return a.textureHashLo == b.textureHashLo && a.textureHashHi == b.textureHashHi &&
         a.texturePackGeneration == b.texturePackGeneration && a.textureWidth == b.textureWidth &&
         a.textureHeight == b.textureHeight;
}

// The entry still holds the record's texture, with an image and the levels it samples.
bool entryReadyFor(const Impl& impl, uint32_t index, const DrawRecord& record) {
  // Records keep indices, not pointers, and the entry list can change after an index was stored,
  // so both the index and the identity are checked again.
  if (index >= impl.textures.entries.size()) return false;
  const TextureEntry& entry = impl.textures.entries[index];
  // Mip levels are demanded when the sampler wants them, the device can generate them and both
  // sides are at least 16; a 256 by 8 texture is accepted without them.
  return entry.image.view != VK_NULL_HANDLE &&
         textureEntryMatches(entry, record.textureHashLo, record.textureHashHi, record.texturePackGeneration,
                             static_cast<uint32_t>(record.textureWidth), static_cast<uint32_t>(record.textureHeight),
                             (record.samplerIndex & sampler_bits::Mipmapped) != 0 &&
                                 impl.device.mipmapGenerationSupported != 0 && record.textureWidth >= 16 &&
                                 record.textureHeight >= 16);
}

// Call it with no render pass open, because neither a resolve nor this layout change may be
// recorded inside one. The resolve comes first so that the samples are in the colour image before
// it is read.
void makeShaderReadable(Impl& impl, RenderTarget* target) {
  if (target == nullptr) return;
  impl.resolveTargetColor(*target);
  impl.transitionImage(target->colorImage, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
}

}  // namespace

void GSVulkanBackend::Impl::flushBatch() {
  const VulkanProfileScope profile(VulkanProfileCounters::Record);
  releasePendingTriangle();
  std::vector<DrawRecord>& records = batch.records;
  const uint64_t bytes = uint64_t{batch.vertices.size()} * sizeof(DrawVertex);
  // A batch larger than the whole ring could not fit even in an empty slot. In each of these cases
  // the records are dropped by the reset.
  if (records.empty() || bytes > kVertexRingBytes || !beginFrameCommands()) {
    resetBatchState();
    return;
  }
  // Submitting before anything is recorded avoids breaking a render pass later for lack of vertex
  // space or descriptor sets.
  if (currentSlot().vertexUsed + bytes > kVertexRingBytes ||
      currentSlot().descriptorPoolUses[0] + kSetsKeptForTheFlush >= kTransientSetLimit) {
    submitFrame(false);
    if (!beginFrameCommands()) {
      resetBatchState();
      return;
    }
  }
  // Vertices are tied to the serial of the slot they were copied to. Without this reset, a second
  // flush in the same slot would skip its copy and draw the vertices of the previous batch.
  batchVertexSerial = 0;
  bound = BoundDrawState{};
  // Texture uploads cannot be recorded inside a render pass, so textures are made ready before the
  // first one opens. The vertices follow, in whichever slot is current by then.
  prepareBatchTextures();
  uploadBatchVertices();

  size_t nextStored = 0;
  for (uint32_t i = 0; i < records.size(); ++i) {
    nextStored = std::max<size_t>(nextStored, i);
    while (nextStored < records.size() && records[nextStored].storedSequence == 0) ++nextStored;
    // Holds the sequence of the first stored record from i onwards. With sequences 0, 7, 0, 9 it
    // is 7 for the first two records and 9 for the last two. The cursor moves forward only, so the
    // whole search is linear.
    tracking.oldestUnrecordedSequence = nextStored < records.size() ? records[nextStored].storedSequence : kNoSequence;
    DrawRecord& record = records[i];

    SampledViews views;
    if (record.textured != 0 && record.textureIsTarget != 0) {
      RenderTarget* sampled = findRenderTarget(record.textureTargetPage, record.textureTargetFbw, record.textureTargetPsm);
      RenderTarget* own = findRenderTarget(record.page, record.fbw, record.psm);
      // An image cannot be sampled normally while it is being drawn to, so the record reads a
      // snapshot. The pass ends first because image copies are not allowed inside it.
      if (sampled != nullptr && sampled == own) {
        closeRenderPass();
        uploadTarget(*sampled);
        // If a step before this moved recording to another slot, the vertices are copied there;
        // otherwise the call returns at once. The same holds after the other steps that follow a
        // closed pass.
        uploadBatchVertices();
        views.readsOwnTarget = true;
        if (snapshotTarget(*sampled)) views.texture = sampled->snapshotImage.view;
      } else if (sampled != nullptr) {
        // A target that is up to date, resolved and already in the readable layout can be sampled
        // without ending the open pass. Failing any of these conditions costs a pass break.
        if (sampled == bound.target || sampled->initialized == 0 || sampled->cpuInvalidated != 0 ||
            sampled->msaaUnresolved != 0 || sampled->colorImage.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
          closeRenderPass();
          uploadTarget(*sampled);
          uploadBatchVertices();
          makeShaderReadable(*this, sampled);
        }
        views.otherTarget = sampled;
        views.texture = sampled->colorImage.view;
      }
      if (sampled != nullptr) sampleTargetTexture(record, *sampled, settings.scaleX, settings.scaleY);
    } else if (record.textured != 0) {
      views.texture = recordTextureView(record);
      if (record.textureEntry != kNoIndex) {
        const VulkanImage& image = textures.entries[record.textureEntry].image;
        sampleReplacementImage(record, image.width, image.height);
      }
    }
    if (record.needsTargetCopy != 0) {
      closeRenderPass();
      RenderTarget* own =
          getRenderTarget(record.page, record.fbw, record.psm, record.targetWidth, record.targetHeight, record.rows);
      // Without its target the record cannot be drawn; the loop goes on with the next one and the
      // pass is already closed.
      if (own == nullptr) continue;
      uploadTarget(*own);
      uploadBatchVertices();
      // If the record samples its own target, the snapshot was taken above and nothing has been
      // drawn since, so one copy serves both uses.
      const bool copied = views.readsOwnTarget || snapshotTarget(*own);
      if (views.otherTarget != nullptr && views.otherTarget != own) makeShaderReadable(*this, views.otherTarget);
      if (copied) views.second = own->snapshotImage.view;
    }
    // This may end the open pass, so it has to come before openRenderPass.
    startOwnerGuide(record);
    // There are three sources of descriptor sets. A plain texture uses the set of its texture
    // entry, a record that reads a target or needs a copy takes one from the slot's pool, and an
    // untextured one uses the default set if it exists.
    const VkDescriptorSet entrySet =
        record.textured != 0 && record.textureIsTarget == 0 && record.needsTargetCopy == 0 &&
                record.textureEntry != kNoIndex
            ? textureDescriptorSet(record.textureEntry, record.samplerIndex)
            : VK_NULL_HANDLE;
    const bool ownSet = entrySet == VK_NULL_HANDLE && (record.textured != 0 || record.needsTargetCopy != 0 ||
                                                       defaultDescriptorSet == VK_NULL_HANDLE);
    // Both bindings need a valid view, so the white texture stands in for a missing one. The key
    // is built from the final views, and records with equal views and sampler share a set.
    const DrawSetKey setKey{views.texture != VK_NULL_HANDLE ? views.texture : whiteTexture.view,
                            views.second != VK_NULL_HANDLE ? views.second : whiteTexture.view, record.samplerIndex};
    // A key that already has a set in this slot needs no new one, so a full pool alone does not
    // force a submit. The check comes before openRenderPass because submitting ends the command
    // buffer.
    if (ownSet && currentSlot().descriptorPoolUses[0] >= kTransientSetLimit &&
        currentSlot().drawSets.find(setKey) == currentSlot().drawSets.end()) {
      closeRenderPass();
      // The collected masks refer to sets of the current slot, so they are replayed before that
      // slot is submitted.
      replayGuideMasks();
      submitFrame(false);
      // The remaining records are given up, but the steps after the loop still run and leave the
      // batch state reset.
      if (!beginFrameCommands()) break;
      uploadBatchVertices();
    }
    // The pass is opened before the vertex count is looked at, so a record with no vertices still
    // prepares its target and depth buffer.
    if (!openRenderPass(i, views.otherTarget) || record.vertexCount == 0) continue;
    const VkDescriptorSet set = entrySet != VK_NULL_HANDLE ? entrySet
                                : ownSet ? drawDescriptorSet(setKey.view, setKey.sampler, setKey.second)
                                         : defaultDescriptorSet;
    if (set == VK_NULL_HANDLE) continue;
    // A record that reads a copy of its target is drawn at once, so later vertices are not joined
    // to a draw that sees that copy.
    recordDraw(record, set, views.readsOwnTarget || record.needsTargetCopy != 0);
    if (guidesEnabled != 0) {
      GuideMaskRecord mask;
      mask.set = set;
      mask.setSerial = currentSlot().serial;
      // A set from the slot's pool is marked as not persistent; setSerial tells which recording of
      // the slot it came from.
      mask.persistentSet = ownSet ? 0 : 1;
      // The views are stored as found, so null still means that nothing was sampled, although the
      // set itself holds the white texture.
      mask.textureView = views.texture;
      mask.secondView = views.second;
      mask.targetKey = renderTargetKeyOf(record.page, record.fbw, record.psm);
      mask.hasTextureTarget = record.textured != 0 && record.textureIsTarget != 0 ? 1 : 0;
      mask.textureTargetKey =
          renderTargetKeyOf(record.textureTargetPage, record.textureTargetFbw, record.textureTargetPsm);
      trackGuideRoles(i, mask);
    }
  }
  tracking.oldestUnrecordedSequence = kNoSequence;
  // The last merged draw is still pending here and is issued by closing the pass. The masks are
  // replayed outside that pass, and the batch is reset last.
  closeRenderPass();
  replayGuideMasks();
  resetBatchState();
}

// A guide start on a depth buffer drawn in the open pass: its owner's depth
// guide is made before the draw changes the buffer.
void GSVulkanBackend::Impl::startOwnerGuide(const DrawRecord& record) {
  // Applies to a pass already open on the same depth buffer. When the record needs a new pass,
  // openRenderPass makes the guide through renderOwnerGuide.
  if (guidesEnabled == 0 || (record.depthGuideRole & guide_role::Start) == 0 || bound.target == nullptr ||
      bound.depthPage != record.depthPage) {
    return;
  }
  // The mask keeps the index within 0 to 511.
  DepthTarget* depth = depthTargetByPage[record.depthPage & 0x1FF];
  RenderTarget* owner = depth != nullptr ? findTargetByKey(depth->guideOwnerKey) : nullptr;
  if (owner == nullptr || owner->guideDepthPending == 0) return;
  closeRenderPass();
  renderDepthGuide(*owner, *depth);
  uploadBatchVertices();
}

void GSVulkanBackend::Impl::prepareBatchTextures() {
  const DrawRecord* previous = nullptr;
  for (DrawRecord& record : batch.records) {
    if (record.textured == 0 || record.textureIsTarget != 0) continue;
    record.textureUseStamp = submissionCount;
    // Neighbouring records often share a texture, so the previous entry is tried before a lookup.
    // Records that sample a target are skipped and leave previous as it was.
    if (previous != nullptr && sameDecodedTexture(*previous, record) && entryReadyFor(*this, previous->textureEntry, record)) {
      record.textureEntry = previous->textureEntry;
      stampTextureRecorded(record.textureEntry);
    } else {
      uint32_t index = kNoIndex;
      getOrCreateTexture(textureRequestOf(record), &index);
      record.textureEntry = index;
    }
    previous = &record;
  }
}

VkImageView GSVulkanBackend::Impl::recordTextureView(DrawRecord& record) {
  // The entry chosen by prepareBatchTextures may have been replaced since, for example while later
  // records of the batch got theirs. It is tried first, then a search by identity, and creating
  // the texture comes last.
  if (entryReadyFor(*this, record.textureEntry, record)) {
    stampTextureRecorded(record.textureEntry);
    return textures.entries[record.textureEntry].image.view;
  }
  const uint32_t found =
      findTextureEntry(record.textureHashLo, record.textureHashHi, record.texturePackGeneration,
                       static_cast<uint32_t>(record.textureWidth), static_cast<uint32_t>(record.textureHeight),
                       (record.samplerIndex & sampler_bits::Mipmapped) != 0);
  if (found != kNoIndex && textures.entries[found].image.view != VK_NULL_HANDLE) {
    record.textureEntry = found;
    stampTextureRecorded(found);
    return textures.entries[found].image.view;
  }
  // Creating a texture can record an upload, which must be outside a render pass. The two paths
  // above avoid this, so the open pass survives them.
  closeRenderPass();
  uint32_t index = kNoIndex;
  const VkImageView view = getOrCreateTexture(textureRequestOf(record), &index).view;
  record.textureEntry = index;
  uploadBatchVertices();
  return view;
}

// Copies the whole batch into the current slot, at most once per slot serial. Call it with no
// render pass open, because it may submit the frame to find room.
void GSVulkanBackend::Impl::uploadBatchVertices() {
  if (currentSlot().recording != 0 && currentSlot().serial == batchVertexSerial) return;
  if (!beginFrameCommands()) return;
  const uint64_t bytes = uint64_t{batch.vertices.size()} * sizeof(DrawVertex);
  // flushBatch has refused batches larger than the ring, so one submit is meant to be enough to
  // make room.
  if (currentSlot().vertexUsed + bytes > kVertexRingBytes) {
    submitFrame(false);
    if (!beginFrameCommands()) return;
  }
  FrameSlot& slot = currentSlot();
  const VkDeviceSize offset = slot.vertexBase + slot.vertexUsed;
  std::memcpy(static_cast<uint8_t*>(vertexBuffer.mapped) + offset, batch.vertices.data(), bytes);
  slot.vertexUsed += bytes;
  batchVertexOffset = offset;
  batchVertexSerial = slot.serial;
  // The copy lies at a new offset, perhaps in a new command buffer, so the next draw has to bind
  // the buffer again.
  bound.vertexBufferBound = 0;
}

// Must run before any state change and before the pass ends, because the merged vertices belong to
// the state bound when they were collected.
void GSVulkanBackend::Impl::issuePendingDraw() {
  if (bound.pendingCount == 0) return;
  device.vk.vkCmdDraw(currentSlot().commandBuffer, bound.pendingCount, 1, bound.pendingFirst, 0);
  bound.pendingCount = 0;
}

void GSVulkanBackend::Impl::closeRenderPass() {
  // A non-null bound.target means that a render pass is open. With none open, just the cached
  // state is cleared.
  if (bound.target != nullptr) {
    issuePendingDraw();
    device.vk.vkCmdEndRenderPass(currentSlot().commandBuffer);
  }
  // Work recorded between passes may bind state of its own, so the next pass starts with nothing
  // assumed and binds everything again.
  bound = BoundDrawState{};
}

// Copies the target's colour into an image that shaders may read while the target is drawn to.
// Call it with no pass open. On false the callers leave their view null, and the white texture is
// used.
bool GSVulkanBackend::Impl::snapshotTarget(RenderTarget& target) {
  resolveTargetColor(target);
  VulkanImage& color = target.colorImage;
  if (color.image == VK_NULL_HANDLE || !beginFrameCommands()) return false;
  VulkanImage& snapshot = target.snapshotImage;
  if (snapshot.image == VK_NULL_HANDLE || snapshot.width != color.width || snapshot.height != color.height) {
    // Commands already recorded may still read the old image, so it is handed to the slot for
    // destruction and not destroyed here.
    if (snapshot.image != VK_NULL_HANDLE) currentSlot().imagesToDestroy.push_back(snapshot);
    snapshot = VulkanImage{};
    if (!createImage(color.width, color.height, VK_FORMAT_R8G8B8A8_UNORM,
                     VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT, snapshot,
                     1, 1)) {
      return false;
    }
  }
  // The colour image stays in the transfer layout after the copy; openRenderPass or
  // makeShaderReadable moves it on before its next use.
  transitionImage(color, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  transitionImage(snapshot, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  VkImageCopy copy{};
  copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  copy.dstSubresource = copy.srcSubresource;
  copy.extent = {color.width, color.height, 1};
  device.vk.vkCmdCopyImage(currentSlot().commandBuffer, color.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           snapshot.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
  transitionImage(snapshot, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  return true;
}

VkFramebuffer GSVulkanBackend::Impl::targetFramebuffer(RenderTarget& target, DepthTarget& depth) {
  const bool multisampled = settings.msaaSamples > 1 && target.msaaImage.image != VK_NULL_HANDLE;
  const VulkanImage& color = multisampled ? target.msaaImage : target.colorImage;
  const VkImageView views[2] = {color.view, depth.depthImage.view};
  // Entries are found by view handles and size, so an entry is usable only while both of its views
  // exist.
  for (const TargetFramebuffer& entry : framebuffers) {
    if (entry.colorView == views[0] && entry.depthView == views[1] && entry.width == color.width &&
        entry.height == color.height) {
      return entry.framebuffer;
    }
  }
  // The framebuffer is made for the loading render pass but also serves the clearing one, so the
  // two must stay compatible in formats and sample counts.
  const VkRenderPass renderPass = loadRenderPass[sampleCountIndex(color.samples)];
  if (renderPass == VK_NULL_HANDLE || views[0] == VK_NULL_HANDLE || views[1] == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  const VkFramebuffer framebuffer = createFramebuffer(renderPass, views, color.width, color.height);
  if (framebuffer == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  framebuffers.push_back({framebuffer, views[0], views[1], color.width, color.height});
  return framebuffer;
}

VkDescriptorSet GSVulkanBackend::Impl::drawDescriptorSet(VkImageView view, uint8_t samplerIndex, VkImageView second) {
  FrameSlot& slot = currentSlot();
  const DrawSetKey key{view, second, samplerIndex};
  // Looking up the key first means that a known combination still gets its set when the pool has
  // reached its limit.
  if (const auto found = slot.drawSets.find(key); found != slot.drawSets.end()) return found->second;
  if (slot.descriptorPoolUses[0] >= kTransientSetLimit || slot.descriptorPool == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  const VkDescriptorSet set =
      allocateDrawSet(slot.descriptorPool, {{samplerFor(samplerIndex), view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                            {samplers[0], second, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}});
  if (set == VK_NULL_HANDLE) return VK_NULL_HANDLE;
  // Counted after a successful allocation, so a failure neither uses up the limit nor leaves a
  // null set in the map.
  ++slot.descriptorPoolUses[0];
  slot.drawSets.emplace(key, set);
  return set;
}

bool GSVulkanBackend::Impl::openRenderPass(uint32_t recordIndex, RenderTarget* sampledTarget) {
  const DrawRecord& record = batch.records[recordIndex];
  // A pass with the same target and depth buffer is kept. A sampled target needs no work here, as
  // flushBatch has already closed the pass if that target was not readable.
  if (bound.target != nullptr && bound.page == record.page && bound.fbw == record.fbw && bound.psm == record.psm &&
      bound.depthPage == record.depthPage) {
    return true;
  }
  // From here until the fields of bound are filled in, no pass is open. An early return therefore
  // leaves a clean start for the next record.
  closeRenderPass();
  RenderTarget* target =
      getRenderTarget(record.page, record.fbw, record.psm, record.targetWidth, record.targetHeight, record.rows);
  if (target == nullptr) return false;
  DepthTarget* depth = getDepthTarget(record.depthPage, target->allocatedWidth, target->allocatedHeight);
  if (depth == nullptr) return false;
  // The guide is taken from the depth buffer's present contents, so this comes before
  // clearDepthTarget and before any draw of the new pass.
  renderOwnerGuide(*depth, renderTargetKeyOf(record.page, record.fbw, record.psm),
                   (record.depthGuideRole & guide_role::Start) != 0);
  uploadTarget(*target);
  clearDepthTarget(*depth);
  const bool multisampled = settings.msaaSamples > 1 && target->msaaImage.image != VK_NULL_HANDLE;
  // Seeding copies the colour image into the samples, so it has to follow uploadTarget, which may
  // have changed that image.
  if (multisampled && target->msaaNeedsSeed != 0) seedMsaaFromColour(*target, *depth);
  uploadBatchVertices();
  if (!beginFrameCommands()) return false;
  // Repeated here because the preparation above may have changed the sampled target's layout, and
  // it can no longer be changed once the pass has begun.
  if (sampledTarget != nullptr && sampledTarget != target) makeShaderReadable(*this, sampledTarget);
  transitionImage(depth->depthImage, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  const VkFramebuffer framebuffer = targetFramebuffer(*target, *depth);
  if (framebuffer == VK_NULL_HANDLE) return false;

  VulkanImage& attachment = multisampled ? target->msaaImage : target->colorImage;
  const uint32_t sampleIndex = sampleCountIndex(attachment.samples);
  const VkRect2D whole{{0, 0}, {attachment.width, attachment.height}};
  const VkCommandBuffer commands = currentSlot().commandBuffer;
  const bool needsClear = multisampled && target->msaaNeedsClear != 0;
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.framebuffer = framebuffer;
  const VkClearValue clearValues[2] = {};
  attachmentBarrier(*this);
  if (needsClear && clearRenderPass[sampleIndex] != VK_NULL_HANDLE) {
    begin.renderPass = clearRenderPass[sampleIndex];
    // The clear must reach the whole image, not just the scissors of this run, because
    // msaaNeedsClear is reset for all of it.
    begin.renderArea = whole;
    begin.clearValueCount = 2;
    begin.pClearValues = clearValues;
    device.vk.vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // The render pass changes the layout itself, without transitionImage, so the tracked layout is
    // set by hand.
    attachment.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  } else {
    transitionImage(attachment, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
    // The pass covers what its records may draw.
    int64_t x0 = attachment.width, y0 = attachment.height, x1 = 0, y1 = 0;
    const std::vector<DrawRecord>& records = batch.records;
    // Vulkan requires drawing to stay inside the render area, so the scan takes in each record
    // that could still join this pass. Areas 0..128 and 300..400 give 0..400.
    for (size_t j = recordIndex; j < records.size() && sameTargetAndDepth(records[j], record); ++j) {
      // A later record that needs a copy ends this pass. The first record's own copy has already
      // been made, so it does not stop the scan.
      if (j > recordIndex && records[j].needsTargetCopy != 0) break;
      const VkRect2D area =
          scaledScissor(records[j], settings.scaleX, settings.scaleY, attachment.width, attachment.height);
      if (area.extent.width == 0 || area.extent.height == 0) continue;
      x0 = std::min<int64_t>(x0, area.offset.x);
      y0 = std::min<int64_t>(y0, area.offset.y);
      x1 = std::max<int64_t>(x1, area.offset.x + area.extent.width);
      y1 = std::max<int64_t>(y1, area.offset.y + area.extent.height);
    }
    begin.renderPass = loadRenderPass[sampleIndex];
    // The bounds start inverted, so if no record had a visible area x1 stays below x0 and the
    // whole image is used.
    begin.renderArea = x1 > x0 && y1 > y0 ? VkRect2D{{static_cast<int32_t>(x0), static_cast<int32_t>(y0)},
                                                      {static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)}}
                                          : whole;
    device.vk.vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    if (needsClear) {
      VkClearAttachment clear{};
      clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
      clear.colorAttachment = 0;
      const VkClearRect rect{whole, 0, 1};
      device.vk.vkCmdClearAttachments(commands, 1, &clear, 1, &rect);
    }
  }
  target->msaaNeedsClear = 0;
  // Filled in after the pass has begun, so that closeRenderPass ends only a pass that was really
  // started.
  bound.target = target;
  bound.page = record.page;
  bound.fbw = record.fbw;
  bound.psm = record.psm;
  bound.depthPage = record.depthPage;
  bound.multisampled = multisampled ? 1 : 0;
  bound.sampleIndex = sampleIndex;
  bound.imageWidth = attachment.width;
  bound.imageHeight = attachment.height;
  return true;
}

void GSVulkanBackend::Impl::recordDraw(DrawRecord& record, VkDescriptorSet set, bool drawAtOnce) {
  const uint32_t scaleX = settings.scaleX;
  const uint32_t scaleY = settings.scaleY;
  const VkViewport viewport{0.0f, 0.0f, static_cast<float>(record.targetWidth * scaleX),
                            static_cast<float>(record.targetHeight * scaleY), 0.0f, 1.0f};
  DrawPushConstants push = record.push;
  // The position scales use the unscaled target size, while the copy scales use the real image
  // size. A target 640 wide at scale 2 has 1/640 for one and, in an image 1280 wide, 1/1280 for
  // the other.
  push.positionScaleX = 1.0f / static_cast<float>(record.targetWidth);
  push.positionScaleY = 1.0f / static_cast<float>(record.targetHeight);
  push.copyScaleX = 1.0f / static_cast<float>(bound.imageWidth);
  push.copyScaleY = 1.0f / static_cast<float>(bound.imageHeight);
  // The sample count is part of the pipeline key and is known only once the pass is open, so it is
  // written into the record here, before the key is made.
  record.pipeline.sampleIndex = static_cast<uint8_t>(bound.multisampled != 0 ? bound.sampleIndex : 0);
  const PipelineKey key = pipelineKeyOf(record.pipeline);
  const bool pipelineSame = bound.pipelineBound != 0 && bound.pipelineKey == key;
  const VkPipeline pipeline = pipelineSame ? VK_NULL_HANDLE : getPipeline(key);
  // Both early returns come before any change to the bound state, so a draw still pending stays
  // intact and can go on growing.
  if (!pipelineSame && pipeline == VK_NULL_HANDLE) return;
  const VkRect2D scissor = scaledScissor(record, scaleX, scaleY, bound.imageWidth, bound.imageHeight);
  if (scissor.extent.width == 0 || scissor.extent.height == 0) return;

  const bool vertexBufferSame = bound.vertexBufferBound != 0 && bound.vertexOffset == batchVertexOffset;
  const bool viewportSame = bound.viewportSet != 0 && sameViewport(bound.viewport, viewport);
  const bool setSame = bound.descriptorSet == set;
  const bool scissorSame = bound.scissorSet != 0 && sameRect(bound.scissor, scissor);
  const bool pushSame = bound.pushed != 0 && bound.push == push;
  // Vertices can be joined when the state is equal and they follow on directly. A pending draw of
  // 6 from vertex 30 takes in a record of 3 that starts at 36 and becomes 9 from 30.
  if (vertexBufferSame && viewportSame && pipelineSame && setSame && scissorSame && pushSame && !drawAtOnce &&
      bound.pendingCount != 0 && bound.pendingFirst + bound.pendingCount == record.firstVertex) {
    bound.pendingCount += record.vertexCount;
  } else {
    // The pending draw has to go out under the old state, before any of the bindings below replace
    // it.
    issuePendingDraw();
    const VolkDeviceTable& vk = device.vk;
    const VkCommandBuffer commands = currentSlot().commandBuffer;
    if (!vertexBufferSame) {
      // The batch offset is applied by the binding, so firstVertex counts from the start of the
      // batch and stays valid when the vertices are copied to another slot.
      vk.vkCmdBindVertexBuffers(commands, 0, 1, &vertexBuffer.buffer, &batchVertexOffset);
      bound.vertexBufferBound = 1;
      bound.vertexOffset = batchVertexOffset;
    }
    if (!viewportSame) {
      vk.vkCmdSetViewport(commands, 0, 1, &viewport);
      bound.viewportSet = 1;
      bound.viewport = viewport;
    }
    if (!pipelineSame) {
      vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
      bound.pipelineBound = 1;
      bound.pipelineKey = key;
    }
    if (!setSame) {
      vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, drawPipelineLayout, 0, 1, &set, 0,
                                 nullptr);
      bound.descriptorSet = set;
    }
    if (!scissorSame) {
      vk.vkCmdSetScissor(commands, 0, 1, &scissor);
      bound.scissorSet = 1;
      bound.scissor = scissor;
    }
    if (!pushSame) {
      vk.vkCmdPushConstants(commands, drawPipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                            sizeof(DrawPushConstants), &push);
      bound.pushed = 1;
      bound.push = push;
    }
    if (drawAtOnce) {
      vk.vkCmdDraw(commands, record.vertexCount, 1, record.firstVertex, 0);
    } else {
      // The draw is held back so that the following records can extend it; a state change or the
      // end of the pass issues it.
      bound.pendingFirst = record.firstVertex;
      bound.pendingCount = record.vertexCount;
    }
  }
  RenderTarget& target = *bound.target;
  // The colour image is now behind the samples; flushBatch checks this before it samples the
  // target.
  if (bound.multisampled != 0) target.msaaUnresolved = 1;
  // A record without a stored sequence has 0 here and leaves the value unchanged.
  target.recordedSequence = std::max(target.recordedSequence, record.storedSequence);
}
