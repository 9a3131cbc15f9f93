// Textures decoded from GS memory on the software device: one entry per
// content, staging once per batch, decodes again after memory changed,
// mip levels, slot choice and the fallback to the default texture.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "gs/gs_local_memory.h"
#include "tests/gs/vulkan/texture_cache_fixture.h"

namespace {

TEST_F(TextureCacheTest, TheSameTexelsAtTwoAddressesShareOneEntry) {
  const GSVulkanBackend::Impl& impl = start();
  const std::vector<uint32_t> texels = patternTexels(16, 16, 1);
  writeTexture(kTexturePage, texels, 16, 16);
  writeTexture(kOtherTexturePage, texels, 16, 16);
  drawTexturedSprite(texturedState(kTexturePage), 0, 0);
  // Flushing here puts the sprites in separate batches, so the second draw has to find the
  // finished entry by its content and not an upload still waiting in its own batch.
  backend->flush();
  drawTexturedSprite(texturedState(kOtherTexturePage), 32, 32);
  backend->flush();
  EXPECT_EQ(validEntries(impl), 1u);
  EXPECT_EQ(pixel(3, 2), texels[2 * 16 + 3]);
  EXPECT_EQ(pixel(32 + 15, 32 + 9), texels[9 * 16 + 15]);
}

TEST_F(TextureCacheTest, ATextureDrawnTwiceInABatchIsStagedOnce) {
  GSVulkanBackend::Impl& impl = start();
  writeTexture(kTexturePage, patternTexels(16, 16, 2), 16, 16);
  const GSDrawState state = texturedState(kTexturePage);
  drawTexturedSprite(state, 0, 0);
  GSDrawState shifted = state;
  shifted.context.xyoffset.ofx = 16 * 8;  // a state of its own, so the second sprite takes the full road
  drawTexturedSprite(shifted, 40, 40);
  {
    // The batch has to be inspected before the flush hands it over, and under the lock because
    // these are the backend's own structures. The 256 texels are one 16 x 16 copy; the 12 vertices
    // are two sprites of two triangles each.
    std::lock_guard lock(impl.mutex);
    EXPECT_EQ(impl.batch.uploads.records.size(), 1u);
    EXPECT_EQ(impl.batch.uploads.texels.size(), 256u);
    ASSERT_EQ(impl.batch.records.size(), 1u) << "one record draws both";
    EXPECT_EQ(impl.batch.records[0].vertexCount, 12u);
  }
  backend->flush();
  EXPECT_EQ(validEntries(impl), 1u);
}

TEST_F(TextureCacheTest, ATransferAndTexflushDecodeAgainAndIdenticalTexelsFindTheirEntry) {
  GSVulkanBackend::Impl& impl = start();
  const std::vector<uint32_t> texels = patternTexels(16, 16, 3);
  writeTexture(kTexturePage, texels, 16, 16);
  const GSDrawState state = texturedState(kTexturePage);
  drawTexturedSprite(state, 0, 0);
  backend->flush();
  // memoOf returns a reference to a slot chosen by tex0, which the next decode overwrites, so the
  // id is copied out for the later comparison.
  const uint64_t firstDecode = memoOf(state).id1;
  ASSERT_EQ(validEntries(impl), 1u);

  writeTexture(kTexturePage, texels, 16, 16);
  drawTexturedSprite(state, 0, 0);
  {
    std::lock_guard lock(impl.mutex);
    EXPECT_NE(memoOf(state).id1, firstDecode) << "decoded again";
    // The new decode hashed to texels that are already cached, so nothing is staged and the record
    // uses the entry the memo names.
    EXPECT_TRUE(impl.batch.uploads.records.empty());
    ASSERT_EQ(impl.batch.records.size(), 1u);
    EXPECT_EQ(impl.batch.records[0].textureEntry, memoOf(state).entry);
  }
  backend->flush();

  // Seed 4 in place of 3 changes every texel, so the hash misses. The earlier content keeps its
  // entry, which makes two valid ones after the flush.
  const std::vector<uint32_t> changed = patternTexels(16, 16, 4);
  writeTexture(kTexturePage, changed, 16, 16);
  drawTexturedSprite(state, 0, 0);
  {
    std::lock_guard lock(impl.mutex);
    EXPECT_EQ(impl.batch.uploads.records.size(), 1u);
  }
  backend->flush();
  EXPECT_EQ(validEntries(impl), 2u);
  EXPECT_EQ(pixel(7, 7), changed[7 * 16 + 7]);
}

TEST_F(TextureCacheTest, MipmappedSamplingRebuildsASingleLevelEntry) {
  GSVulkanBackend::Impl& impl = start();
  writeTexture(kTexturePage, patternTexels(16, 16, 5), 16, 16);
  drawTexturedSprite(texturedState(kTexturePage), 0, 0);
  backend->flush();
  ASSERT_EQ(validEntries(impl), 1u);

  // Type 3 leaves fst at 0, so the triangle is textured by s, t and q and not by u and v. With q
  // at 1, s and t run from 0 to 1 over 64 pixels.
  GSDrawState filtered = texturedState(kTexturePage, 3);
  filtered.bilinear = 1;
  GSVertex a = vertex(0, 0, 0x80808080);
  GSVertex b = vertex(64, 0, 0x80808080);
  GSVertex c = vertex(0, 64, 0x80808080);
  b.s = 1.0f;
  c.t = 1.0f;
  for (GSVertex* v : {&a, &b, &c}) v->q = 1.0f;
  backend->drawPrimitive(triangle(filtered, a, b, c));
  backend->flush();
  std::lock_guard lock(impl.mutex);
  // Still one entry: the single-level image gives way to a mipmapped one with the same content.
  // Sides of 16, 8, 4, 2 and 1 make the 5 levels.
  ASSERT_EQ(validEntries(impl), 1u);
  for (const TextureEntry& entry : impl.textures.entries) {
    if (entry.valid != 0) {
      EXPECT_EQ(entry.image.mipLevels, 5u);
    }
  }
}

TEST_F(TextureCacheTest, EntriesAreFoundBySizeAndGetMipLevelsByTheirLargerSide) {
  GSVulkanBackend::Impl& impl = start();
  std::lock_guard lock(impl.mutex);
  struct Row {
    uint32_t width;
    uint32_t height;
    bool mipmaps;
    uint32_t levels;
  };
  // The first two rows both have 256 texels from the same seed, so only their sizes tell them
  // apart. 256 x 128 gets 9 levels, from 256 down to 1, while 15 x 64 gets a single level even
  // though it asks for mipmaps.
  const Row rows[] = {{16, 16, false, 1}, {8, 32, false, 1}, {256, 128, true, 9}, {15, 64, true, 1}};
  std::vector<uint32_t> indices;
  for (const Row& row : rows) {
    const std::vector<uint32_t> texels = patternTexels(row.width, row.height, 6);
    ResolvedTexture staged;
    staged.width = row.width;
    staged.height = row.height;
    const TextureHash hash = hashTextureTexels(row.width, row.height, texels.data());
    staged.hashLo = hash.lo;
    staged.hashHi = hash.hi;
    TextureRequest request;
    request.uploadIndex = impl.stageTextureUpload(staged, texels.data());
    request.hashLo = hash.lo;
    request.hashHi = hash.hi;
    request.hasHash = 1;
    request.width = row.width;
    request.height = row.height;
    request.mipmapsWanted = row.mipmaps;
    uint32_t index = kNoIndex;
    const VulkanImage& image = impl.getOrCreateTexture(request, &index);
    ASSERT_NE(index, kNoIndex) << row.width << "x" << row.height;
    EXPECT_EQ(image.mipLevels, row.levels) << row.width << "x" << row.height;
    indices.push_back(index);
    uint32_t again = kNoIndex;
    impl.getOrCreateTexture(request, &again);
    EXPECT_EQ(again, index) << "the same texels and size hit";
  }
  EXPECT_NE(indices[0], indices[1]) << "the same texels in another size miss";
  impl.submitFrame(true);
}

// A Vulkan entry is a plain function pointer and cannot capture anything, so the real function is
// kept here for the replacement to call.
PFN_vkCreateImage realCreateImage = nullptr;

// Compares the usage for equality, so an image with any further usage bit is still created and
// only those with exactly these two fail.
VkResult VKAPI_CALL failTextureImages(VkDevice device, const VkImageCreateInfo* info, const VkAllocationCallbacks* callbacks,
                                      VkImage* image) {
  if (info->usage == (VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT)) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  return realCreateImage(device, info, callbacks, image);
}

TEST_F(TextureCacheTest, AFailedImageCreationDrawsWithTheDefaultTexture) {
  GSVulkanBackend::Impl& impl = start();
  writeTexture(kTexturePage, patternTexels(16, 16, 7), 16, 16);
  // Saved before the entry is replaced; read afterwards, it would be failTextureImages itself,
  // which would then call itself without end.
  realCreateImage = impl.device.vk.vkCreateImage;
  {
    // The block ends after the flush, so image creation fails for the whole draw and the real
    // entry is back for the readback and teardown.
    ScopedDeviceEntry failing(impl.device.vk.vkCreateImage, &failTextureImages);
    drawTexturedSprite(texturedState(kTexturePage), 0, 0);
    backend->flush();
  }
  EXPECT_EQ(validEntries(impl), 0u);
  EXPECT_EQ(pixel(5, 5), 0xFFFFFFFFu);
}

// Entries for the slot search: valid, used at lastUse, each in its own batch.
std::vector<TextureEntry> usedEntries(size_t count) {
  std::vector<TextureEntry> entries(count);
  for (size_t i = 0; i < count; ++i) {
    entries[i].valid = 1;
    // Index 0 is the least recently used. A slotIndex of kFrameSlotCount is one past the last
    // frame slot, so no submitted frame matches the entry.
    entries[i].lastUse = 100 + i;
    entries[i].batchGeneration = 1;
    entries[i].slotIndex = kFrameSlotCount;
  }
  return entries;
}

void giveImage(TextureEntry& entry, uint32_t width, uint32_t height) {
  entry.image.image = reinterpret_cast<VkImage>(uintptr_t{1});
  entry.image.width = width;
  entry.image.height = height;
}

TEST(TextureSlotChoice, TakesAFreeEntryElseTheLeastValuable) {
  TextureUseClock clock;
  clock.batchGeneration = 9;
  clock.submissionCount = 50;

  std::vector<TextureEntry> withFree = usedEntries(4);
  withFree[2].valid = 0;
  EXPECT_EQ(chooseTextureSlot(withFree, 0, clock, 16, 16, 1).index, 2u);

  // Every entry in the pending batch: the whole array is searched for the oldest.
  std::vector<TextureEntry> allBusy = usedEntries(200);
  for (TextureEntry& entry : allBusy) entry.batchGeneration = clock.batchGeneration;
  allBusy[150].lastUse = 1;
  const TextureSlotChoice busy = chooseTextureSlot(allBusy, 7, clock, 16, 16, 1);
  EXPECT_EQ(busy.index, 150u);
  EXPECT_EQ(busy.useClass, TextureUseClass::ThisBatch);

  // An unused entry goes before an older one that a submitted frame may read.
  std::vector<TextureEntry> inFlight = usedEntries(2);
  inFlight[0].lastUse = 1;
  // Slot 1 is marked submitted with serial 33 below, and the entry carries the same serial, so its
  // frame may still be running. Entry 1, last used at 101, is therefore taken before entry 0, last
  // used at 1.
  inFlight[0].slotIndex = 1;
  inFlight[0].slotSerial = 33;
  clock.submitted[1] = 1;
  clock.serial[1] = 33;
  EXPECT_EQ(chooseTextureSlot(inFlight, 0, clock, 16, 16, 1).index, 1u);

  // An idle image of the right size counts at half its age.
  for (const auto& [matchingUse, chosen] : {std::pair{uint64_t{100}, 0u}, std::pair{uint64_t{130}, 1u}}) {
    // The matching image's use is halved for the comparison with 60: 100 becomes 50 and is taken,
    // 130 becomes 65 and loses to the other entry.
    std::vector<TextureEntry> sized = usedEntries(2);
    sized[0].lastUse = matchingUse;
    giveImage(sized[0], 32, 32);
    sized[1].lastUse = 60;
    giveImage(sized[1], 64, 64);
    EXPECT_EQ(chooseTextureSlot(sized, 0, clock, 32, 32, 1).index, chosen) << matchingUse;
  }
}

TEST(TextureHashTest, TheHashFollowsTexelsAndSizeAndTheAlphaRangeIsMeasured) {
  const std::vector<uint32_t> texels = patternTexels(7, 5, 8);
  const TextureHash hash = hashTextureTexels(7, 5, texels.data());
  const TextureHash again = hashTextureTexels(7, 5, texels.data());
  EXPECT_EQ(hash.lo, again.lo);
  EXPECT_EQ(hash.hi, again.hi);
  EXPECT_NE(hashTextureTexels(5, 7, texels.data()).lo, hash.lo);
  // 35 texels are four groups of eight and a tail of three, so index 3 lies in the first group and
  // index 34 is the last of the tail.
  for (const size_t changedTexel : {size_t{3}, size_t{34}}) {  // in a group of eight, in the tail
    std::vector<uint32_t> changed = texels;
    changed[changedTexel] ^= 1;
    EXPECT_NE(hashTextureTexels(7, 5, changed.data()).lo, hash.lo) << changedTexel;
  }
  std::vector<uint32_t> translucent = texels;
  translucent[0] = 0x10000000u;
  const TextureHash measured = hashTextureTexels(7, 5, translucent.data());
  EXPECT_EQ(measured.minAlpha, 0x10);
  EXPECT_EQ(measured.maxAlpha, 0xFF);
  // With no texels there is no smallest or largest alpha, and both are reported as 0.
  const TextureHash none = hashTextureTexels(0, 5, texels.data());
  EXPECT_EQ(none.minAlpha, 0);
  EXPECT_EQ(none.maxAlpha, 0);
  EXPECT_NE(textureCacheKey(hash.lo, hash.hi, 7, 5, 0), textureCacheKey(hash.lo, hash.hi, 7, 5, 1));
}

}  // namespace
