#pragma once
// The host loop's road of a picture the Vulkan renderer shares with OpenGL:
// an export on each new guest tick, an import whenever the renderer made new
// shared images, the textures handed to the presenter, and the semaphore or
// fence that hands each slot back once it was drawn. Main thread only.

#include <cstdint>
#include <mutex>

#include "host/gl_interop.h"
#include "host/setting_values.h"

struct FramePacingState;
struct GSDisplayState;
struct GSInteropFrame;
class PS2Runtime;
namespace ps2_present {
class FrameInterpPresenter;
}

// The renderer's side of the hand-off.
class SharedFrameSource {
 public:
  virtual ~SharedFrameSource() = default;
  // A renderer of this runtime hands its frames to OpenGL.
  virtual bool isActive() = 0;
  // Held from reading the display state until the picture is composed.
  virtual std::unique_lock<std::recursive_mutex> holdDisplay() = 0;
  virtual bool displayState(GSDisplayState& display) = 0;
  virtual bool exportFrame(const GSDisplayState& display, GSInteropFrame& frame) = 0;
  virtual void markImportsReleased() = 0;
  virtual void markSlotConsumed(uint32_t slot) = 0;
  virtual void destroyImages() = 0;
};

// The runtime's registered Vulkan renderer, one call per hold of the
// registration mutex; nothing happens while the runtime owns none.
class RegisteredVulkanFrameSource final : public SharedFrameSource {
 public:
  explicit RegisteredVulkanFrameSource(PS2Runtime& runtime) : runtime_(runtime) {}
  bool isActive() override;
  std::unique_lock<std::recursive_mutex> holdDisplay() override;
  bool displayState(GSDisplayState& display) override;
  bool exportFrame(const GSDisplayState& display, GSInteropFrame& frame) override;
  void markImportsReleased() override;
  void markSlotConsumed(uint32_t slot) override;
  void destroyImages() override;

 private:
  PS2Runtime& runtime_;
};

// This host frame's shared picture; one not taken is uploaded instead.
struct SharedFrame {
  bool taken = false;
  bool newPicture = false;
  bool needsGlSignal = false;  // false for a frame shown again
  uint32_t slot = 0;
  uint32_t previousSlot = 0;
  bool previousUsable = false;
  uint32_t width = 0;
  uint32_t height = 0;
};

// What the presenter samples; 0 where there is nothing.
struct SharedFrameTextures {
  uint32_t current = 0;
  uint32_t previous = 0;
  uint32_t guide = 0;
  uint32_t previousGuide = 0;
};

using DescriptorCloser = void (*)(int descriptor);

class SharedFrameRoad {
 public:
  // closeDescriptor closes the descriptors of exported frames that OpenGL did not import.
  SharedFrameRoad(GlInteropState& state, SharedFrameSource& source, ps2_present::FrameInterpPresenter& presenter,
                  DescriptorCloser closeDescriptor);

  // A new export when the tick moved, no frame is held or one is forced;
  // else the held frame again.
  SharedFrame take(uint64_t tick, HostDisplayFilterMode filter, FramePacingState& pacing);
  SharedFrameTextures textures(const SharedFrame& frame) const;
  // Before any pass samples a newly written slot.
  void beforeSampling(const SharedFrame& frame);
  // After the presenter drew; previousRead when the previous slot was sampled too.
  void handBack(const SharedFrame& frame, bool previousRead);
  // At exit, while the window exists.
  void release();

 private:
  void waitForSlotsVulkanMayWrite();
  bool exportNewest(GSInteropFrame& frame);
  bool needsImport(const GSInteropFrame& frame) const;
  void closeDescriptors(GSInteropFrame& frame) const;
  SharedFrame heldFrame() const;

  GlInteropState& state_;
  SharedFrameSource& source_;
  ps2_present::FrameInterpPresenter& presenter_;
  DescriptorCloser closeDescriptor_;
  uint32_t heldWidth_ = 0;
  uint32_t heldHeight_ = 0;
};
