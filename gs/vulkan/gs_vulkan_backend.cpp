/*
 * Puts one lock and one choice of renderer in front of the Vulkan implementation. A call that
 * touches shared state goes through locked(), which takes the mutex and runs a small body on the
 * Impl; draws, transfers and display reads then test isReady() and go to the GPU path or to the
 * embedded CPU backend. GS memory is read back from the CPU backend's byte image, so those reads
 * first sync the render targets into it. The scalar getters and isVulkanReady() skip the lock, and
 * a moved-from handle makes calls neutral.
 */
#include "gs/vulkan/gs_vulkan_backend.h"

#include <mutex>
#include <utility>

#include "gs/vulkan/vulkan_backend_impl.h"
#include "gs/vulkan/vulkan_profile.h"

namespace {

using Impl = GSVulkanBackend::Impl;

// Runs body(impl) under the implementation lock; without an implementation
// the call answers neutral.
template <typename Result, typename Body>
Result locked(Impl* impl, Result neutral, Body&& body) {
  if (impl == nullptr) return neutral;
  // The lock is held until the body's result has been converted to Result, so a string copied out
  // of the implementation is complete before another thread can take the lock. Result is deduced
  // from neutral alone: passing 0u makes the answer a uint32_t.
  std::lock_guard lock(impl->mutex);
  return body(*impl);
}

// The overload for bodies without a result; the argument count picks between the two. Without an
// implementation the body does not run, so a caller with an output to reset must do that itself,
// as snapshotVram does.
template <typename Body>
void locked(Impl* impl, Body&& body) {
  if (impl == nullptr) return;
  std::lock_guard lock(impl->mutex);
  body(*impl);
}

}  // namespace

GSVulkanBackend::GSVulkanBackend(uint32_t requestedScale, uint32_t requestedMsaa, VulkanDeviceTypes accepted)
    : impl_(std::make_unique<Impl>(requestedScale, requestedMsaa, accepted)) {}

// Defaulted here and not in the header because unique_ptr needs the complete Impl to delete it,
// and the header only declares that type.
GSVulkanBackend::~GSVulkanBackend() = default;

// Only the pointer moves, so the mutex and all state stay at the same address inside the Impl. No
// lock is taken: no other thread may be using the source handle during the move.
GSVulkanBackend::GSVulkanBackend(GSVulkanBackend&& other) noexcept : impl_(std::move(other.impl_)) {}

void GSVulkanBackend::attachVram(uint8_t* localMemory, uint32_t sizeBytes) {
  locked(impl(), [&](Impl& impl) { impl.attachVramLocked(localMemory, sizeBytes); });
}

void GSVulkanBackend::reset() {
  locked(impl(), [](Impl& impl) { impl.resetLocked(); });
}

void GSVulkanBackend::drawPrimitive(const GSPrimitive& primitive) {
  locked(impl(), [&](Impl& impl) {
    // Returning the void call leaves the body early, so a draw goes to exactly one renderer.
    if (!impl.isReady()) return impl.cpu.drawPrimitive(primitive);
    // Opened after the lock and the readiness test, so the scope covers neither the wait for the
    // mutex nor draws that the CPU backend takes.
    const VulkanProfileScope profile(VulkanProfileCounters::Submit);
    impl.queuePrimitive(primitive);
  });
}

void GSVulkanBackend::drawTriangleList(const GSDrawState& state, const GSVertex* vertices, uint32_t triangleCount) {
  locked(impl(), [&](Impl& impl) {
    if (!impl.isReady()) return impl.cpu.drawTriangleList(state, vertices, triangleCount);
    const VulkanProfileScope profile(VulkanProfileCounters::Submit);
    impl.drawTriangleListLocked(state, vertices, triangleCount);
  });
}

void GSVulkanBackend::loadClut(const GSTex0& tex0, const GSTexClut& texclut) {
  locked(impl(), [&](Impl& impl) { impl.loadClutLocked(tex0, texclut); });
}

void GSVulkanBackend::beginTransfer(const GSTransferRegs& regs) {
  locked(impl(), [&](Impl& impl) {
    if (!impl.isReady()) return impl.cpu.beginTransfer(regs);
    const VulkanProfileScope profile(VulkanProfileCounters::BeginTransfer);
    impl.beginTransferLocked(regs);
  });
}

void GSVulkanBackend::writeTransfer(const uint8_t* data, uint32_t bytes) {
  locked(impl(), [&](Impl& impl) {
    if (!impl.isReady()) return impl.cpu.writeTransfer(data, bytes);
    const VulkanProfileScope profile(VulkanProfileCounters::UploadImage);
    impl.writeTransferLocked(data, bytes);
  });
}

void GSVulkanBackend::flush() {
  locked(impl(), [](Impl& impl) {
    if (!impl.isReady()) return;
    const VulkanProfileScope profile(VulkanProfileCounters::FlushSync);
    impl.flushBatch();
  });
}

// Reads of memory that must see every draw get the GPU's results first.
void GSVulkanBackend::synchronize(GSSyncReason reason) {
  locked(impl(), [&](Impl& impl) {
    if (!impl.isReady()) return;
    const VulkanProfileScope profile(VulkanProfileCounters::FlushSync);
    // These two reasons need the render targets' pixels in GS memory. For the others the queued
    // batch is flushed and the targets stay unsynced here; readTransfer, readPixel and
    // snapshotVram sync for themselves.
    if (reason == GSSyncReason::StateSave || reason == GSSyncReason::ResetOrSwitch) {
      impl.syncAllTargets();
    } else {
      impl.flushBatch();
    }
  });
}

void GSVulkanBackend::textureFlush() {
  locked(impl(), [](Impl& impl) {
    const VulkanProfileScope profile(VulkanProfileCounters::FlushSync);
    impl.textureFlushLocked();
  });
}

GSDisplayImage GSVulkanBackend::readDisplay(const GSDisplayState& display) {
  return locked(impl(), GSDisplayImage{}, [&](Impl& impl) {
    return impl.isReady() ? impl.readDisplayLocked(display) : impl.cpu.readDisplay(display);
  });
}

bool GSVulkanBackend::fillFrame(const GSContext& context, uint32_t rgba) {
  return locked(impl(), false, [&](Impl& impl) {
    return impl.isReady() ? impl.fillFrameLocked(context, rgba) : impl.cpu.fillFrame(context, rgba);
  });
}

uint32_t GSVulkanBackend::readTransfer(uint8_t* out, uint32_t maxBytes) {
  return locked(impl(), 0u, [&](Impl& impl) {
    // The bytes come from the CPU backend, while the newest pixels may exist only in a render
    // target, so the sync has to come before the read.
    if (impl.isReady()) impl.syncAllTargets();
    return impl.cpu.readTransfer(out, maxBytes);
  });
}

uint32_t GSVulkanBackend::readPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  return locked(impl(), 0u, [&](Impl& impl) {
    // Even a single pixel takes the sync of all targets, which makes this costly to call in a
    // loop.
    if (impl.isReady()) impl.syncAllTargets();
    return impl.cpu.readPixel(psm, bp, bw, x, y);
  });
}

void GSVulkanBackend::writePixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t value) {
  locked(impl(), [&](Impl& impl) {
    if (!impl.isReady()) return impl.cpu.writePixel(psm, bp, bw, x, y, value);
    impl.writePixelLocked(psm, bp, bw, x, y, value);
  });
}

void GSVulkanBackend::snapshotVram(std::vector<uint8_t>& out) {
  // The void overload of locked() does nothing without an implementation, so out is emptied here;
  // otherwise the caller would take its old contents for a snapshot.
  if (impl() == nullptr) out.clear();
  locked(impl(), [&](Impl& impl) {
    if (impl.isReady()) impl.syncAllTargets();
    impl.cpu.snapshotVram(out);
  });
}

GSTransferStatus GSVulkanBackend::transferStatus() {
  return locked(impl(), GSTransferStatus{}, [](Impl& impl) {
    // The status comes from the CPU backend with or without a device, and needs no sync because it
    // reads no pixels.
    const VulkanProfileScope profile(VulkanProfileCounters::Snapshot);
    return impl.cpu.transferStatus();
  });
}

// Read without the lock; the drawing and transfer calls test isReady() again once they hold it.
bool GSVulkanBackend::isVulkanReady() const { return impl() != nullptr && impl()->isReady(); }

// A const method can still take the lock because impl() returns a non-const pointer.
std::string GSVulkanBackend::deviceName() const {
  return locked(impl(), std::string("Unavailable"),
                [](Impl& impl) { return impl.deviceName.empty() ? std::string("Unavailable") : impl.deviceName; });
}

std::string GSVulkanBackend::refusedSoftwareDevice() const {
  return locked(impl(), std::string(), [](Impl& impl) { return impl.refusedSoftwareDevice; });
}

std::string GSVulkanBackend::missingInteropExtensions() const {
  return locked(impl(), std::string(), [](Impl& impl) { return impl.missingInteropExtensions; });
}

// The getters read one word each and take no lock: only the host thread,
// which calls them, changes these words after start-up.
uint32_t GSVulkanBackend::scaleY() const { return impl() != nullptr ? impl()->settings.scaleY : 1; }
uint32_t GSVulkanBackend::scaleX() const { return impl() != nullptr ? impl()->settings.scaleX : 1; }
uint32_t GSVulkanBackend::msaaSamples() const { return impl() != nullptr ? impl()->settings.msaaSamples : 1; }
uint32_t GSVulkanBackend::maxMsaaSamples() const { return impl() != nullptr ? impl()->settings.maxMsaaSamples : 1; }
// The fallback 1 is a mask here, not a count: only the bit for one sample is set.
uint32_t GSVulkanBackend::supportedMsaaSampleMask() const {
  return impl() != nullptr ? impl()->settings.supportedSampleMask : 1;
}
uint32_t GSVulkanBackend::anisotropy() const { return impl() != nullptr ? impl()->settings.anisotropy : 1; }
uint32_t GSVulkanBackend::maxAnisotropy() const { return impl() != nullptr ? impl()->settings.maxAnisotropy : 1; }

void GSVulkanBackend::setScale(uint32_t requested) {
  locked(impl(), [&](Impl& impl) { impl.applyScale(requested); });
}

void GSVulkanBackend::setMsaaSamples(uint32_t requested) {
  locked(impl(), [&](Impl& impl) { impl.applyMsaaSamples(requested); });
}

void GSVulkanBackend::setAnisotropy(uint32_t requested) {
  locked(impl(), [&](Impl& impl) { impl.applyAnisotropy(requested); });
}

void GSVulkanBackend::setMipmapsEnabled(bool enabled) {
  locked(impl(), [&](Impl& impl) { impl.applyMipmapsEnabled(enabled); });
}

void GSVulkanBackend::setAspectRatio(float aspect) {
  locked(impl(), [&](Impl& impl) { impl.applyAspectRatio(aspect); });
}

void GSVulkanBackend::resetCaches() {
  locked(impl(), [](Impl& impl) { impl.resetCachesLocked(); });
}

// Stores memory as it stands, without a sync. synchronize() with StateSave has to run first, or
// pixels held only in a render target would be missing from the record.
void GSVulkanBackend::saveState(std::vector<uint8_t>& out) {
  locked(impl(), [&](Impl& impl) { impl.cpu.saveState(out); });
}

// Without an implementation this answers false and leaves offset where it was.
bool GSVulkanBackend::loadState(const uint8_t* data, uint64_t size, uint64_t& offset) {
  return locked(impl(), false, [&](Impl& impl) { return impl.loadStateLocked(data, size, offset); });
}

void GSVulkanBackend::applyState(GSCpuStateRecord record) {
  locked(impl(), [&](Impl& impl) {
    // Memory is replaced before the caches are reset, both under one lock, so no draw can come
    // between them and use GPU copies of the old memory.
    impl.cpu.applyState(std::move(record));
    impl.resetCachesLocked();
  });
}

std::string GSVulkanBackend::textureDumpDirectory() const {
  return locked(impl(), std::string(),
                [](Impl& impl) { return impl.dumps.enabled ? impl.dumps.directory.string() : std::string(); });
}

void GSVulkanBackend::finishTextureDumps() {
  // The lock is kept for the whole wait, so other calls that take it block until the queued dumps
  // are written.
  locked(impl(), [](Impl& impl) { impl.dumps.writer->waitForDumps(); });
}

std::string GSVulkanBackend::texturePackDirectory() const {
  return locked(impl(), std::string(), [](Impl& impl) { return impl.pack.directory.string(); });
}

uint64_t GSVulkanBackend::texturePackImageCount() const {
  return locked(impl(), uint64_t{0}, [](Impl& impl) { return uint64_t{impl.pack.index.size()}; });
}

uint64_t GSVulkanBackend::texturesReplacedCount() const {
  return locked(impl(), uint64_t{0}, [](Impl& impl) { return uint64_t{impl.pack.replacedHashes.size()}; });
}

void GSVulkanBackend::savePipelineCache() {
  locked(impl(), [](Impl& impl) {
    if (impl.isReady()) impl.writePipelineCacheFile();
  });
}
