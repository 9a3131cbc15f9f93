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

class GSVulkanBackend : public GSRasterBackend, public GSCpuRecordHolder {
 public:
  struct Impl;

  // 0 for either takes VORLANE_GS_SCALE or VORLANE_GS_MSAA, else the default.
  // A device that cannot start leaves the backend drawing on the CPU.
  GSVulkanBackend(uint32_t requestedScale, uint32_t requestedMsaa);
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

  // Quality settings; the getters answer 1 without an implementation.
  uint32_t scaleY() const;
  uint32_t scaleX() const;
  uint32_t msaaSamples() const;
  uint32_t maxMsaaSamples() const;
  uint32_t anisotropy() const;
  uint32_t maxAnisotropy() const;
  // 0 for scale or MSAA takes the environment or the default again.
  void setScale(uint32_t requested);
  void setMsaaSamples(uint32_t requested);
  void setAnisotropy(uint32_t requested);
  void setMipmapsEnabled(bool enabled);
  void setAspectRatio(float aspect);
  // The per-target depth images of the presenter's motion estimate.
  void setDepthGuideEnabled(bool enabled);

  // After a state load without a backend record: GPU copies are rebuilt from memory.
  void resetCaches() override;
  // The embedded CPU backend's "GCPU" record; GPU results are in memory by then.
  void saveState(std::vector<uint8_t>& out) override;
  // False, with nothing changed, for a short or bad record.
  bool loadState(const uint8_t* data, uint64_t size, uint64_t& offset);
  void applyState(GSCpuStateRecord record) override;
  // Stores the pipeline cache for the next run; the host calls it as the window closes.
  void savePipelineCache();

  // For the backend's own units and their tests; null after a move.
  Impl* impl() const { return impl_.get(); }

 private:
  std::unique_ptr<Impl> impl_;
};
