/*
 * Runs the raster backend on the host CPU, directly in the local memory bound by attachVram. Entry
 * points such as drawPrimitive and writeTransfer take mutex_ and pass the work on to the
 * rasteriser, transfer, CLUT and fill code. The Unlocked functions, and helpers such as
 * markDirtyRect and clutLookup, leave locking to their caller. Writes are noted in dirty_, which
 * textureFlush and spritePageCopies use to discard stale copies.
 */
#include "gs/gs_cpu_backend.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "gs/gs_frame_fill.h"
#include "gs/gs_profile.h"
#include "gs/gs_sprite_page_cache.h"
#include "gs/gs_worker_pool.h"

GSCpuBackend::GSCpuBackend() {
  gsBuildSwizzleTables();
  // One entry for each 6-bit PSM value, so the psm & 63 lookups below stay inside the filled
  // tables.
  for (uint32_t psm = 0; psm < 64; ++psm) {
    readers_[psm] = gsPixelReaderFor(psm);
    writers_[psm] = gsPixelWriterFor(psm);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  resetUnlocked();
}

// The sprite page cache is looked up by this object's address, so the entry has to go before
// another backend can get the same address.
GSCpuBackend::~GSCpuBackend() { gs_sprite_page_cache::release(this); }

GSWorkerPool& GSCpuBackend::workerPool() { return workerPool_ != nullptr ? *workerPool_ : GSWorkerPool::instance(); }

void GSCpuBackend::attachVram(uint8_t* localMemory, uint32_t sizeBytes) {
  // Checked before anything changes, so after the exception the earlier memory is still attached.
  // A null pointer is accepted and detaches the memory.
  if (localMemory != nullptr && sizeBytes < kGSLocalMemoryBytes) {
    throw std::invalid_argument("GS CPU backend requires at least 4 MiB of VRAM");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  vram_ = localMemory;
  vramSize_ = localMemory != nullptr ? sizeBytes : 0;
  resetUnlocked();
}

void GSCpuBackend::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  resetUnlocked();
}

void GSCpuBackend::resetUnlocked() {
  std::memset(clut_.entries, 0, sizeof(clut_.entries));
  clut_.cbp0 = 0;
  clut_.cbp1 = 0;
  clut_.changed = 1;
  // The version counts on instead of restarting, so a reader that remembers an older number
  // notices the cleared entries.
  ++clut_.version;
  invalidatePageCaches();
  dirty_.clear();
  resetTextureCache();
  std::fill(std::begin(texCache_->clutBlockHashes), std::end(texCache_->clutBlockHashes), 0);
  ++cacheGeneration_;
  transfer_.reset();
}

void GSCpuBackend::resetCaches() {
  std::lock_guard<std::mutex> lock(mutex_);
  resetCachesUnlocked();
}

// Unlike resetUnlocked, this keeps the CLUT entries, the remembered bases and the transfer in
// progress. All memory is marked dirty, so nothing derived from it earlier counts as current.
void GSCpuBackend::resetCachesUnlocked() {
  invalidatePageCaches();
  clut_.changed = 1;
  ++clut_.version;
  dirty_.setAll();
  resetTextureCache();
  // The version counter starts at 1 and does not reach all ones in practice, so this value cannot
  // match it.
  texCache_->memoClutVersion = ~uint64_t{0};
  texCache_->memoClutHash = 0;
  ++texCache_->texCacheSerial;
  ++cacheGeneration_;
}

void GSCpuBackend::invalidatePageCaches() {
  clut_.pageCache.tag = -1;
  gs_sprite_page_cache::invalidate(this);
}

// Copies of pages written since are dropped on each call, so fetch the cache again after writes; a
// reference kept from before may still hold old pages.
GSSpritePageCache& GSCpuBackend::spritePageCopies() {
  GSSpritePageCache& cache = gs_sprite_page_cache::cacheFor(this);
  cache.dropWritten(dirty_.pagesForCopies);
  return cache;
}

void GSCpuBackend::drawPrimitive(const GSPrimitive& primitive) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (vram_ == nullptr || primitive.vertexCount == 0) {
    return;
  }
  rasterizePrimitive(primitive);
}

// Needs no test for missing VRAM, since gsLoadClut returns at once on a null pointer.
void GSCpuBackend::loadClut(const GSTex0& tex0, const GSTexClut& texclut) {
  std::lock_guard<std::mutex> lock(mutex_);
  gsLoadClut(clut_, vram_, tex0, texclut);
}

void GSCpuBackend::beginTransfer(const GSTransferRegs& regs) {
  std::lock_guard<std::mutex> lock(mutex_);
  transfer_.begin(vram_, regs, dirty_);
}

void GSCpuBackend::writeTransfer(const uint8_t* data, uint32_t bytes) {
  if (data == nullptr || bytes == 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const uploadProfileScope profile(bytes);
  if (profile.enabled()) {
    // The class comes from the destination format of the current transfer's registers, which is
    // why it is read under the lock.
    gsCpuProfileCounters().uploadsByClass[gsUploadClassOf(transfer_.registers().dpsm)].fetch_add(
        1, std::memory_order_relaxed);
  }
  transfer_.write(vram_, data, bytes, dirty_);
}

void GSCpuBackend::flush() {}

void GSCpuBackend::textureFlush() {
  std::lock_guard<std::mutex> lock(mutex_);
  invalidatePageCaches();
  // Single-pixel marks are folded into the rectangles first, so that the drop that follows takes
  // them into account.
  dirty_.foldPixelsIntoRects();
  dropDirtyTextures();
}

void GSCpuBackend::synchronize(GSSyncReason) {}

bool GSCpuBackend::fillFrame(const GSContext& context, uint32_t rgba) {
  std::lock_guard<std::mutex> lock(mutex_);
  const fillProfileScope profile;
  return gsFillFrame(vram_, context, rgba, dirty_);
}

uint32_t GSCpuBackend::readTransfer(uint8_t* out, uint32_t maxBytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  return transfer_.read(out, maxBytes);
}

uint32_t GSCpuBackend::readPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  std::lock_guard<std::mutex> lock(mutex_);
  return readPixelUnlocked(psm, bp, bw, x, y);
}

// For callers that already hold mutex_. It is not recursive, so calling readPixel from there would
// deadlock.
uint32_t GSCpuBackend::readPixelUnlocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) const {
  if (vram_ == nullptr) {
    return 0;
  }
  return readers_[psm & 63](vram_, bp, bw, x, y);
}

void GSCpuBackend::writePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
  std::lock_guard<std::mutex> lock(mutex_);
  writePixelUnlocked(psm, bp, bw, x, y, value);
}

void GSCpuBackend::writePixelUnlocked(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y,
                                      uint32_t value) {
  if (vram_ == nullptr) {
    return;
  }
  writers_[psm & 63](vram_, bp, bw, x, y, value);
  // Without this mark, a texture cached from the pixel could outlive the next textureFlush.
  dirty_.markPixel(psm, bp, bw, x, y);
}

void GSCpuBackend::markDirtyRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w,
                                 uint32_t h) {
  dirty_.markRect(psm, bp, bw, x, y, w, h);
}

uint32_t GSCpuBackend::clutLookup(const GSDrawState& state, uint8_t index, uint8_t cpsm, uint8_t csm, uint8_t csa,
                                  uint8_t psm) const {
  return gsClutLookup(clut_, state.texa, index, cpsm, csm, csa, psm);
}

void GSCpuBackend::snapshotVram(std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (vram_ == nullptr) {
    out.clear();
    return;
  }
  // Hands out a separate copy that later draws do not touch. Without VRAM the result is empty,
  // which GS::setBackend takes as nothing to copy back.
  out.assign(vram_, vram_ + vramSize_);
}

GSTransferStatus GSCpuBackend::transferStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return transfer_.status();
}
