/*
 * Brings pictures from the Vulkan renderer to OpenGL through shared images in two alternating
 * slots. take() waits for the slots the renderer may write, exports the newest picture, and
 * imports the images again when they have changed. The caller then runs beforeSampling(), draws
 * with textures(), and calls handBack() so that the renderer can reuse the slot. The shared
 * GlInteropState remembers the slots on show, which lets a repeated tick return the same picture
 * without another export.
 */
#include "host/shared_frame.h"

#include "gs/gs.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "host/frame_presenter.h"
#include "rl/rlgl.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_runtime.h"

bool RegisteredVulkanFrameSource::isActive() {
  // If the callback does not run, this starting value is the answer.
  bool active = false;
  withOwnedVulkanBackend(runtime_,
                         [&](ActiveVulkanBackend& registration) { active = registration.backend->isGlInteropActive(); });
  return active;
}

// The GS state: a game swaps buffers without a GS lock and at once draws into
// the one shown before, which must not reach the picture being composed.
std::unique_lock<std::recursive_mutex> RegisteredVulkanFrameSource::holdDisplay() {
  // The lock belongs to the caller and ends with the returned object; exportNewest keeps it until
  // it returns.
  return std::unique_lock(runtime_.gs.stateMutex());
}

bool RegisteredVulkanFrameSource::displayState(GSDisplayState& display) { return runtime_.gs.getDisplayState(display); }

bool RegisteredVulkanFrameSource::exportFrame(const GSDisplayState& display, GSInteropFrame& frame) {
  bool exported = false;
  withOwnedVulkanBackend(runtime_, [&](ActiveVulkanBackend& registration) {
    exported = registration.backend->exportDisplayFrame(display, frame);
  });
  return exported;
}

void RegisteredVulkanFrameSource::markImportsReleased() {
  withOwnedVulkanBackend(runtime_,
                         [](ActiveVulkanBackend& registration) { registration.backend->markInteropImportsReleased(); });
}

void RegisteredVulkanFrameSource::markSlotConsumed(uint32_t slot) {
  withOwnedVulkanBackend(runtime_,
                         [slot](ActiveVulkanBackend& registration) { registration.backend->markInteropSlotConsumed(slot); });
}

void RegisteredVulkanFrameSource::destroyImages() {
  withOwnedVulkanBackend(runtime_,
                         [](ActiveVulkanBackend& registration) { registration.backend->destroyInteropImages(); });
}

// State, source and presenter are kept as references, so they must outlive this object.
SharedFrameRoad::SharedFrameRoad(GlInteropState& state, SharedFrameSource& source,
                                 ps2_present::FrameInterpPresenter& presenter, DescriptorCloser closeDescriptor)
    : state_(state), source_(source), presenter_(presenter), closeDescriptor_(closeDescriptor) {}

SharedFrame SharedFrameRoad::take(uint64_t tick, HostDisplayFilterMode filter, FramePacingState& pacing) {
  if (!isGlInteropUsable(state_) || !source_.isActive()) return SharedFrame{};
  const int64_t now = static_cast<int64_t>(tick);
  // The same tick gives the picture already held, unless forceExport asks for a new one.
  if (state_.haveFrame != 0 && now == state_.lastTick && state_.forceExport == 0) {
    return hasGlInteropImports(state_) ? heldFrame() : SharedFrame{};
  }
  // This must come before the export, because the renderer may write a slot that OpenGL is still
  // reading.
  waitForSlotsVulkanMayWrite();
  GSInteropFrame frame;
  if (!exportNewest(frame) || frame.valid == 0) {
    // A failed export can still have filled in some descriptors. Clearing haveFrame makes the next
    // call try again, even on the same tick, and wait for both slots.
    closeDescriptors(frame);
    state_.haveFrame = 0;
    return SharedFrame{};
  }
  // The import uses the frame's descriptors, so they are closed only after it. The presenter's
  // history is dropped first, as the pictures behind it are about to be replaced.
  if (needsImport(frame)) {
    presenter_.invalidateHistory();
    importInteropFrame(state_, frame, filter);
  }
  closeDescriptors(frame);
  if (!hasGlInteropImports(state_)) return SharedFrame{};
  SharedFrame shared;
  shared.taken = true;
  shared.needsGlSignal = frame.needsGlSignal != 0;
  shared.newPicture = frame.releasePrev != 0;
  // The mask keeps the index at 0 or 1, so it always fits the two slots.
  shared.slot = frame.slot & 1;
  shared.previousSlot = frame.prevSlot & 1;
  // If both indexes name one slot, there is no separate earlier picture to use.
  shared.previousUsable = frame.prevValid != 0 && shared.previousSlot != shared.slot;
  shared.width = frame.width;
  shared.height = frame.height;
  state_.currentSlot = shared.slot;
  state_.previousSlot = shared.previousSlot;
  state_.previousUsable = shared.previousUsable ? 1 : 0;
  heldWidth_ = shared.width;
  heldHeight_ = shared.height;
  state_.haveFrame = 1;
  state_.forceExport = 0;
  state_.lastTick = now;
  // Pacing is updated only for a newly exported picture; a held or failed one leaves it as it was.
  pacing.tick = tick;
  pacing.valid = 1;
  return shared;
}

// The renderer writes the slot it does not show; without a frame it may write either.
void SharedFrameRoad::waitForSlotsVulkanMayWrite() {
  if (!hasGlInteropImports(state_)) return;
  if (state_.haveFrame != 0) {
    // With slot 0 on show the renderer writes slot 1, so only that fence matters.
    waitInteropFence(state_, state_.currentSlot ^ 1);
    return;
  }
  waitInteropFence(state_, 0);
  waitInteropFence(state_, 1);
}

// Shared images the renderer must make again are released first, and the
// export is tried once more with the same display.
bool SharedFrameRoad::exportNewest(GSInteropFrame& frame) {
  // Held over the display read and both export attempts, so that they work from the same GS state.
  const std::unique_lock<std::recursive_mutex> hold = source_.holdDisplay();
  GSDisplayState display{};
  if (!source_.displayState(display)) return false;
  if (source_.exportFrame(display, frame)) return true;
  if (frame.recreatePending == 0) return false;
  closeDescriptors(frame);
  // The order matters: history goes before the textures it refers to, and the renderer is told
  // only once OpenGL has let go of the images.
  presenter_.invalidateHistory();
  releaseGlInteropImports(state_);
  source_.markImportsReleased();
  // The second attempt starts from an empty frame, so no flag of the first one is left in it.
  frame = GSInteropFrame{};
  return source_.exportFrame(display, frame);
}

bool SharedFrameRoad::needsImport(const GSInteropFrame& frame) const {
  // A zero generation means the frame's own field is not filled in, and currentGeneration is used
  // instead. A guide image that appears or disappears also calls for a new import.
  const uint64_t generation = frame.generation != 0 ? frame.generation : frame.currentGeneration;
  return generation != state_.importedGeneration || !hasGlInteropImports(state_) ||
         (frame.guideValid != 0) != (state_.guideValid != 0);
}

// Every descriptor of an exported frame is the host's; the current* fields
// repeat those of the slot.
void SharedFrameRoad::closeDescriptors(GSInteropFrame& frame) const {
  for (uint64_t* descriptors : {frame.memHandle, frame.vkDoneSem, frame.glDoneSem, frame.guideHandle}) {
    for (uint32_t slot = 0; slot < kInteropSlots; ++slot) {
      if (descriptors[slot] != 0) closeDescriptor_(static_cast<int>(descriptors[slot]));
      // Zero marks an empty entry, so a second call on the same frame closes nothing; take() does
      // call this again after a failed retry.
      descriptors[slot] = 0;
    }
  }
  // These copies are cleared but not closed: closing one number twice could hit a descriptor
  // opened in between.
  frame.currentMemHandle = 0;
  frame.currentVkDoneSem = 0;
  frame.currentGlDoneSem = 0;
}

SharedFrame SharedFrameRoad::heldFrame() const {
  SharedFrame held;
  held.taken = true;
  held.slot = state_.currentSlot;
  held.previousSlot = state_.previousSlot;
  held.previousUsable = state_.previousUsable != 0;
  held.width = heldWidth_;
  held.height = heldHeight_;
  return held;
}

SharedFrameTextures SharedFrameRoad::textures(const SharedFrame& frame) const {
  SharedFrameTextures textures;
  if (!frame.taken) return textures;
  textures.current = state_.texture[frame.slot];
  if (frame.previousUsable) textures.previous = state_.texture[frame.previousSlot];
  // The guide textures are filled in only while the imported images include them.
  if (state_.guideValid != 0) {
    textures.guide = state_.guideTexture[frame.slot];
    if (frame.previousUsable) textures.previousGuide = state_.guideTexture[frame.previousSlot];
  }
  return textures;
}

void SharedFrameRoad::beforeSampling(const SharedFrame& frame) {
  if (!frame.taken || !frame.needsGlSignal) return;
  // rlgl gathers draws in a batch; sending them first keeps earlier drawing ahead of the wait.
  rlDrawRenderBatchActive();
  waitInteropSemaphore(state_, frame.slot);
}

void SharedFrameRoad::handBack(const SharedFrame& frame, bool previousRead) {
  if (!frame.taken) return;
  // Draws that sample the slot may still sit in the batch. The signal or fence must follow them,
  // or the renderer could overwrite the picture before it is read.
  rlDrawRenderBatchActive();
  if (frame.needsGlSignal) {
    signalInteropSemaphore(state_, frame.slot);
    source_.markSlotConsumed(frame.slot);
  } else {
    // Without a semaphore, this fence is what waitForSlotsVulkanMayWrite later waits on.
    insertInteropFence(state_, frame.slot);
  }
  // The earlier slot needs its own fence when it was read too, since the renderer writes that one
  // next.
  if (previousRead && frame.previousUsable) insertInteropFence(state_, frame.previousSlot);
}

void SharedFrameRoad::release() {
  // OpenGL lets go of its imports before the renderer destroys the images behind them.
  releaseGlInteropImports(state_);
  source_.destroyImages();
}
