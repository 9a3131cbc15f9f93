#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "gs/gs_clut.h"
#include "gs/gs_cpu_state_record.h"
#include "gs/gs_dirty_tracking.h"
#include "gs/gs_image_transfer.h"
#include "gs/gs_local_memory.h"
#include "gs/gs_raster_backend.h"
#include "gs/gs_records.h"
#include "gs/gs_texture_cache.h"

struct GSSpritePageCache;
struct SpritePlan;
struct TrianglePlan;
class GSWorkerPool;

// The software GS: models local memory on a 4 MiB buffer owned by the guest
// memory model. Every public operation takes the backend mutex (not recursive);
// the Unlocked forms are for code that already holds it.
class alignas(64) GSCpuBackend : public GSRasterBackend, public GSCpuRecordHolder {
 public:
  GSCpuBackend();
  ~GSCpuBackend() override;
  GSCpuBackend(const GSCpuBackend&) = delete;
  GSCpuBackend& operator=(const GSCpuBackend&) = delete;

  // Throws std::invalid_argument for a non-null buffer under 4 MiB; null detaches.
  void attachVram(uint8_t* localMemory, uint32_t sizeBytes) override;
  void reset() override;
  void drawPrimitive(const GSPrimitive& primitive) override;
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

  // After a state load: CLUT and transfer kept, every page counts as changed.
  void resetCaches() override;
  // The "GCPU" save-state record; a load that fails changes neither the
  // backend nor offset.
  void saveState(std::vector<uint8_t>& out) override;
  bool loadState(const uint8_t* data, uint64_t size, uint64_t& offset);
  // A record parsed and checked whole; caches are rebuilt afterwards.
  void applyState(GSCpuStateRecord record) override;

  // The picture of the display circuits read from this backend's own memory.
  GSDisplayImage composeDisplay(const GSDisplayState& display);
  // Frame-buffer rectangles as RGBA8 words, row-major, origin at (0, 0); fbp in pages.
  // 16-bit colours widen to the top bits of each byte with alpha 0x80, so a
  // rectangle read and written back is unchanged.
  void readFrameRect(uint32_t fbp, uint32_t fbw, uint8_t psm, uint32_t width, uint32_t height, uint32_t* out);
  void writeFrameRect(uint32_t fbp, uint32_t fbw, uint8_t psm, uint32_t width, uint32_t height,
                      const uint32_t* pixels);

  // The decoded texture of a draw state, with its identity; null without memory.
  const uint32_t* fetchTexture(const GSDrawState& state, uint64_t& serial, uint64_t& keyHash, int32_t& width,
                               int32_t& height);

  // Callers hold the mutex.
  uint32_t readPixelUnlocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const;
  void writePixelUnlocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value);
  void markDirtyRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  uint32_t clutLookup(const GSDrawState& state, uint8_t index, uint8_t cpsm, uint8_t csm, uint8_t csa,
                      uint8_t psm) const;
  // The texels stay valid until the next lookup on this backend.
  const uint32_t* lookupTexture(const GSDrawState& state);
  bool isTextureDirty(const GSTexCacheEntry& entry) const;
  void dropDirtyTextures();
  GSDisplayImage composeDisplayUnlocked(const GSDisplayState& display) const;

  // The rasteriser, entered from drawPrimitive with the mutex held.
  void rasterizePrimitive(const GSPrimitive& primitive);
  void drawPoint(const GSDrawState& state, int32_t x, int32_t y, uint32_t depth, uint8_t r, uint8_t g, uint8_t b,
                 uint8_t a, uint8_t fog);
  void drawLine(const GSPrimitive& primitive);
  void drawTriangle(const GSPrimitive& primitive);
  // Fills a freshly made plan with the set-up and kernel choice of a triangle;
  // false when it draws nothing.
  bool planTriangle(const GSPrimitive& primitive, TrianglePlan& plan);
  // Fills a freshly made plan with the set-up of a sprite, copying the pages
  // it will read on several threads; false when it draws nothing.
  bool planSprite(const GSPrimitive& primitive, SpritePlan& plan);
  void drawSprite(const GSPrimitive& primitive);
  // This backend's sprite page copies, less those of pages written since the
  // last call, so that no copy is older than what the texture cache sees.
  GSSpritePageCache& spritePageCopies();
  // Marks a drawn rectangle of the frame (unless fully masked) and depth (when written).
  void markDrawnRect(const GSDrawState& state, int32_t x, int32_t y, int32_t width, int32_t height);
  // The page copy that texel reads from local memory go through; one thread at a time.
  GSPageCache& pageCache() { return clut_.pageCache; }

  // The pool that large draws and texture decodes run on; GSWorkerPool::instance
  // unless one was handed over.
  void setWorkerPool(GSWorkerPool& pool) { workerPool_ = &pool; }
  GSWorkerPool& workerPool();

  std::mutex& mutex() { return mutex_; }
  uint8_t* localMemory() const { return vram_; }
  uint32_t localMemorySize() const { return vramSize_; }
  const GSDirtySets& dirtySets() const { return dirty_; }
  const GSClutBuffer& clut() const { return clut_; }
  const GSTextureCache& textureCache() const { return *texCache_; }
  uint64_t cacheGeneration() const { return cacheGeneration_; }

 private:
  void resetUnlocked();
  void resetCachesUnlocked();
  void invalidatePageCaches();
  void resetTextureCache();
  uint64_t clutHashFor(const GSDrawState& state, const GSTexCacheKey& key, uint32_t* csm2Palette);
  const uint32_t* cachedPalette(const GSDrawState& state, const GSTexCacheKey& key);
  uint32_t chooseVictim();
  void unlinkEntry(uint32_t index);
  void decodeInto(GSTexCacheEntry& entry, const GSDrawState& state, const uint32_t* palette);

  std::mutex mutex_;
  GSWorkerPool* workerPool_ = nullptr;
  uint8_t* vram_ = nullptr;
  uint32_t vramSize_ = 0;
  GSPixelReader readers_[64];
  GSPixelWriter writers_[64];
  GSClutBuffer clut_;
  GSImageTransfer transfer_;
  uint64_t cacheGeneration_ = 1;
  GSDirtySets dirty_;
  std::unique_ptr<GSTextureCache> texCache_ = std::make_unique<GSTextureCache>();
};
