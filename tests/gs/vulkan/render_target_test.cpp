/*
 * Exercises the life of render targets on the Vulkan backend: sizing, enlarging, eviction, reuse
 * as textures, resets, a change of scale and a blended draw. Each test calls start, which builds
 * the backend over the fixture's memory and returns its Impl with the mutex held, so Impl methods
 * can be called directly. That lock is released before the backend's public methods are called.
 * Much of the state is steered by sequence numbers: a target whose contentSequence is ahead of its
 * syncedSequence holds pixels that memory lacks, and is dirty.
 */
#include <gtest/gtest.h>

#include "tests/gs/vulkan/render_target_fixture.h"

namespace {

TEST_F(RenderTargetTest, SizesComeFromTheFrameWidthAndTheHeightLimits) {
  GSVulkanBackend::Impl& impl = start(2, 1);
  struct Row {
    uint32_t fbw, width, height, rows;
    uint32_t allocatedWidth, allocatedHeight, targetRows;
  };
  // The width is the larger of FBW * 64 and the requested width, up to 1024: FBW 20 would be 1280
  // and is cut. The height is held between 448 and 512. Zero rows means the whole height;
  // otherwise rows lie between 32 and the height, so 5 becomes 32 and 600 becomes 512.
  const Row rows[] = {{10, 500, 448, 0, 640, 448, 448}, {20, 500, 448, 0, 1024, 448, 448},
                      {0, 0, 448, 0, 64, 448, 448},     {1, 64, 300, 0, 64, 448, 448},
                      {2, 64, 600, 5, 128, 512, 32},    {3, 64, 512, 600, 192, 512, 512}};
  uint32_t page = 0;
  for (const Row& row : rows) {
    RenderTarget* target = impl.getRenderTarget(page, row.fbw, gs_psm::CT32, row.width, row.height, row.rows);
    ASSERT_NE(target, nullptr) << "FBW " << row.fbw;
    EXPECT_EQ(target->fbw, std::max(row.fbw, 1u));
    EXPECT_EQ(target->allocatedWidth, row.allocatedWidth) << "FBW " << row.fbw;
    EXPECT_EQ(target->allocatedHeight, row.allocatedHeight) << "FBW " << row.fbw;
    EXPECT_EQ(target->rows, row.targetRows) << "FBW " << row.fbw;
    EXPECT_EQ(target->pageCount, pagesForRows(target->fbw, row.targetRows, gs_psm::CT32));
    // Allocated sizes are in GS pixels and the image is larger by the scale, here 2. At one sample
    // no multisample image is made.
    EXPECT_EQ(target->colorImage.width, row.allocatedWidth * 2);
    EXPECT_EQ(target->colorImage.height, row.allocatedHeight * 2);
    EXPECT_EQ(target->msaaImage.image, VkImage{VK_NULL_HANDLE});
    // Looked up with the row's own FBW, so a search for 0 has to find the target stored under 1.
    EXPECT_EQ(impl.findRenderTarget(page, row.fbw, gs_psm::CT32), target);
    EXPECT_EQ(impl.targetByPage[page], target);
    // A new start page for each row, so a lookup can't return the target of the row before.
    page += 100;
  }
}

TEST_F(RenderTargetTest, EnlargingKeepsTheOldPictureTopLeft) {
  GSVulkanBackend::Impl& impl = start(1, 1);
  RenderTarget* target = impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0);
  ASSERT_NE(target, nullptr);
  const std::vector<uint32_t> picture(64 * 448, 0xFF204080u);
  ASSERT_TRUE(impl.beginFrameCommands());
  ASSERT_TRUE(impl.stagingUpload(target->colorImage, picture.data(), 64, 448, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
  // The picture went straight into the image, past uploadTarget, so the flag and the sequence that
  // mark the target as holding content are set by hand.
  target->initialized = 1;
  target->contentSequence = ++impl.tracking.memorySequence;

  RenderTarget* larger = impl.getRenderTarget(0, 1, gs_psm::CT32, 128, 512, 0);
  EXPECT_EQ(larger, target) << "the same record, enlarged";
  EXPECT_EQ(target->allocatedWidth, 128u);
  EXPECT_EQ(target->allocatedHeight, 512u);
  EXPECT_EQ(target->loadedSequence, 0u) << "taller than what was loaded";
  EXPECT_EQ(target->initialized, 1);
  const std::vector<uint32_t> pixels = readLevel(target->colorImage, 0);
  ASSERT_EQ(pixels.size(), 128u * 512u);
  EXPECT_EQ(pixels[0], 0xFF204080u);
  // The rows are now 128 pixels long. This is (63, 447), the last pixel of the old picture; the
  // next checks take its right neighbour, the first row below and the far corner, which must all
  // be zero.
  EXPECT_EQ(pixels[447 * 128 + 63], 0xFF204080u);
  EXPECT_EQ(pixels[447 * 128 + 64], 0u);
  EXPECT_EQ(pixels[448 * 128], 0u);
  EXPECT_EQ(pixels[511 * 128 + 127], 0u);
}

TEST_F(RenderTargetTest, EnlargingAtFourSamplesMarksTheNewImageForSeeding) {
  GSVulkanBackend::Impl& impl = start(1, 4);
  RenderTarget* target = impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->msaaImage.samples, 4u);
  impl.uploadTarget(*target);
  // No page counts as written by the CPU, so the upload clears the target and a clear is enough
  // for the multisample image too.
  EXPECT_EQ(target->msaaNeedsSeed, 0) << "a cleared target starts from nothing";
  EXPECT_EQ(target->msaaNeedsClear, 1);
  const VkImage oldMsaa = target->msaaImage.image;
  ASSERT_EQ(impl.getRenderTarget(0, 1, gs_psm::CT32, 128, 448, 0), target);
  EXPECT_NE(target->msaaImage.image, oldMsaa);
  EXPECT_EQ(target->msaaImage.width, 128u);
  EXPECT_EQ(target->msaaImage.samples, 4u);
  // The new multisample image starts without the old picture, so the pending clear gives way to a
  // seed. Leaving both flags set would let the clear compete with the content to be kept.
  EXPECT_EQ(target->msaaNeedsSeed, 1);
  EXPECT_EQ(target->msaaNeedsClear, 0);
}

TEST_F(RenderTargetTest, EvictionTakesTheOldestCleanTargetAndNeverADirtyOne) {
  GSVulkanBackend::Impl& impl = start(1, 1);
  for (uint32_t page = 0; page < kMaxRenderTargets; ++page) {
    // 32 rows at FBW 1 fill one page, so these targets lie side by side without overlapping.
    RenderTarget* target = impl.getRenderTarget(page, 1, gs_psm::CT32, 64, 448, 32);
    ASSERT_NE(target, nullptr);
    // Page 0 gets the lowest sequence and is the oldest. Equal content and synced sequences make
    // each target clean, and so open to eviction.
    target->contentSequence = 100 + page;
    target->syncedSequence = target->contentSequence;
  }
  impl.findRenderTarget(0, 1, gs_psm::CT32)->syncedSequence = 0;  // the oldest is dirty
  ASSERT_NE(impl.getRenderTarget(200, 1, gs_psm::CT32, 64, 448, 32), nullptr);
  EXPECT_EQ(impl.renderTargets.size(), kMaxRenderTargets);
  EXPECT_NE(impl.findRenderTarget(0, 1, gs_psm::CT32), nullptr);
  // Page 1, with sequence 101, is now the oldest clean target and goes in place of page 0. Its
  // entry in targetByPage must go with it, or it would point at a removed record.
  EXPECT_EQ(impl.findRenderTarget(1, 1, gs_psm::CT32), nullptr);
  EXPECT_EQ(impl.targetByPage[1], nullptr);

  for (auto& [key, target] : impl.renderTargets) {
    // A target that was never drawn may still have sequence 0, and 0 against a synced 0 would
    // count as clean. Raising it to 1 makes it dirty like the rest.
    target.contentSequence = std::max<uint64_t>(target.contentSequence, 1);
    target.syncedSequence = 0;
  }
  ASSERT_NE(impl.getRenderTarget(300, 1, gs_psm::CT32, 64, 448, 32), nullptr);
  EXPECT_EQ(impl.renderTargets.size(), kMaxRenderTargets + 1) << "with every target dirty the cache grows";
}

TEST_F(RenderTargetTest, ATextureOfAnotherFormatIsDecodedFromMemoryAfterAWriteBack) {
  GSVulkanBackend::Impl& impl = start(1, 1);
  RenderTarget* target = impl.getRenderTarget(10, 1, gs_psm::CT32, 64, 448, 32);
  ASSERT_NE(target, nullptr);
  impl.uploadTarget(*target);
  markDrawn(*target, 32);
  GSTex0 texture;
  // Texture addresses count in blocks, 32 to a page, so this is the target's first block.
  texture.tbp0 = 10 * 32;
  texture.tbw = 1;
  texture.psm = gs_psm::CT32;
  // With the same format the target itself can serve as the texture, so nothing is written back
  // and it stays dirty.
  EXPECT_EQ(impl.findTextureTarget(texture, 64, 32, {0, 1, gs_psm::CT32, 0, 0, 64, 32}), target);
  EXPECT_TRUE(target->dirty());

  // Memory starts as zeros, just like the cleared target, so without this fill a write-back
  // couldn't be seen. The bytes are set past the tracking, which therefore doesn't take them for
  // newer CPU data. The second page shows where the write-back ends.
  std::fill(vram.begin() + 10 * kGSPageBytes, vram.begin() + 12 * kGSPageBytes, 0xEE);
  texture.psm = gs_psm::CT16;
  EXPECT_EQ(impl.findTextureTarget(texture, 64, 32, {0, 1, gs_psm::CT16, 0, 0, 64, 32}), nullptr);
  EXPECT_FALSE(target->dirty()) << "written back for the decoder";
  EXPECT_EQ(vram[10 * kGSPageBytes], 0) << "the cleared target's pixels are in memory";
  EXPECT_EQ(vram[11 * kGSPageBytes - 1], 0);
  EXPECT_EQ(vram[11 * kGSPageBytes], 0xEE) << "nothing past the target's page";
}

TEST_F(RenderTargetTest, ResetsDropTargetsAndStartTheTrackingAgain) {
  GSVulkanBackend::Impl& impl = start(1, 1);
  RenderTarget* target = impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0);
  ASSERT_NE(target, nullptr);
  impl.uploadTarget(*target);
  markDrawn(*target, 32);
  // Three pending vertices and a drawn target give the reset something to discard in both the
  // batch and the tracking.
  impl.batch.vertices.resize(3);
  const uint64_t generation = impl.tracking.memoryGeneration;
  const uint64_t sequence = impl.tracking.memorySequence;
  // std::mutex can't be locked twice by one thread, so a public method that takes it would hang
  // while the test still held it.
  lock.unlock();

  backend->resetCaches();
  EXPECT_TRUE(impl.renderTargets.empty());
  EXPECT_EQ(impl.targetByPage[0], nullptr);
  EXPECT_TRUE(impl.batch.vertices.empty());
  EXPECT_EQ(impl.tracking.anyGpuDirty, 0);
  EXPECT_FALSE(impl.tracking.gpuPages.any());
  // Page 300 lies outside the target, so the mark shows that the reset reaches pages this test
  // never used.
  EXPECT_EQ(impl.tracking.pageCpuWritten[300], 1) << "every page is rebuilt from memory";
  EXPECT_EQ(impl.tracking.memorySequence, sequence + 1);
  EXPECT_EQ(impl.tracking.memoryGeneration, generation + 1);
  EXPECT_EQ(impl.tracking.gpuColumnStamp[0], 0u);

  backend->reset();
  // A full reset goes further: no page counts as written and the sequence restarts at 1. The
  // generation keeps rising, by one for each reset, so a value noted before a reset doesn't come
  // round again here.
  EXPECT_EQ(impl.tracking.pageCpuWritten[300], 0);
  EXPECT_EQ(impl.tracking.memorySequence, 1u);
  EXPECT_EQ(impl.tracking.memoryGeneration, generation + 2);
  lock.lock();
  EXPECT_NE(impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0), nullptr);
  // With the page marks gone, a new target has nothing to load from memory.
  EXPECT_EQ(impl.findRenderTarget(0, 1, gs_psm::CT32)->cpuInvalidated, 0);
}

TEST_F(RenderTargetTest, ANewScaleWritesTargetsBackBeforeDroppingThem) {
  GSVulkanBackend::Impl& impl = start(2, 1);
  std::fill(vram.begin(), vram.end(), 0x77);
  RenderTarget* target = impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0);
  ASSERT_NE(target, nullptr);
  impl.uploadTarget(*target);  // transparent: no CPU write there
  markDrawn(*target, 32);
  lock.unlock();
  backend->setScale(2);
  // Had the target been dropped here, the write-back checked below could have come from the wrong
  // call.
  EXPECT_EQ(impl.renderTargets.size(), 1u) << "the same scale changes nothing";
  backend->setScale(1);
  EXPECT_TRUE(impl.renderTargets.empty());
  EXPECT_EQ(vram[0], 0) << "the target's pixels reached memory first";
  // Only 32 rows were drawn, which is one page at FBW 1, so the second page keeps its fill
  // although the target covers it.
  EXPECT_EQ(vram[kGSPageBytes], 0x77);
}

// One full-target quad through a draw pipeline, as the batch flush records it.
void drawQuad(GSVulkanBackend::Impl& impl, RenderTarget& target, DepthTarget& depth, const PipelineState& state,
              const DrawPushConstants& push, uint32_t color) {
  const VolkDeviceTable& vk = impl.device.vk;
  const float w = static_cast<float>(target.frameWidth);
  const float h = 32.0f;
  const DrawVertex corners[6] = {{0, 0, 0, color}, {w, 0, 0, color}, {w, h, 0, color},
                                 {0, 0, 0, color}, {w, h, 0, color}, {0, h, 0, color}};
  ASSERT_TRUE(impl.beginFrameCommands());
  FrameSlot& slot = impl.currentSlot();
  // Vertices go behind those already used in this frame's share of the buffer. Two quads are
  // recorded before one submit, so writing at the start again would change the first quad before
  // the GPU had read it.
  const VkDeviceSize offset = slot.vertexBase + slot.vertexUsed;
  std::memcpy(static_cast<uint8_t*>(impl.vertexBuffer.mapped) + offset, corners, sizeof(corners));
  slot.vertexUsed += sizeof(corners);
  // Both layout changes are recorded before the render pass begins, since its attachments must
  // already be in these layouts.
  impl.transitionImage(target.colorImage, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  impl.transitionImage(depth.depthImage, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, VK_IMAGE_ASPECT_DEPTH_BIT);
  const VkImageView views[2] = {target.colorImage.view, depth.depthImage.view};
  VkFramebufferCreateInfo framebufferInfo{};
  framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
  // This pass loads the existing colour instead of clearing it, which the second quad needs in
  // order to blend with the first.
  framebufferInfo.renderPass = impl.loadRenderPass[0];
  framebufferInfo.attachmentCount = 2;
  framebufferInfo.pAttachments = views;
  framebufferInfo.width = target.colorImage.width;
  framebufferInfo.height = target.colorImage.height;
  framebufferInfo.layers = 1;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  ASSERT_EQ(vk.vkCreateFramebuffer(impl.device.device, &framebufferInfo, nullptr, &framebuffer), VK_SUCCESS);
  // The framebuffer has to outlive the recorded commands, so it is handed to the backend's list
  // and not destroyed here.
  impl.framebuffers.push_back({framebuffer, views[0], views[1], framebufferInfo.width, framebufferInfo.height});
  VkRenderPassBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  begin.renderPass = impl.loadRenderPass[0];
  begin.framebuffer = framebuffer;
  begin.renderArea.extent = {framebufferInfo.width, framebufferInfo.height};
  const VkCommandBuffer commands = slot.commandBuffer;
  vk.vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
  const VkPipeline pipeline = impl.getPipeline(pipelineKeyOf(state));
  ASSERT_NE(pipeline, VkPipeline{VK_NULL_HANDLE});
  vk.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
  vk.vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, impl.drawPipelineLayout, 0, 1,
                             &impl.defaultDescriptorSet, 0, nullptr);
  // The binding offset points at this quad's first vertex, which is why the draw below starts from
  // vertex 0.
  vk.vkCmdBindVertexBuffers(commands, 0, 1, &impl.vertexBuffer.buffer, &offset);
  const VkViewport viewport{0, 0, static_cast<float>(framebufferInfo.width), static_cast<float>(framebufferInfo.height),
                            0, 1};
  vk.vkCmdSetViewport(commands, 0, 1, &viewport);
  vk.vkCmdSetScissor(commands, 0, 1, &begin.renderArea);
  vk.vkCmdPushConstants(commands, impl.drawPipelineLayout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                        0, sizeof(push), &push);
  vk.vkCmdDraw(commands, 6, 1, 0, 0);
  vk.vkCmdEndRenderPass(commands);
}

TEST_F(RenderTargetTest, TheDrawShadersBlendWithTheirSecondOutput) {
  GSVulkanBackend::Impl& impl = start(1, 1);
  RenderTarget* target = impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0);
  ASSERT_NE(target, nullptr);
  DepthTarget* depth = impl.getDepthTarget(0, 64, 448);
  ASSERT_NE(depth, nullptr);
  impl.uploadTarget(*target);
  DrawPushConstants push;
  push.positionScaleX = 1.0f / 64.0f;
  push.positionScaleY = 1.0f / 512.0f;
  // Fills the quad with red 0x60, green 0x40, blue 0x20 and alpha 0x80; this is Cd for the second
  // draw.
  drawQuad(impl, *target, *depth, PipelineState{}, push, 0x80204060u);

  // Cs A + Cd (1 - A) with A = 0x40, half of 0x80: halfway between the two.
  GSDrawState state;
  state.context.alpha = 0x44;
  state.prim.abe = 1;
  DrawRecord recordTemplate;
  recordTemplate.push = push;
  // No vertices are passed because only the record's pipeline state and push constants are wanted;
  // drawQuad brings its own geometry.
  const std::vector<DrawVertex> none;
  DrawPassSource source{&recordTemplate, &state, none};
  EmittedPasses emitted;
  impl.emitDrawRecord(source, {}, emitted);
  ASSERT_EQ(impl.batch.records.size(), 1u);
  const DrawRecord& blended = impl.batch.records[0];
  // GS alpha counts 0x80 as one, but an 8-bit channel counts 0xFF as one. The factor therefore
  // comes from the shader's second output, 0x40 / 0x80 = 0.5, while the first output still carries
  // 0x40 to be stored as alpha.
  EXPECT_EQ(blended.pipeline.sourceFactor, VK_BLEND_FACTOR_SRC1_ALPHA);
  drawQuad(impl, *target, *depth, blended.pipeline, blended.push, 0x40E0A020u);
  // Both quads are only recorded until this submit, so it has to come before the image is read.
  impl.submitFrame(true);
  const std::vector<uint32_t> pixels = readLevel(target->colorImage, 0);
  // Column 7 of row 5 lies well inside the quad. Red should be (0x20 + 0x60) / 2 = 0x40, green
  // 0x70 and blue 0x80, with one step allowed for rounding.
  const uint32_t pixel = pixels[5 * target->colorImage.width + 7];
  const auto channel = [&](int shift) { return static_cast<int>((pixel >> shift) & 0xFF); };
  EXPECT_NEAR(channel(0), (0x20 + 0x60) / 2, 1);  // C = 0x40 / 0x80
  EXPECT_NEAR(channel(8), (0xA0 + 0x40) / 2, 1);
  EXPECT_NEAR(channel(16), (0xE0 + 0x20) / 2, 1);
  EXPECT_EQ(channel(24), 0x40) << "alpha is written, not blended";
  EXPECT_EQ(pixels[40 * target->colorImage.width], 0u) << "below the quad";
}

}  // namespace
