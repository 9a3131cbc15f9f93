// The two shared slots: made together at one size (and guide size), with an
// exportable image, guide and two semaphores each, and destroyed only once
// the caller holds no imports of them.

#include "gs/vulkan/interop_exporter.h"
#include "gs/vulkan/vulkan_backend_impl.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// Stricter than holdsAnything: handle and descriptor must both exist for the image to be usable,
// while either one alone still has to be cleaned up.
bool holdsImage(const ExportedImage& image) {
  return image.image.image != VK_NULL_HANDLE && image.descriptor != kNoDescriptor;
}

bool holdsSemaphore(const ExportedSemaphore& semaphore) {
  return semaphore.semaphore != VK_NULL_HANDLE && semaphore.descriptor != kNoDescriptor;
}

void destroyExportedImage(Impl& impl, ExportedImage& image) {
  impl.interopExporter->closeDescriptor(image.descriptor);
  impl.destroyImage(image.image);
  // Emptying the entry makes holdsAnything see it as gone and keeps the closed descriptor number
  // from being closed twice.
  image = ExportedImage{};
}

void destroyExportedSemaphore(Impl& impl, ExportedSemaphore& semaphore) {
  impl.interopExporter->closeDescriptor(semaphore.descriptor);
  if (semaphore.semaphore != VK_NULL_HANDLE) {
    impl.device.vk.vkDestroySemaphore(impl.device.device, semaphore.semaphore, nullptr);
  }
  semaphore = ExportedSemaphore{};
}

// Stops at the first failure and leaves what was already made in the slot; ensureInteropSlots then
// tears both slots down. A guide width of 0 means no guide is made.
bool createSlot(Impl& impl, InteropSlot& slot, uint32_t width, uint32_t height, GuideSize guide) {
  InteropExporter& exporter = *impl.interopExporter;
  slot.glSignalPending = 0;
  return exporter.createImage(width, height, slot.picture) &&
         (guide.width == 0 || exporter.createImage(guide.width, guide.height, slot.guide)) &&
         exporter.createSemaphore(slot.vulkanDone) && exporter.createSemaphore(slot.glDone);
}

}  // namespace

bool InteropSlot::holdsAnything() const {
  return picture.image.image != VK_NULL_HANDLE || picture.descriptor != kNoDescriptor ||
         guide.image.image != VK_NULL_HANDLE || guide.descriptor != kNoDescriptor ||
         vulkanDone.semaphore != VK_NULL_HANDLE || vulkanDone.descriptor != kNoDescriptor ||
         glDone.semaphore != VK_NULL_HANDLE || glDone.descriptor != kNoDescriptor;
}

// The guide has to match in both directions: a missing guide that is wanted and a leftover one
// that is not both make the slots incomplete.
bool GSVulkanBackend::Impl::interopSlotsComplete(bool wantGuide) const {
  for (const InteropSlot& slot : interop.slots) {
    if (!holdsImage(slot.picture) || !holdsSemaphore(slot.vulkanDone) || !holdsSemaphore(slot.glDone) ||
        holdsImage(slot.guide) != wantGuide) {
      return false;
    }
  }
  return true;
}

// Returns true when both slots exist at the asked sizes, whether kept or newly made. False with
// busy set means the caller must first release its imports and try again; false without it means
// there is no sharing for this request.
bool GSVulkanBackend::Impl::ensureInteropSlots(uint32_t width, uint32_t height, GuideSize guide, bool& busy) {
  busy = false;
  if (device.interopCapable == 0 || width == 0 || height == 0) return false;
  const bool wantGuide = guidesEnabled != 0 && guide.width != 0 && guide.height != 0;
  // A guide with one empty side, such as 640 x 0, becomes 0 x 0 here, so createSlot can decide by
  // the width alone.
  if (!wantGuide) guide = {};
  const auto sized = [](const ExportedImage& image, uint32_t w, uint32_t h) {
    return image.image.width == w && image.image.height == h;
  };
  bool fits = interopSlotsComplete(wantGuide);
  for (const InteropSlot& slot : interop.slots) {
    fits = fits && sized(slot.picture, width, height) && (!wantGuide || sized(slot.guide, guide.width, guide.height));
  }
  if (fits) return true;
  const bool held = interop.slots[0].holdsAnything() || interop.slots[1].holdsAnything();
  if (held && interop.importsReleased == 0) {
    busy = true;
    return false;
  }
  destroyInteropSlots();
  for (InteropSlot& slot : interop.slots) {
    if (!createSlot(*this, slot, width, height, guide)) {
      // Slots that cannot be made leave the copy to the host for the rest of the run.
      destroyInteropSlots();
      device.interopCapable = 0;
      return false;
    }
  }
  // Advances only when slots are really remade, so an unchanged generation means earlier imports
  // still refer to the same objects.
  ++interop.generation;
  interop.currentSlot = 1;
  interop.previousSlot = 0;
  interop.previousValid = 0;
  return true;
}

// Does not check importsReleased itself, so the caller must know that no imports are left. It also
// serves to clean up half-made slots.
void GSVulkanBackend::Impl::destroyInteropSlots() {
  const bool held = interop.slots[0].holdsAnything() || interop.slots[1].holdsAnything();
  if (held) {
    // Submitted work may still use the images or semaphores, and Vulkan forbids destroying them
    // before it has finished.
    device.vk.vkDeviceWaitIdle(device.device);
    for (InteropSlot& slot : interop.slots) {
      destroyExportedImage(*this, slot.picture);
      destroyExportedImage(*this, slot.guide);
      destroyExportedSemaphore(*this, slot.vulkanDone);
      destroyExportedSemaphore(*this, slot.glDone);
      slot = InteropSlot{};
    }
    interop.importsReleased = 1;
  }
  for (InteropSlot& slot : interop.slots) slot.glSignalPending = 0;
  interop.previousValid = 0;
  interop.cacheValid = 0;
  interop.currentSlot = 1;
  interop.previousSlot = 0;
}

// Forgets what was published but keeps the slots, their generation and glSignalPending, so a
// signal still expected from OpenGL is not lost.
void GSVulkanBackend::Impl::resetInteropFlags() {
  interop.previousValid = 0;
  for (InteropSlot& slot : interop.slots) slot.published = 0;
  interop.cacheValid = 0;
  interop.cachedFrame = GSInteropFrame{};
}

// Fills the frame with fresh descriptors of both slots, all or nothing. On success they belong to
// whoever receives the frame; on failure those already exported are closed and the frame is
// emptied. Passing guides as true requires slots that were made with a guide.
bool GSVulkanBackend::Impl::handOutDescriptors(GSInteropFrame& frame, bool guides) {
  InteropExporter& exporter = *interopExporter;
  bool complete = true;
  const auto handOut = [&complete](int descriptor) {
    complete = complete && descriptor != kNoDescriptor;
    return descriptor != kNoDescriptor ? static_cast<uint64_t>(descriptor) : 0;
  };
  for (uint32_t i = 0; i < 2; ++i) {
    const InteropSlot& slot = interop.slots[i];
    frame.memHandle[i] = handOut(exporter.exportImage(slot.picture));
    frame.allocSize[i] = slot.picture.allocSize;
    frame.vkDoneSem[i] = handOut(exporter.exportSemaphore(slot.vulkanDone));
    frame.glDoneSem[i] = handOut(exporter.exportSemaphore(slot.glDone));
    frame.guideHandle[i] = guides ? handOut(exporter.exportImage(slot.guide)) : 0;
    frame.guideSize[i] = guides ? slot.guide.allocSize : 0;
  }
  const uint32_t current = frame.slot & 1;
  // The current entries repeat the numbers from the arrays and are not descriptors of their own,
  // which is why the clean-up below goes through the arrays only. Closing these as well would
  // close the same descriptor twice.
  frame.currentMemHandle = frame.memHandle[current];
  frame.currentAllocSize = frame.allocSize[current];
  frame.currentVkDoneSem = frame.vkDoneSem[current];
  frame.currentGlDoneSem = frame.glDoneSem[current];
  if (complete) return true;
  for (uint64_t* descriptors : {frame.memHandle, frame.vkDoneSem, frame.glDoneSem, frame.guideHandle}) {
    for (uint32_t i = 0; i < 2; ++i) {
      if (descriptors[i] != 0) exporter.closeDescriptor(static_cast<int>(descriptors[i]));
    }
  }
  frame = GSInteropFrame{};
  return false;
}
