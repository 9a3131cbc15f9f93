#pragma once
// The renderer behind the GS front end. The GS owns exactly one backend and
// reaches it only through this interface.

#include <cstdint>
#include <vector>

#include "gs/gs_records.h"

// Why the GS asks for completed work; it always calls flush first.
enum class GSSyncReason : uint8_t {
  Finish = 0,
  Presentation = 2,
  StateSave = 3,
  ResetOrSwitch = 4,
};

// The privileged display registers and the frame records the display
// readback needs; all zero without a privileged register block.
struct GSDisplayState {
  uint64_t pmode = 0;
  uint64_t smode2 = 0;
  uint64_t dispfb1 = 0;
  uint64_t display1 = 0;
  uint64_t dispfb2 = 0;
  uint64_t display2 = 0;
  uint64_t bgcolor = 0;
  uint64_t vblankCount = 0;
  GSFrame frame[2];
  GSPreferredSource preferred;
};

// RGBA8 pixels, either packed (width x height x 4 bytes) or rows of width x 4
// bytes placed 2560 bytes apart; the vector's size tells which.
struct GSDisplayImage {
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t displayFbp = 0;
  uint32_t sourceFbp = 0;
  uint8_t preferred = 0;
};

struct GSTransferStatus {
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t total = 0;   // pixels in the transfer rectangle
  uint32_t copied = 0;  // pixels done
  uint32_t direction = 3;
  uint64_t pending = 0;  // local-to-host bytes not yet read
};

class GSRasterBackend {
 public:
  virtual ~GSRasterBackend() = default;

  // The backend works on this memory from now on and starts clean.
  virtual void attachVram(uint8_t* localMemory, uint32_t sizeBytes) = 0;
  // Drops CLUT, caches and transfer state.
  virtual void reset() = 0;
  virtual void drawPrimitive(const GSPrimitive& primitive) = 0;
  // Triangles i use vertices 3i, 3i+1, 3i+2. The default draws them one at a
  // time through drawPrimitive.
  virtual void drawTriangleList(const GSDrawState& state, const GSVertex* vertices, uint32_t triangleCount);
  virtual void loadClut(const GSTex0& tex0, const GSTexClut& texclut) = 0;
  virtual void beginTransfer(const GSTransferRegs& regs) = 0;
  // Host-to-local image data for the current transfer.
  virtual void writeTransfer(const uint8_t* data, uint32_t bytes) = 0;
  virtual void flush() = 0;
  // Texture data written so far becomes visible to later draws.
  virtual void textureFlush() = 0;
  // After StateSave and ResetOrSwitch, local memory holds all drawing so far.
  virtual void synchronize(GSSyncReason reason) = 0;
  virtual GSDisplayImage readDisplay(const GSDisplayState& display) = 0;
  // Fills the context's FRAME inside its scissor; false when nothing was filled.
  virtual bool fillFrame(const GSContext& context, uint32_t rgba) = 0;
  // Local-to-host data; returns the bytes copied.
  virtual uint32_t readTransfer(uint8_t* out, uint32_t maxBytes) = 0;
  virtual uint32_t readPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) = 0;
  virtual void writePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) = 0;
  // A copy of the whole local memory as the backend sees it.
  virtual void snapshotVram(std::vector<uint8_t>& out) = 0;
  virtual GSTransferStatus transferStatus() = 0;
};
