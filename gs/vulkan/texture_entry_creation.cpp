// A staged texture becomes a GPU entry while the flush records its batch:
// looked up once more by content, else given the least valuable entry slot,
// an image of its size (kept, pooled or new) and its texels. Images and
// descriptor sets a submitted frame may still read leave through that
// frame's lists, never straight away.

#include <algorithm>

#include "gs/vulkan/vulkan_backend_impl.h"
#include "gs/vulkan/vulkan_profile.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// Every image made in this file has this usage and one format, so a pool lookup needs only the
// size and the level count.
constexpr VkImageUsageFlags kTextureUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;

// A snapshot by value, handed to chooseTextureSlot and textureUseClass so that they can hold an
// entry's stamps against what is being recorded and what each frame slot has submitted.
TextureUseClock useClockOf(const Impl& impl) {
  TextureUseClock clock;
  clock.batchGeneration = impl.batchGeneration;
  clock.submissionCount = impl.submissionCount;
  clock.recording = impl.frames[impl.currentFrame].recording;
  clock.recordingSerial = impl.frames[impl.currentFrame].serial;
  for (uint32_t i = 0; i < kFrameSlotCount; ++i) {
    clock.submitted[i] = impl.frames[i].submitted;
    clock.serial[i] = impl.frames[i].serial;
  }
  return clock;
}

// The entry's image and sets go to the frame slot whose submission may still read them.
void retireThroughSlot(TextureEntry& entry, FrameSlot& slot) {
  // The sets name the view of the image that leaves with them, so both go on the same frame's
  // lists. Clearing the slots keeps textureDescriptorSet from handing out a set of the departed
  // image.
  for (TextureDescriptorSlot& descriptor : entry.descriptors) {
    if (descriptor.set != VK_NULL_HANDLE) slot.setsToFree.push_back(descriptor.set);
    descriptor = TextureDescriptorSlot{};
  }
  entry.nextSlot = 0;
  if (entry.image.image != VK_NULL_HANDLE) slot.imagesToRecycle.push_back(entry.image);
  entry.image = VulkanImage{};
}

void forgetKey(TextureCache& textures, const TextureEntry& entry, uint32_t index) {
  const auto found = textures.map.find(entry.key);
  // The key may by now lead to another entry, so the mapping goes only when it still names this
  // index. Call this before entry.key is overwritten, or the old mapping stays behind.
  if (found != textures.map.end() && found->second == index) textures.map.erase(found);
}

}  // namespace

void GSVulkanBackend::Impl::stampTextureRecorded(uint32_t index) {
  TextureEntry& entry = textures.entries[index];
  // The counter rises before it is stored, so a higher lastUse means a later use. The slot index
  // and serial tell getOrCreateTexture later which frame slot has to take over the image if the
  // entry is remade.
  entry.lastUse = ++textures.useCounter;
  entry.lastSubmission = submissionCount;
  entry.batchGeneration = batchGeneration;
  entry.slotSerial = currentSlot().serial;
  entry.slotIndex = currentFrame;
}

void GSVulkanBackend::Impl::rememberContentHash(const TextureRequest& request, uint32_t index) {
  // An id1 of zero means the request has no identity to remember; getOrCreateTexture ignores the
  // memo for such requests as well.
  if (request.id1 == 0) return;
  const TextureEntry& entry = textures.entries[index];
  // The ids pick one fixed place, and whatever was remembered there is overwritten. That is
  // harmless because a lookup compares both ids, the size and the pack generation before it uses a
  // memo.
  textures.contentMemo[contentHashMemoSlot(request.id1, request.id2)] = {
      request.id1,         request.id2,  entry.hashLo,   entry.hashHi, entry.packGeneration,
      request.width,       request.height, entry.minAlpha, entry.maxAlpha, index};
}

void GSVulkanBackend::Impl::releaseTextureImage(TextureEntry& entry) {
  for (TextureDescriptorSlot& descriptor : entry.descriptors) {
    // Straight to the reuse list, without the wait that retireThroughSlot arranges:
    // textureDescriptorSet may rewrite this set for another texture at its next call.
    if (descriptor.set != VK_NULL_HANDLE) freePersistentSets.push_back(descriptor.set);
    descriptor = TextureDescriptorSlot{};
  }
  entry.nextSlot = 0;
  if (entry.image.image == VK_NULL_HANDLE) return;
  // The pool keeps at most kMaxPooledImages images; one that finds it full is destroyed at once.
  if (imagePool.count < kMaxPooledImages) {
    imagePool.byKey[imagePoolKey(entry.image)].push_back(entry.image);
    ++imagePool.count;
  } else {
    destroyImage(entry.image);
  }
  entry.image = VulkanImage{};
}

bool GSVulkanBackend::Impl::obtainTextureImage(TextureEntry& entry, uint32_t width, uint32_t height, uint32_t levels) {
  // An image of the right size and level count stays, along with its descriptor sets, since its
  // view does not change. If a 64x64 image is held and 128x64 is wanted, image and sets are
  // released first.
  if (entry.image.image != VK_NULL_HANDLE &&
      (entry.image.width != width || entry.image.height != height || entry.image.mipLevels != levels)) {
    releaseTextureImage(entry);
  }
  if (entry.image.image != VK_NULL_HANDLE) return true;
  VulkanImage probe;
  probe.width = width;
  probe.height = height;
  probe.mipLevels = levels;
  if (const auto pooled = imagePool.byKey.find(imagePoolKey(probe));
      pooled != imagePool.byKey.end() && !pooled->second.empty()) {
    // The handle moves from the pool to the entry; without the pop, two entries could end up
    // writing to one image.
    entry.image = pooled->second.back();
    pooled->second.pop_back();
    --imagePool.count;
    return true;
  }
  const VulkanProfileScope profile(VulkanProfileCounters::TextureCreate);
  return createImage(width, height, VK_FORMAT_R8G8B8A8_UNORM, kTextureUsage, VK_IMAGE_ASPECT_COLOR_BIT, entry.image, 1,
                     levels);
}

const VulkanImage& GSVulkanBackend::Impl::getOrCreateTexture(const TextureRequest& request, uint32_t* outIndex) {
  const VulkanProfileScope profile(VulkanProfileCounters::TextureUpload);
  // A Vulkan image cannot have a zero extent, so an empty request is treated as 1x1.
  const uint32_t width = std::max(request.width, 1u);
  const uint32_t height = std::max(request.height, 1u);
  // Both sides must reach 16: a 256x8 texture keeps a single level however it is sampled.
  const bool mipmaps = request.mipmapsWanted && device.mipmapGenerationSupported != 0 && width >= 16 && height >= 16;

  const std::span<const uint32_t> texels = batch.uploads.texelsOf(request.uploadIndex);
  bool alphaKnown = !texels.empty();
  AlphaRange alpha{0, 255};
  if (alphaKnown) {
    const TextureUpload& upload = batch.uploads.records[request.uploadIndex];
    alpha = {upload.minAlpha, upload.maxAlpha};
  }
  uint64_t hashLo = request.hashLo;
  uint64_t hashHi = request.hashHi;
  uint64_t packGeneration = request.packGeneration;
  // Without a hash from translation, the content is identified by the memo or, failing that, by
  // hashing the staged texels. The pack generation is then the current one.
  if (request.hasHash == 0) {
    packGeneration = textures.packGeneration;
    const ContentHashMemo& known = textures.contentMemo[contentHashMemoSlot(request.id1, request.id2)];
    if (request.id1 != 0 && known.id1 == request.id1 && known.id2 == request.id2 && known.width == width &&
        known.height == height && known.packGeneration == packGeneration) {
      // A memo hit saves the hashing and works even when no texels were staged. An alpha range
      // that came with the upload is preferred to the remembered one.
      hashLo = known.hashLo;
      hashHi = known.hashHi;
      if (!alphaKnown) alpha = {known.minAlpha, known.maxAlpha};
      alphaKnown = true;
    } else if (texels.empty() || texels.size() < size_t{width} * height) {
      // With neither a hash nor enough texels to make one, the draw gets the white texture.
      // outIndex is left alone, which tells the caller that no entry stands for the result.
      return whiteTexture;
    } else {
      const TextureHash hash = hashTextureTexels(width, height, texels.data());
      hashLo = hash.lo;
      hashHi = hash.hi;
      alpha = {hash.minAlpha, hash.maxAlpha};
      alphaKnown = true;
    }
  }

  // The pack generation is part of the key, so entries made under an earlier generation are no
  // longer found.
  const uint64_t key = textureCacheKey(hashLo, hashHi, width, height, packGeneration);
  uint32_t rebuild = kNoIndex;
  if (const auto found = textures.map.find(key); found != textures.map.end() && found->second < textures.entries.size()) {
    const TextureEntry& entry = textures.entries[found->second];
    // The key squeezes two 64-bit hashes, the size and the generation into 64 bits, so different
    // textures can share one. Only this full comparison settles that the entry is the right one.
    if (textureEntryMatches(entry, hashLo, hashHi, packGeneration, width, height, false)) {
      if (textureEntryCompatible(entry, mipmaps)) {
        stampTextureRecorded(found->second);
        rememberContentHash(request, found->second);
        if (outIndex != nullptr) *outIndex = found->second;
        return entry.image;
      }
      // The content is right but the entry does not suit the mipmap request. It is remade in its
      // own slot, so that one key never needs two entries.
      rebuild = found->second;
    }
  }
  if (texels.size() < size_t{width} * height) {
    // Nothing is left to remake the entry from, so its present image, with the right texels but
    // unsuitable levels, is used in preference to white.
    if (rebuild != kNoIndex && textures.entries[rebuild].image.image != VK_NULL_HANDLE) {
      stampTextureRecorded(rebuild);
      if (outIndex != nullptr) *outIndex = rebuild;
      return textures.entries[rebuild].image;
    }
    return whiteTexture;
  }

  // A pack image replaces the pixels and the image size, never the key.
  const ReplacementImage* replacement =
      dumps.enabled || !pack.index.empty() ? dumpAndReplaceTexture(width, height, texels.data()) : nullptr;
  const uint32_t uploadWidth = replacement != nullptr ? replacement->width : width;
  const uint32_t uploadHeight = replacement != nullptr ? replacement->height : height;
  // The staging copy reads the bytes as they lie: RGBA8 words, red first.
  const uint32_t* pixels =
      replacement != nullptr ? reinterpret_cast<const uint32_t*>(replacement->pixels.data()) : texels.data();

  // Whether to have mipmaps was decided on the texture's own size, but the levels are counted on
  // the uploaded one. An 8x8 texture replaced by a 512x512 image therefore still gets one level.
  const uint32_t levels = mipmaps ? mipLevelCount(uploadWidth, uploadHeight) : 1;
  const TextureUseClock clock = useClockOf(*this);
  uint32_t index = rebuild;
  TextureUseClass useClass = TextureUseClass::Unused;
  if (index == kNoIndex) {
    const TextureSlotChoice choice =
        chooseTextureSlot(textures.entries, textures.evictionCursor, clock, uploadWidth, uploadHeight, levels);
    index = choice.index;
    useClass = choice.useClass;
    // The next search starts behind the slot just taken and wraps at the end: with 8 entries,
    // index 7 sends the cursor to 0.
    textures.evictionCursor = (uint64_t{index} + 1) % textures.entries.size();
  } else {
    // An entry remade in place may also have been sampled by recorded or submitted draws, so it
    // needs its use class as much as a chosen slot does.
    useClass = textureUseClass(textures.entries[index], clock);
  }
  TextureEntry& entry = textures.entries[index];
  if (entry.valid != 0) {
    // The old key must go while the entry still holds it. For an entry remade in place this
    // removes its own mapping, which is put back below.
    forgetKey(textures, entry, index);
    entry.valid = 0;
    // Draws already recorded in this command buffer sample the old image, and an upload into it
    // would change what they show. In the classes not handled here the entry keeps its image,
    // which obtainTextureImage may reuse.
    if (useClass == TextureUseClass::ThisBatch || useClass == TextureUseClass::ThisFrame) {
      retireThroughSlot(entry, currentSlot());
    } else if (useClass == TextureUseClass::InFlight) {
      // The last stamp named the frame slot that sampled the entry, so the image waits on that
      // slot and not on the current one.
      retireThroughSlot(entry, frames[entry.slotIndex]);
    }
  }
  if (!obtainTextureImage(entry, uploadWidth, uploadHeight, levels)) {
    // The new key is not in the map yet, so blanking the entry is all the undoing needed.
    entry = TextureEntry{};
    return whiteTexture;
  }
  entry.valid = 1;
  entry.hashLo = hashLo;
  entry.hashHi = hashHi;
  entry.key = key;
  entry.packGeneration = packGeneration;
  // The texture's own size, not the image's: a 64x64 texture shown through a 256x256 pack image is
  // still matched as 64x64.
  entry.width = static_cast<int32_t>(width);
  entry.height = static_cast<int32_t>(height);
  if (replacement != nullptr) {
    // loadReplacementImage has passed each alpha byte through replacementAlpha, so the range is
    // known without scanning the pixels.
    alpha = {0, 128};
    alphaKnown = true;
  }
  entry.minAlpha = alphaKnown ? alpha.low : 0;
  entry.maxAlpha = alphaKnown ? alpha.high : 255;
  entry.lastUse = ++textures.useCounter;
  textures.map[key] = index;
  if (!stagingUpload(entry.image, pixels, uploadWidth, uploadHeight, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)) {
    // The mapping was made before the upload, so a failure has to take it back or later lookups
    // would find an image without texels. The image itself stays with the invalid entry for its
    // next use.
    forgetKey(textures, entry, index);
    entry.valid = 0;
    return whiteTexture;
  }
  stampTextureRecorded(index);
  rememberContentHash(request, index);
  if (outIndex != nullptr) *outIndex = index;
  return entry.image;
}

// Each entry caches a few sets, one per sampler it was drawn with. A miss takes a recycled set
// first, then a new one up to kMaxPersistentSets; null means neither was to be had, and the caller
// must cope without a persistent set.
VkDescriptorSet GSVulkanBackend::Impl::textureDescriptorSet(uint32_t index, uint8_t samplerIndex) {
  TextureEntry& entry = textures.entries[index];
  for (const TextureDescriptorSlot& slot : entry.descriptors) {
    if (slot.samplerIndex == samplerIndex && slot.set != VK_NULL_HANDLE) return slot.set;
  }
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (!freePersistentSets.empty()) {
    set = freePersistentSets.back();
    freePersistentSets.pop_back();
  } else if (persistentSetsAllocated < kMaxPersistentSets && persistentDescriptorPool != VK_NULL_HANDLE) {
    set = allocateDescriptorSet(persistentDescriptorPool, drawSetLayout);
    if (set == VK_NULL_HANDLE) return VK_NULL_HANDLE;
    // Counted only after success, so a failed allocation does not use up the allowance.
    ++persistentSetsAllocated;
  } else {
    return VK_NULL_HANDLE;
  }
  // Binding 1 is for a copy of the target, which this set does not carry; the white texture fills
  // it so that both bindings are valid.
  writeDrawSet(set, {{samplerFor(samplerIndex), entry.image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                     {samplers[0], whiteTexture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}});
  TextureDescriptorSlot& slot = entry.descriptors[entry.nextSlot];
  // The set it replaces may be bound by a command buffer still in flight.
  if (slot.set != VK_NULL_HANDLE) currentSlot().setsToFree.push_back(slot.set);
  slot = {samplerIndex, set};
  // The slots are refilled in turn, so the set replaced is the one written longest ago.
  entry.nextSlot = static_cast<uint8_t>((entry.nextSlot + 1) % kTextureDescriptorSlots);
  return set;
}

// Images are destroyed at once, so the GPU must have finished with them. The descriptor sets are
// forgotten without reaching freePersistentSets; resetLocked and resetCachesLocked call
// resetDescriptorState afterwards.
void GSVulkanBackend::Impl::dropTextureEntries() {
  for (TextureEntry& entry : textures.entries) {
    destroyImage(entry.image);
    entry = TextureEntry{};
  }
  textures.map.clear();
  textures.evictionCursor = 0;
}
