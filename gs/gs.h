#pragma once
// The GS front end: decoded general registers, the vertex queue and the
// active raster backend. GIF packets and register writes come in here and
// leave as draw records, transfers and CLUT loads for the backend.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "gs/gs_history.h"
#include "gs/gs_privileged_regs.h"
#include "gs/gs_raster_backend.h"
#include "gs/gs_records.h"

// Everything the register writes decode; plain data so it can be copied whole.
struct GSRegisterState {
  GSContext contexts[2];
  GSPrimAttributes active;  // the attributes drawn with
  GSPrimAttributes prim;
  GSPrimAttributes prmode;
  uint8_t r = 0x80;
  uint8_t g = 0x80;
  uint8_t b = 0x80;
  uint8_t a = 0x80;
  float q = 1.0f;
  float s = 0.0f;
  float t = 0.0f;
  uint16_t u = 0;
  uint16_t v = 0;
  uint8_t fog = 0;
  GSFogColor fogcol;
  uint8_t prmodecont = 1;  // 1: attributes from PRIM, 0: from PRMODE
  uint8_t pabe = 0;
  uint64_t scanmsk = 0;
  uint64_t dimx = 0;
  uint64_t dthe = 0;
  uint64_t colclamp = 0;
  GSTexa texa;
  GSTexClut texclut;
  GSTransferRegs transfer{.trxdir = 3};
  GSVertex queue[6];
  int32_t queuedVertexCount = 0;
  uint32_t kicksSincePrim = 0;
  GSPreferredSource preferred;
};
static_assert(std::is_trivially_copyable_v<GSRegisterState>);

// Time spent in GIF packets and their count while VORLANE_PROFILE is set; the
// host loop's report exchanges them with 0.
struct GSGifProfile {
  std::atomic<uint64_t> microseconds{0};
  std::atomic<uint64_t> packets{0};
};
GSGifProfile& gsGifProfile();

class GS {
 public:
  GS();
  ~GS();
  GS(const GS&) = delete;
  GS& operator=(const GS&) = delete;

  // Binds local memory and the privileged registers, attaches the memory to
  // the backend and resets.
  void initialize(uint8_t* localMemory, uint32_t sizeBytes, GSPrivilegedRegs* regs);
  void reset();
  // Replaces the renderer (a CPU renderer when backend is empty); the new one
  // starts from the old one's local memory. The GS takes the pointer.
  void setBackend(std::unique_ptr<GSRasterBackend>& backend);
  GSRasterBackend* backend() const { return backend_.get(); }

  // One GIF packet held in host memory.
  void processGifPacket(const uint8_t* data, uint32_t sizeBytes);
  bool tryFastImageUpload(const uint8_t* data, uint32_t sizeBytes);
  void uploadImage(uint64_t bitbltbuf, uint64_t trxpos, uint64_t trxreg, uint64_t trxdir, const uint8_t* pixels,
                   uint32_t bytes);

  // The caller holds the state mutex.
  void writeRegister(uint8_t id, uint64_t value);
  void writeRegisterLocked(uint8_t id, uint64_t value);
  // One PACKED quadword by its 4-bit register descriptor; caller holds the state mutex.
  void writePackedRegister(uint8_t descriptor, uint64_t low, uint64_t high);

  // Context 0 for index 0, context 1 otherwise; false when nothing was filled.
  bool fillContextFrame(uint32_t contextIndex, uint32_t rgba);

  // Runs after a vertex was written to the queue; drawing is false for the
  // XYZ3 registers and for ADC vertices.
  void vertexKick(bool drawing);
  void trackPreferredSource(const GSPrimitive& primitive);

  // The display registers as the readback sees them; all zero without a
  // privileged block. The caller holds the state mutex.
  GSDisplayState buildDisplayState() const;
  // False, leaving out untouched, without a backend or a privileged block.
  bool getDisplayState(GSDisplayState& out) const;
  // Once per presented frame: the backend's picture becomes the presented frame.
  void updatePresentation();
  // Packed RGBA8; false with every output cleared when there is no frame.
  bool copyPresentedFrame(std::vector<uint8_t>& out, uint32_t& width, uint32_t& height, uint32_t* displayFbp,
                          uint32_t* sourceFbp, bool* preferred) const;
  // pixels, width, height, displayFbp, sourceFbp, preferred; runs under the
  // presentation mutex, so it must not call back into these functions.
  using PresentedFrameCallback = std::function<void(const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, bool)>;
  bool withPresentedFrame(std::vector<uint8_t>& scratch, const PresentedFrameCallback& callback) const;

  // Debug capture starts paused; while it runs every triangle is kicked alone.
  void setHistoryPaused(bool paused);
  bool isHistoryPaused() const;
  // The caller holds the state mutex.
  GSHistoryEntry makeHistoryEntry(GSHistoryKind kind) const;
  void pushHistory(GSHistoryEntry& entry);
  void recordGifTagHistory(uint32_t packetSize, uint32_t nloop, uint8_t flg, uint32_t nreg);
  void recordDrawHistory(int32_t vertexCount);
  // The recorded entries, oldest first.
  std::vector<GSHistoryEntry> copyHistory() const;
  void clearHistory();
  GSDebugState captureDebugState() const;

  // Appends one "GSFS" payload ending with the backend's own record.
  void saveState(std::vector<uint8_t>& out);
  // Reads one payload at cursor; false, with the GS and cursor unchanged, when
  // the payload is short or bad. The history is not part of it.
  bool loadState(const uint8_t* data, uint64_t size, uint64_t& cursor);

  const GSRegisterState& registers() const { return regs_; }
  uint8_t* localMemory() const { return localMemory_; }
  uint32_t localMemorySize() const { return localMemorySize_; }
  GSPrivilegedRegs* privilegedRegs() const { return privileged_; }
  std::recursive_mutex& stateMutex() const { return stateMutex_; }
  std::mutex& backendMutex() const { return backendMutex_; }

 private:
  enum class PackedForm : uint8_t;

  struct PresentedFrame {
    std::vector<uint8_t> pixels;  // packed, or rows 2560 bytes apart
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t displayFbp = 0;
    uint32_t sourceFbp = 0;
    uint8_t preferred = 0;
    uint8_t hasFrame = 0;
  };
  void clearPresentedFrame();

  void resetRegisters();
  void writeVertex(uint16_t x, uint16_t y, double z, uint8_t fog);
  void writePackedVertex(uint8_t descriptor, uint64_t low, uint64_t high, bool exactZ);
  void writeDisplayRegister(uint8_t id, uint64_t value);
  void setPrivilegedCsrBit(uint64_t bit);
  void makeDrawState(GSDrawState& state) const;
  void countQueuedVertex();
  void advanceQueue(uint8_t type);

  uint64_t processTag(const uint8_t* data, uint32_t sizeBytes, uint64_t position);
  uint64_t processPackedTag(const uint8_t* data, uint32_t sizeBytes, uint64_t position, uint64_t tagLow,
                            uint64_t tagHigh);
  void processPackedLoops(PackedForm form, const uint8_t* data, uint32_t nloop, uint32_t nreg, uint64_t descriptors);
  void processTriangleList(PackedForm form, const uint8_t* data, uint32_t nloop, uint32_t nreg, uint64_t descriptors);
  bool triangleListAllowed(uint32_t nloop) const;

  uint8_t* localMemory_ = nullptr;
  uint32_t localMemorySize_ = 0;
  GSPrivilegedRegs* privileged_ = nullptr;
  mutable std::recursive_mutex stateMutex_;
  mutable std::mutex backendMutex_;
  mutable std::mutex presentationMutex_;
  PresentedFrame presented_;
  GSRegisterState regs_;
  uint32_t lastDisplayBaseBytes_ = 0;  // only a state load sets it
  GSHistoryRing history_;
  bool historyPaused_ = true;
  std::unique_ptr<GSRasterBackend> backend_;
};
