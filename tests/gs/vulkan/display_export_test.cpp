// The hand-off of the displayed picture to OpenGL: on the software device,
// which exports memory but not semaphores, it is off; with plain images and
// semaphores standing in for exportable ones the export does its GPU work,
// and the test plays OpenGL's part of the protocol.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <set>

#include "tests/gs/vulkan/draw_path_fixture.h"
#include "tests/gs/vulkan/fake_interop_exporter.h"
#include "tests/gs/vulkan/vulkan_call_counter.h"

namespace {

// Red sits in the lowest byte and alpha, 0x80, in the highest.
constexpr uint32_t kRed = 0x800000FFu;
constexpr uint32_t kGreen = 0x8000FF00u;

bool isResetFrame(const GSInteropFrame& frame) {
  GSInteropFrame reset;
  return std::memcmp(&frame, &reset, sizeof(frame)) == 0;
}

TEST_F(VulkanBackendTest, WithoutExportableSemaphoresTheHandOffIsOffAndTheExportAnswersFalse) {
  auto backend = makeBackend();
  ASSERT_TRUE(backend->isVulkanReady());
  EXPECT_FALSE(backend->isGlInteropActive());
  GSInteropFrame frame;
  // Stale values are put in first, so the check below proves that a refused export resets the
  // frame and does not just leave it alone.
  frame.valid = 1;
  frame.slot = 7;
  EXPECT_FALSE(backend->exportDisplayFrame(GSDisplayState{}, frame));
  EXPECT_TRUE(isResetFrame(frame));
  EXPECT_EQ(frame.dedicatedAllocation, 1);

  backend->markInteropSlotConsumed(0);
  EXPECT_EQ(backend->impl()->interop.importsReleased, 1) << "no slot exists to wait on";
  backend->setGlInteropEnabled(true);
  backend->destroyInteropImages();

  // From here on the calls go to the moved-from backend, which must still answer each of them
  // harmlessly.
  GSVulkanBackend moved(std::move(*backend));
  EXPECT_FALSE(backend->isGlInteropActive());
  EXPECT_FALSE(backend->exportDisplayFrame(GSDisplayState{}, frame));
  backend->markInteropSlotConsumed(0);
  backend->markInteropImportsReleased();
  backend->setGlInteropEnabled(false);
  backend->destroyInteropImages();
}

class DisplayExportTest : public DrawPathTest {
 protected:
  // Swaps in the fake exporter and sets the capability by hand, since the software device would
  // leave the hand-off off. The backend owns the exporter; the raw pointer only observes it. The
  // lock ends on return, so callers take it again before touching shared state.
  GSVulkanBackend::Impl& startExporting(uint32_t scale = 1) {
    GSVulkanBackend::Impl& impl = start(1, scale);
    std::lock_guard lock(impl.mutex);
    impl.interopExporter = std::make_unique<FakeInteropExporter>(impl);
    exporter = static_cast<FakeInteropExporter*>(impl.interopExporter.get());
    impl.device.interopCapable = 1;
    return impl;
  }

  // Circuit 1 alone over the 64 x 64 frame at page 0, or the size asked for.
  static GSDisplayState display(uint32_t width = 64, uint32_t height = 64) {
    // PMODE 1 turns on circuit 1 alone, and the 1 at bit 9 is a buffer width of one 64-pixel unit.
    // DISPLAY holds sizes less one, so 64 is stored as 63 at bits 32 and 44. The vblank count is
    // arbitrary and should come back as the frame's passthrough.
    GSDisplayState state;
    state.pmode = 1;
    state.dispfb1 = uint64_t{1} << 9;
    state.display1 = (uint64_t{width - 1} << 32) | (uint64_t{height - 1} << 44);
    state.vblankCount = 77;
    return state;
  }

  void drawFrame(uint32_t rgba) {
    backend->drawPrimitive(sprite(drawState(), 0, 0, 64, 64, rgba));
    backend->flush();
  }

  // Takes OpenGL's turn on a new publication. Tests call it before the slot is written again or
  // released; a frame handed back unchanged needs no such turn.
  void readAsOpenGl(const GSInteropFrame& frame) { readSlotAsOpenGl(*backend, frame); }

  // Takes the lock itself, so call it with the lock free. Coordinates are in the slot's own
  // pixels, which are upscaled when the scale is above 1.
  uint32_t slotPixel(uint32_t slot, uint32_t x, uint32_t y) {
    GSVulkanBackend::Impl& impl = *backend->impl();
    std::lock_guard lock(impl.mutex);
    VulkanImage& image = impl.interop.slots[slot].picture.image;
    return readImageLevel(impl, image, 0)[y * image.width + x];
  }

  FakeInteropExporter* exporter = nullptr;
};

TEST_F(DisplayExportTest, NothingShownExportsNothing) {
  startExporting();
  // The hand-off is active, so the refusal below comes from the display having both circuits off.
  EXPECT_TRUE(backend->isGlInteropActive());
  drawFrame(kRed);
  GSDisplayState nothing = display();
  nothing.pmode = 0;
  GSInteropFrame frame;
  EXPECT_FALSE(backend->exportDisplayFrame(nothing, frame));
  EXPECT_TRUE(isResetFrame(frame));
}

TEST_F(DisplayExportTest, PublicationsAlternateSlotsAndAnUnchangedDisplayIsHandedBackWithoutGpuWork) {
  GSVulkanBackend::Impl& impl = startExporting(2);
  drawFrame(kRed);
  GSInteropFrame first;
  ASSERT_TRUE(backend->exportDisplayFrame(display(), first));
  EXPECT_EQ(first.valid, 1);
  EXPECT_EQ(first.slot, 0u);
  EXPECT_EQ(first.prevValid, 0);
  EXPECT_EQ(first.releasePrev, 1);
  EXPECT_EQ(first.needsGlSignal, 1);
  EXPECT_EQ(first.generation, 1u);
  EXPECT_EQ(first.currentGeneration, 1u);
  EXPECT_EQ(first.width, 128u) << "upscaled";
  EXPECT_EQ(first.displayWidth, 64u);
  EXPECT_EQ(first.passthrough, 77u);
  EXPECT_EQ(first.dedicatedAllocation, 1);
  EXPECT_EQ(first.currentMemHandle, first.memHandle[0]);
  EXPECT_EQ(first.allocSize[0], 128u * 128u * 4u);
  EXPECT_EQ(first.guideValid, 0) << "guides are off";
  // Pixel 100, 100 exists only in the 128 x 128 upscaled picture.
  EXPECT_EQ(slotPixel(0, 100, 100), kRed) << "the target's pixels as they are";
  readAsOpenGl(first);

  drawFrame(kGreen);
  GSInteropFrame second;
  ASSERT_TRUE(backend->exportDisplayFrame(display(), second));
  EXPECT_EQ(second.slot, 1u);
  EXPECT_EQ(second.prevSlot, 0u);
  EXPECT_EQ(second.prevValid, 1);
  EXPECT_EQ(slotPixel(1, 3, 3), kGreen);
  readAsOpenGl(second);

  GSInteropFrame again;
  {
    VulkanCallCounter counter(impl.device.vk);
    GSDisplayState later = display();
    // Only the vblank count differs. It must not count as a changed display, yet the new value
    // still has to reach the frame.
    later.vblankCount = 78;
    ASSERT_TRUE(backend->exportDisplayFrame(later, again));
    EXPECT_EQ(counter.submissions, 0u);
    EXPECT_EQ(counter.imageCopies, 0u);
  }
  EXPECT_EQ(again.slot, 1u);
  EXPECT_EQ(again.needsGlSignal, 0);
  EXPECT_EQ(again.releasePrev, 0);
  EXPECT_EQ(again.passthrough, 78u);
  EXPECT_EQ(again.width, 128u);

  // Every export hands out descriptors of its own; the slots keep theirs.
  std::set<uint64_t> seen;
  for (const GSInteropFrame* frame : {&first, &second, &again}) {
    // Importing a file descriptor hands its ownership to the importer, so sharing one between two
    // frames would lead to a double close. Three frames with six descriptors each must give 18
    // different non-zero values.
    for (const uint64_t descriptor : {frame->memHandle[0], frame->memHandle[1], frame->vkDoneSem[0],
                                      frame->vkDoneSem[1], frame->glDoneSem[0], frame->glDoneSem[1]}) {
      EXPECT_NE(descriptor, 0u);
      EXPECT_TRUE(seen.insert(descriptor).second) << descriptor;
    }
  }
  drawFrame(kRed);
  GSInteropFrame third;
  ASSERT_TRUE(backend->exportDisplayFrame(display(), third));
  EXPECT_EQ(third.slot, 0u) << "written after OpenGL signalled it";
  readAsOpenGl(third);
  // The imports are declared released first, because the images may not be destroyed while OpenGL
  // still holds them.
  backend->markInteropImportsReleased();
  backend->destroyInteropImages();
  // Equal counts plus the loop below show that the slots' own descriptors were closed and no
  // others; those handed out are the receiver's to close.
  EXPECT_EQ(exporter->closedDescriptors.size(), exporter->keptDescriptors.size());
  for (const int descriptor : exporter->keptDescriptors) EXPECT_TRUE(exporter->wasClosed(descriptor)) << descriptor;
  for (const int descriptor : exporter->handedOutDescriptors) EXPECT_FALSE(exporter->wasClosed(descriptor));
}

// Fails without submitting anything, so no fence or semaphore is ever signalled. The error's value
// is -2, which is the number expected in the log.
VkResult VKAPI_CALL refuseSubmission(VkQueue, uint32_t, const VkSubmitInfo*, VkFence) {
  return VK_ERROR_OUT_OF_DEVICE_MEMORY;
}

TEST_F(DisplayExportTest, ARefusedSubmissionPublishesNothingAndLeavesNoFenceToWaitOn) {
  GSVulkanBackend::Impl& impl = startExporting();
  drawFrame(kRed);
  GSInteropFrame frame;
  testing::internal::CaptureStderr();
  {
    // The replacement lasts only for this block, so the retry further down reaches the real queue.
    ScopedDeviceEntry refusing(impl.device.vk.vkQueueSubmit, &refuseSubmission);
    EXPECT_FALSE(backend->exportDisplayFrame(display(), frame));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[vk-err] vkQueueSubmit (shared GL) failed: -2\n"), std::string::npos) << log;
  EXPECT_EQ(frame.valid, 0);
  {
    std::lock_guard lock(impl.mutex);
    EXPECT_EQ(impl.interop.slots[0].published, 0);
    // A slot left marked as submitted would make a later wait block on a fence that nothing will
    // signal.
    for (const FrameSlot& slot : impl.frames) EXPECT_EQ(slot.submitted, 0);
  }
  ASSERT_TRUE(backend->exportDisplayFrame(display(), frame));
  // The failed attempt used up no slot and left no predecessor, so the retry looks like a first
  // publication.
  EXPECT_EQ(frame.slot, 0u);
  EXPECT_EQ(frame.prevValid, 0);
  readAsOpenGl(frame);
}

TEST_F(DisplayExportTest, ANewSizeWaitsForTheImportsToBeReleased) {
  GSVulkanBackend::Impl& impl = startExporting();
  drawFrame(kRed);
  GSInteropFrame frame;
  ASSERT_TRUE(backend->exportDisplayFrame(display(), frame));
  readAsOpenGl(frame);
  VkImage held = VK_NULL_HANDLE;
  {
    std::lock_guard lock(impl.mutex);
    held = impl.interop.slots[0].picture.image.image;
  }

  GSInteropFrame resized;
  // The new height needs new images, but OpenGL still imports the old ones, so the export
  // publishes nothing and reports that a recreation is pending.
  EXPECT_FALSE(backend->exportDisplayFrame(display(64, 128), resized));
  EXPECT_EQ(resized.recreatePending, 1);
  EXPECT_EQ(resized.valid, 0);
  {
    std::lock_guard lock(impl.mutex);
    EXPECT_EQ(impl.interop.slots[0].picture.image.image, held) << "nothing destroyed while imported";
  }
  EXPECT_TRUE(exporter->closedDescriptors.empty());

  backend->markInteropImportsReleased();
  ASSERT_TRUE(backend->exportDisplayFrame(display(64, 128), resized));
  EXPECT_EQ(resized.generation, 2u);
  EXPECT_EQ(resized.height, 128u);
  EXPECT_EQ(resized.slot, 0u);
  EXPECT_EQ(resized.prevValid, 0);
  // Two slots with one memory descriptor and two semaphores each make six.
  EXPECT_EQ(exporter->closedDescriptors.size(), 6u) << "the old slots' own descriptors";
  readAsOpenGl(resized);
}

TEST_F(DisplayExportTest, GuidesTravelAtGsResolutionWithEachPublication) {
  startExporting(2);
  backend->setGlInteropEnabled(true);
  GSDrawState depth = drawState();
  // Depth writes are switched on and the test always passes, so the sprite leaves the largest
  // 32-bit depth, 1.0 in the depth image, over the left 32 columns.
  depth.context.zbuf.zmsk = 0;
  depth.context.test = (uint64_t{1} << 16) | (uint64_t{1} << 17);
  backend->drawPrimitive(sprite(depth, 0, 0, 32, 64, kRed, 4294967295.0));
  backend->flush();
  GSInteropFrame frame;
  ASSERT_TRUE(backend->exportDisplayFrame(display(), frame));
  EXPECT_EQ(frame.guideValid, 1);
  EXPECT_EQ(frame.guideWidth, 64u);
  EXPECT_EQ(frame.guideHeight, 64u);
  EXPECT_NE(frame.guideHandle[0], 0u);
  EXPECT_NE(frame.guideHandle[1], 0u);
  // The scale is 2, but the guide keeps the 64 x 64 GS size, at four bytes a pixel.
  EXPECT_EQ(frame.guideSize[0], 64u * 64u * 4u);
  GSVulkanBackend::Impl& impl = *backend->impl();
  {
    std::lock_guard lock(impl.mutex);
    VulkanImage& guide = impl.interop.slots[0].guide.image;
    const std::vector<uint32_t> pixels = readImageLevel(impl, guide, 0);
    // Row 10, column 5 lies under the sprite and column 40 lies beside it.
    EXPECT_EQ(pixels[10 * 64 + 5], 0xFFFF00FFu) << "depth 1: red and blue";
    EXPECT_EQ(pixels[10 * 64 + 40], 0xFF000000u) << "no depth";
  }
  readAsOpenGl(frame);
  backend->markInteropImportsReleased();
  backend->setGlInteropEnabled(false);
  std::lock_guard lock(impl.mutex);
  EXPECT_FALSE(impl.interop.slots[0].holdsAnything()) << "guide slots are dropped once released";
}

}  // namespace
