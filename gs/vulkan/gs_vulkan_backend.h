#pragma once
// The GS drawn on the GPU through Vulkan. A CPU backend lives inside it as the
// model of GS local memory and as the renderer whenever no device is ready,
// so every slot works on a machine without Vulkan.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gs/gs_cpu_state_record.h"
#include "gs/gs_raster_backend.h"

// The displayed picture in one of two shared images whose memory and
// semaphores OpenGL imports: each slot's memory descriptor, the semaphore
// Vulkan signals when the slot is written (vkDoneSem) and the one OpenGL
// signals when it has read it (glDoneSem), and what to sample now. Every
// descriptor of a frame an export returns is the caller's: it hands it to
// OpenGL, which takes ownership on import, or closes it. The current* fields
// repeat the descriptors of slot, they are not further ones.
struct GSInteropFrame {
  uint64_t memHandle[2] = {};
  uint64_t allocSize[2] = {};
  uint64_t vkDoneSem[2] = {};
  uint64_t glDoneSem[2] = {};
  uint32_t slot = 0;
  uint32_t prevSlot = 0;
  uint8_t prevValid = 0;
  uint8_t releasePrev = 0;    // a new publication
  uint8_t needsGlSignal = 0;  // OpenGL signals glDoneSem of slot after reading it
  // The shared images must be made again and the caller still holds imports.
  uint8_t recreatePending = 0;
  uint32_t width = 0;  // of the picture, in upscaled pixels
  uint32_t height = 0;
  uint32_t displayFbp = 0;
  uint32_t displayWidth = 0;  // GS pixels
  uint32_t displayHeight = 0;
  // Changes whenever the shared images are made again: the caller imports anew.
  uint64_t generation = 0;
  uint64_t passthrough = 0;  // the display state's tick word
  uint64_t currentMemHandle = 0;
  uint64_t currentAllocSize = 0;
  uint64_t currentVkDoneSem = 0;
  uint64_t currentGlDoneSem = 0;
  uint64_t currentGeneration = 0;
  uint32_t sourceFbp = 0;
  uint8_t preferredSource = 0;
  uint8_t dedicatedAllocation = 1;  // import the memory as a dedicated allocation
  uint8_t valid = 0;
  // The frame-interpolation guides of both slots, at GS resolution.
  uint64_t guideHandle[2] = {};
  uint64_t guideSize[2] = {};
  uint32_t guideWidth = 0;
  uint32_t guideHeight = 0;
  uint8_t guideValid = 0;
};

// The devices the backend may start on. A device of the CPU type draws far
// slower than the CPU renderer, so an automatic choice may refuse it.
enum class VulkanDeviceTypes { any, hardwareOnly };

class GSVulkanBackend : public GSRasterBackend, public GSCpuRecordHolder {

 public:
  struct Impl;

  // 0 for either takes VORLANE_GS_SCALE or VORLANE_GS_MSAA, else the default.
  // A device that cannot start leaves the backend drawing on the CPU.
  GSVulkanBackend(uint32_t requestedScale, uint32_t requestedMsaa,
                  VulkanDeviceTypes accepted = VulkanDeviceTypes::any);
  ~GSVulkanBackend() override;
  // A moved-from handle has no implementation: every call on it is neutral.
  GSVulkanBackend(GSVulkanBackend&& other) noexcept;
  GSVulkanBackend& operator=(GSVulkanBackend&&) = delete;

  void attachVram(uint8_t* localMemory, uint32_t sizeBytes) override;
  void reset() override;
  void drawPrimitive(const GSPrimitive& primitive) override;
  void drawTriangleList(const GSDrawState& state, const GSVertex* vertices, uint32_t triangleCount) override;
  void loadClut(const GSTex0& tex0, const GSTexClut& texclut) override;
  void beginTransfer(const GSTransferRegs& regs) override;
  void writeTransfer(const uint8_t* data, uint32_t bytes) override;
  void flush() override;
  void textureFlush() override;
  void synchronize(GSSyncReason reason) override;
  GSDisplayImage readDisplay(const GSDisplayState& display) override;
  bool fillFrame(const GSContext& context, uint32_t rgba) override;
  uint32_t readTransfer(uint8_t* out, uint32_t maxBytes) override;
  uint32_t readPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) override;
  void writePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) override;
  void snapshotVram(std::vector<uint8_t>& out) override;
  GSTransferStatus transferStatus() override;

  bool isVulkanReady() const;
  // "Unavailable" when no device was chosen.
  std::string deviceName() const;
  // The CPU-type device refused for VulkanDeviceTypes::hardwareOnly when no
  // other device could draw; empty otherwise.
  std::string refusedSoftwareDevice() const;
  // The device extensions the hand-off to OpenGL lacks, joined by " and ";
  // empty when it has both or the hand-off was not wanted.
  std::string missingInteropExtensions() const;

  // Quality settings; the getters answer 1 without an implementation.
  uint32_t scaleY() const;
  uint32_t scaleX() const;
  uint32_t msaaSamples() const;
  uint32_t maxMsaaSamples() const;
  // The sample counts the device can draw with: bits 1, 2 and 4.
  uint32_t supportedMsaaSampleMask() const;
  uint32_t anisotropy() const;
  uint32_t maxAnisotropy() const;
  // 0 for scale or MSAA takes the environment or the default again.
  void setScale(uint32_t requested);
  void setMsaaSamples(uint32_t requested);
  void setAnisotropy(uint32_t requested);
  void setMipmapsEnabled(bool enabled);
  void setAspectRatio(float aspect);

  // Texture dumps and the HD texture pack, set from VORLANE_DUMP_TEXTURES and
  // VORLANE_TEXTURE_PACK; the dump folder reads empty while dumping is off.
  std::string textureDumpDirectory() const;
  std::string texturePackDirectory() const;
  uint64_t texturePackImageCount() const;
  // Distinct textures replaced so far.
  uint64_t texturesReplacedCount() const;
  // Returns once every queued dump is written; the process ends without
  // running the renderer's teardown, which would otherwise do it.
  void finishTextureDumps();

  // After a state load without a backend record: GPU copies are rebuilt from memory.
  void resetCaches() override;
  // The embedded CPU backend's "GCPU" record; GPU results are in memory by then.
  void saveState(std::vector<uint8_t>& out) override;
  // False, with nothing changed, for a short or bad record.
  bool loadState(const uint8_t* data, uint64_t size, uint64_t& offset);
  void applyState(GSCpuStateRecord record) override;
  // Stores the pipeline cache for the next run; the host calls it as the window closes.
  void savePipelineCache();

  // The hand-off of the displayed picture to OpenGL without a copy. The
  // export answers false when the hand-off is off, nothing is shown, or the
  // shared images must be made again while the caller holds imports (then
  // frame.recreatePending is set: release them, mark it, export again).
  bool isGlInteropActive() const;
  bool exportDisplayFrame(const GSDisplayState& display, GSInteropFrame& frame);
  // OpenGL read the slot and signals its glDoneSem; the next write of it waits for that.
  void markInteropSlotConsumed(uint32_t slot);
  // The caller deleted every import: the shared images may be made again.
  void markInteropImportsReleased();
  // At exit, after the imports are released.
  void destroyInteropImages();
  // The guide images that travel with each exported frame for frame interpolation.
  void setGlInteropEnabled(bool enabled);

  // For the backend's own units and their tests; null after a move.
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};
