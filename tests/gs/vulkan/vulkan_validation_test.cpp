// Runs under the Khronos validation layer (see CMakeLists.txt): the layer
// prints every fault it finds, and the test's run fails on any such line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gs/gs_local_memory.h"
#include "tests/gs/vulkan/draw_path_fixture.h"
#include "tests/gs/vulkan/fake_interop_exporter.h"

namespace {

// The entry point is a pointer that volk fills in when it loads the Vulkan loader, so it can still
// be null. The tests therefore call this after building a backend.
bool validationLayerPresent() {
  uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties == nullptr ||
      vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) {
    return false;
  }
  std::vector<VkLayerProperties> layers(count);
  vkEnumerateInstanceLayerProperties(&count, layers.data());
  for (const VkLayerProperties& layer : layers) {
    if (std::strcmp(layer.layerName, "VK_LAYER_KHRONOS_validation") == 0) return true;
  }
  return false;
}

TEST_F(VulkanBackendTest, StartUpASubmittedFrameAndTeardownAreValid) {
  // The loader takes this variable into account when the instance is created, so it is checked
  // before the backend is built. Without the layer the test would pass with nothing checking it.
  const char* layers = std::getenv("VK_INSTANCE_LAYERS");
  ASSERT_NE(layers, nullptr);
  ASSERT_NE(std::string(layers).find("VK_LAYER_KHRONOS_validation"), std::string::npos);
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  ASSERT_TRUE(validationLayerPresent());

  GSVulkanBackend::Impl& impl = *backend->impl();
  std::lock_guard lock(impl.mutex);
  VulkanImage texture;
  // Six levels are the full chain for the longer side: 32, 16, 8, 4, 2 and 1.
  ASSERT_TRUE(impl.createImage(32, 8, VK_FORMAT_R8G8B8A8_UNORM,
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_ASPECT_COLOR_BIT,
                               texture, 1, 6));
  const std::vector<uint32_t> pixels(32 * 8, 0xFF336699u);
  ASSERT_TRUE(impl.beginFrameCommands());
  ASSERT_TRUE(impl.stagingUpload(texture, pixels.data(), 32, 8, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
  impl.transitionImage(texture, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_ASPECT_COLOR_BIT);
  impl.submitFrame(false);
  // The image is queued on the slot after the one that used it. The waiting submit below drains
  // the slots, and by then the image must have reached the pool.
  impl.currentSlot().imagesToRecycle.push_back(texture);
  ASSERT_TRUE(impl.beginFrameCommands());
  impl.submitFrame(true);
  EXPECT_EQ(impl.imagePool.count, 1u);
}

TEST_F(VulkanBackendTest, TargetTransfersAndPipelinesAreValid) {
  environment.set("VORLANE_GS_SCALE", "2");
  environment.set("VORLANE_GS_MSAA", "4");
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  std::vector<uint8_t> vram(kGSLocalMemoryBytes, 0x3C);
  backend->attachVram(vram.data(), kGSLocalMemoryBytes);
  GSVulkanBackend::Impl& impl = *backend->impl();
  std::lock_guard lock(impl.mutex);
  PipelineState blended;
  // The SRC1 factors take their alpha from a second fragment shader output, so this key covers
  // dual-source blending.
  blended.blendEnable = 1;
  blended.sourceFactor = VK_BLEND_FACTOR_SRC1_ALPHA;
  blended.destinationFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA;
  blended.sampleIndex = 2;
  ASSERT_NE(impl.getPipeline(pipelineKeyOf(blended)), VkPipeline{VK_NULL_HANDLE});

  impl.tracking.pageCpuWritten.fill(1);
  RenderTarget* target = impl.getRenderTarget(0, 1, gs_psm::CT32, 64, 448, 0);
  ASSERT_NE(target, nullptr);
  impl.uploadTarget(*target);
  // The target is marked as newer than memory and as not yet resolved, so the growth to 128 by 512
  // and the download meet live multisampled content. Growing must keep the same RenderTarget
  // object, since the pointer is used afterwards.
  target->contentSequence = ++impl.tracking.memorySequence;
  target->msaaUnresolved = 1;
  ASSERT_EQ(impl.getRenderTarget(0, 1, gs_psm::CT32, 128, 512, 0), target);
  impl.markDrawnRect(*target, 0, 0, 128, 64, false);
  EXPECT_TRUE(impl.downloadTarget(*target, false));
  std::vector<uint32_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  EXPECT_TRUE(impl.readTargetRect(*target, 16, 16, 0, 0, false, pixels, width, height));
  EXPECT_NE(impl.getDepthTarget(0, 128, 512), nullptr);
  impl.submitFrame(true);
}

// Merged and split draws, shader blending with a copy of the target,
// self-sampling, a paired quad, depth tests, a depth copy and a fill, drawn
// multisampled at scale 2 and written back.
TEST_F(DrawPathTest, TheDrawPathIsValid) {
  start(4, 2);
  ASSERT_TRUE(validationLayerPresent());
  GSDrawState plain = drawState(0, 6);
  // Clearing zmsk lets these draws write depth. Bit 16 of test turns the depth test on, and the 2
  // at bit 17 passes depths greater than or equal to the stored one, which is why the sprites
  // below rise from 5 to 9 in drawing order.
  plain.context.zbuf.zmsk = 0;
  plain.context.test = (uint64_t{1} << 16) | (uint64_t{2} << 17);
  GSDrawState blended = plain;
  blended.prim.abe = 1;
  // Four fields of two bits, 0, 1, 0 and 1 from the bottom up: source minus destination, times
  // source alpha, plus destination.
  blended.context.alpha = 0x44;
  GSDrawState masked = blended;
  // The mask covers half of each colour channel. A Vulkan write mask can only switch whole
  // channels, so the shader has to merge the bits with what the target holds.
  masked.context.frame.fbmsk = 0x0F0F0F0Fu;
  GSDrawState textured = plain;
  textured.prim.tme = 1;
  textured.prim.fst = 1;
  // Base 0 is also the frame being drawn, so the target samples itself. The two sixes are powers
  // of two, giving 64 by 64 texels.
  textured.context.tex0 = {0, 1, gs_psm::CT32, 6, 6, 1, 0};
  textured.context.clamp = 0;
  textured.texWidth = 64;
  textured.texHeight = 64;
  textured.bilinear = 1;
  // The two triangles share the diagonal from 64, 0 to 0, 64 and together cover a 64 by 64 square.
  backend->drawPrimitive(triangle(drawState(0, 3), vertex(0, 0, 0x80102030u), vertex(64, 0, 0x80102030u),
                                  vertex(0, 64, 0x80102030u)));
  backend->drawPrimitive(triangle(drawState(0, 3), vertex(64, 0, 0x80102030u), vertex(64, 64, 0x80102030u),
                                  vertex(0, 64, 0x80102030u)));
  for (int i = 0; i < 4; ++i) backend->drawPrimitive(sprite(plain, 4.0f * i, 0, 4.0f * i + 3, 8, 0x80FF0000u, 5));
  backend->drawPrimitive(sprite(blended, 0, 8, 32, 24, 0x4000FF00u, 6));
  backend->drawPrimitive(sprite(masked, 16, 16, 48, 40, 0x800000FFu, 7));
  GSPrimitive copy = sprite(textured, 32, 32, 64, 64, 0x80808080u, 8);
  // Texture coordinates count sixteenths, so 32 * 16 is 32 texels. The sprite reads the square
  // from 0 to 32 and writes the one from 32 to 64, so source and destination do not overlap.
  copy.vertices[1].u = 32 * 16;
  copy.vertices[1].v = 32 * 16;
  backend->drawPrimitive(copy);
  backend->drawPrimitive(sprite(plain, 0, 40, 8, 48, 0x80FFFFFFu, 9));
  backend->drawPrimitive(sprite(drawState(10, 6), 0, 0, 8, 8, 0x80FFFFFFu));
  backend->flush();
  GSDrawState depthCopy = drawState();
  // Frame bases count pages and texture bases count blocks, 32 to a page, so the copy goes from
  // page 100 to page 120. Both sides are Z32, and 16 texels map onto 16 pixels.
  depthCopy.context.frame = {120, 1, gs_psm::Z32, 0};
  depthCopy.prim.tme = 1;
  depthCopy.prim.fst = 1;
  depthCopy.context.tex0 = {100 * 32, 1, gs_psm::Z32, 6, 6, 1, 1};
  depthCopy.texWidth = 64;
  depthCopy.texHeight = 64;
  GSPrimitive depthSprite = sprite(depthCopy, 0, 0, 16, 16, 0x80808080u);
  depthSprite.vertices[1].u = 16 * 16;
  depthSprite.vertices[1].v = 16 * 16;
  backend->drawPrimitive(depthSprite);
  GSContext fill;
  // Base 10 was drawn as 32-bit colour above and is now filled as CT16 with a partial mask, so the
  // same memory changes format.
  fill.frame = {10, 1, gs_psm::CT16, 0x0003u};
  fill.scissor = {0, 63, 0, 31};
  EXPECT_TRUE(backend->fillFrame(fill, 0x80A0B0C0u));
  std::vector<uint8_t> memory;
  backend->snapshotVram(memory);
  EXPECT_EQ(memory.size(), kGSLocalMemoryBytes);
}

// Textures decoded from memory (one mipmapped), a transfer and a pixel
// written over GPU data, a CLUT load, and both display paths.
TEST_F(DrawPathTest, TexturesCoherenceAndTheDisplayAreValid) {
  start(4, 2);
  ASSERT_TRUE(validationLayerPresent());
  for (uint32_t i = 0; i < 64 * 64; ++i) {
    // The multiplier scatters the colour bits so that neighbouring texels differ, and the OR
    // forces alpha to 0xFF.
    gsWritePixel(vram.data(), gs_psm::CT32, 200 * 32, 1, i % 64, i / 64, 0xFF000000u | i * 2654435761u);
  }
  GSDrawState textured = drawState(0, 6);
  textured.prim.tme = 1;
  textured.prim.fst = 1;
  textured.context.tex0 = {200 * 32, 1, gs_psm::CT32, 6, 6, 1, 0};
  textured.texWidth = 64;
  textured.texHeight = 64;
  GSPrimitive uv = sprite(textured, 0, 0, 32, 32, 0x80808080u);
  uv.vertices[1].u = 64 * 16;
  uv.vertices[1].v = 64 * 16;
  backend->drawPrimitive(uv);
  GSDrawState filtered = textured;
  filtered.prim.type = 3;
  filtered.prim.fst = 0;
  filtered.bilinear = 1;
  GSVertex b = vertex(64, 0, 0x80808080u);
  GSVertex c = vertex(0, 64, 0x80808080u);
  b.s = 1.0f;
  c.t = 1.0f;
  backend->drawPrimitive(triangle(filtered, vertex(0, 0, 0x80808080u), b, c));
  backend->flush();

  // The rectangle of 8 by 2 pixels starts at x = 8 in frame 0, inside the sprite drawn above, and
  // needs 8 * 2 * 4 = 64 bytes. The pixel write and the CLUT load that follow use base 0 as well,
  // so each meets memory the GPU has drawn to.
  GSTransferRegs regs;
  regs.dbp = 0;
  regs.dbw = 1;
  regs.rrw = 8;
  regs.rrh = 2;
  regs.dsax = 8;
  regs.trxdir = 0;
  const std::vector<uint8_t> bytes(8 * 2 * 4, 0x77);
  backend->beginTransfer(regs);
  backend->writeTransfer(bytes.data(), static_cast<uint32_t>(bytes.size()));
  backend->writePixel(gs_psm::T4, 0, 1, 40, 40, 3);
  backend->loadClut({.psm = gs_psm::T8, .cbp = 0, .cpsm = gs_psm::CT32, .cld = 1}, GSTexClut{});

  backend->drawPrimitive(sprite(drawState(0, 6), 0, 0, 64, 64, 0x40305070u));
  backend->drawPrimitive(sprite(drawState(8, 6), 0, 0, 64, 64, 0x80C08010u));
  GSDisplayState display;
  // The low bits switch both display circuits on, and bit 5 selects the fixed blend value 128 from
  // bits 8 to 15, about one half. The display registers hold size minus one, so 63 means 64
  // pixels, and scale 2 makes the picture 128 wide.
  display.pmode = 3 | (1u << 5) | (uint64_t{128} << 8);
  display.dispfb1 = uint64_t{1} << 9;
  display.display1 = (uint64_t{63} << 32) | (uint64_t{63} << 44);
  display.dispfb2 = 8 | (uint64_t{1} << 9);
  display.display2 = display.display1;
  EXPECT_EQ(backend->readDisplay(display).width, 128u);
  display.pmode = 1;
  EXPECT_EQ(backend->readDisplay(display).width, 128u);
}

// Depth guides of single and multisampled buffers, a masked draw replayed
// into a guide, a depth buffer changing owner and guides switched off.
TEST_F(DrawPathTest, TheGuidesAreValid) {
  for (const uint32_t msaa : {1u, 4u}) {
    start(msaa, 2);
    ASSERT_TRUE(validationLayerPresent());
    backend->setGlInteropEnabled(true);
    for (uint32_t i = 0; i < 64 * 64; ++i) {
      // Alpha alternates by column, 0x80 on even ones and 0x40 on odd ones. The alpha test of the
      // masked sprite passes values from 0x80 up, so it draws every other texel column.
      gsWritePixel(vram.data(), gs_psm::CT32, 200 * 32, 1, i % 64, i / 64, (i % 2 == 0 ? 0x80u : 0x40u) << 24 | i);
    }
    GSDrawState depth = drawState(0, 6);
    depth.context.zbuf.zmsk = 0;
    depth.context.test = (uint64_t{1} << 16) | (uint64_t{1} << 17);
    GSDrawState tested = drawState(0, 6);
    tested.prim.tme = 1;
    tested.prim.fst = 1;
    tested.context.tex0 = {200 * 32, 1, gs_psm::CT32, 6, 6, 1, 1};
    tested.context.test = 1 | (uint64_t{5} << 1) | (uint64_t{0x80} << 4) | (uint64_t{1} << 16) | (uint64_t{1} << 17);
    tested.texWidth = 64;
    tested.texHeight = 64;
    // 4294967295 is the largest 32-bit depth. A float would round it up to 4294967296, while a
    // double holds it exactly.
    backend->drawPrimitive(sprite(depth, 0, 0, 32, 64, 0x80FFFFFFu, 4294967295.0));
    GSPrimitive masked = sprite(tested, 8, 8, 40, 40, 0x80808080u);
    masked.vertices[1].u = 32 * 16;
    masked.vertices[1].v = 32 * 16;
    backend->drawPrimitive(masked);
    GSDrawState other = depth;
    // Only the frame base changes while the depth settings stay the same, so the depth buffer
    // passes to another target. The next sprite takes it back.
    other.context.frame.fbp = 8;
    backend->drawPrimitive(sprite(other, 0, 0, 16, 16, 0x80FF00FFu, 1000.0));
    backend->drawPrimitive(sprite(depth, 0, 0, 64, 64, 0x80FFFFFFu, 0.0));
    backend->flush();
    {
      GSVulkanBackend::Impl& impl = *backend->impl();
      std::lock_guard lock(impl.mutex);
      for (auto& [key, target] : impl.renderTargets) impl.renderGuideForExport(target);
      impl.submitFrame(true);
    }
    backend->setGlInteropEnabled(false);
    backend->drawPrimitive(sprite(depth, 0, 0, 16, 16, 0x80FFFFFFu, 7.0));
    backend->flush();
  }
}

// The hand-off with plain images and semaphores standing in for exportable
// ones and the test playing OpenGL: single and merged circuits, guides, a
// re-export and the slots made again at a new size.
TEST_F(DrawPathTest, TheDisplayExportIsValid) {
  GSVulkanBackend::Impl& impl = start(4, 2);
  ASSERT_TRUE(validationLayerPresent());
  {
    std::lock_guard lock(impl.mutex);
    // The software device reports interopCapable as 0, so the flag is set by hand along with the
    // fake exporter, before the interop is enabled.
    impl.interopExporter = std::make_unique<FakeInteropExporter>(impl);
    impl.device.interopCapable = 1;
  }
  backend->setGlInteropEnabled(true);
  GSDrawState depth = drawState(0, 6);
  depth.context.zbuf.zmsk = 0;
  depth.context.test = (uint64_t{1} << 16) | (uint64_t{1} << 17);
  backend->drawPrimitive(sprite(depth, 0, 0, 32, 64, 0x80FF0000u, 4294967295.0));
  backend->drawPrimitive(sprite(drawState(8, 6), 0, 0, 64, 64, 0x80C08010u));
  backend->flush();
  GSDisplayState display;
  display.pmode = 1;
  display.dispfb1 = uint64_t{1} << 9;
  display.display1 = (uint64_t{63} << 32) | (uint64_t{63} << 44);
  GSDisplayState merged = display;
  merged.pmode = 3 | (1u << 5) | (uint64_t{128} << 8);
  merged.dispfb2 = 8 | (uint64_t{1} << 9);
  merged.display2 = display.display1;
  GSDisplayState taller = display;
  taller.display1 = (uint64_t{63} << 32) | (uint64_t{127} << 44);
  // The repeated entry exports the same merged picture again. The last one is 128 lines high
  // instead of 64, so the slots no longer fit.
  for (const GSDisplayState* shown : {&display, &merged, &merged, &taller}) {
    GSInteropFrame frame;
    if (!backend->exportDisplayFrame(*shown, frame)) {
      // A refused export with recreatePending set means the old images may still be imported. The
      // caller has to report its imports as released, and only then does the same export succeed.
      ASSERT_EQ(frame.recreatePending, 1);
      backend->markInteropImportsReleased();
      ASSERT_TRUE(backend->exportDisplayFrame(*shown, frame));
    }
    if (frame.needsGlSignal != 0) readSlotAsOpenGl(*backend, frame);
  }
  // Imports are reported as released before the images behind them are destroyed.
  backend->markInteropImportsReleased();
  backend->destroyInteropImages();
}

}  // namespace
