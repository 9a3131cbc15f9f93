/*
 * Creates, binds, resets and swaps what stands behind the GS front end. The constructor already
 * supplies a CPU backend, so initialize mainly attaches memory and resets. The state mutex is
 * recursive; setBackend takes the backend mutex after it, and other code that needs both must keep
 * that order to avoid a deadlock.
 */
#include "gs/gs.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_state_generation.h"

namespace {

constexpr uint32_t kDefaultFrameWidthPages = 10;  // 640 pixels
// Scissor bounds are inclusive, so 639 and 447 span 640 by 448 pixels.
constexpr uint16_t kDefaultScissorRight = 639;
constexpr uint16_t kDefaultScissorBottom = 447;

std::unique_ptr<GSRasterBackend> makeCpuBackend() { return std::make_unique<GSCpuBackend>(); }

}  // namespace

GS::GS() : backend_(makeCpuBackend()) { reset(); }

GS::~GS() = default;

void GS::initialize(uint8_t* localMemory, uint32_t sizeBytes, GSPrivilegedRegs* regs) {
  localMemory_ = localMemory;
  localMemorySize_ = sizeBytes;
  privileged_ = regs;
  if (!backend_) {
    backend_ = makeCpuBackend();
  }
  backend_->attachVram(localMemory, sizeBytes);
  reset();
}

void GS::resetRegisters() {
  // The vertex queue slots keep their contents; only the count restarts.
  GSVertex queue[6];
  std::copy_n(regs_.queue, 6, queue);
  regs_ = GSRegisterState{};
  std::copy_n(queue, 6, regs_.queue);
  for (GSContext& context : regs_.contexts) {
    context.frame.fbw = kDefaultFrameWidthPages;
    context.scissor = GSScissor{0, kDefaultScissorRight, 0, kDefaultScissorBottom};
  }
}

void GS::reset() {
  std::lock_guard lock(stateMutex_);
  bumpGSStateGeneration();
  resetRegisters();
  if (backend_) {
    // Outstanding work is finished before the backend drops its state.
    backend_->flush();
    backend_->synchronize(GSSyncReason::ResetOrSwitch);
    backend_->reset();
  }
  clearPresentedFrame();
  history_.clear();
}

void GS::setBackend(std::unique_ptr<GSRasterBackend>& backend) {
  if (!backend) {
    backend = makeCpuBackend();
  }
  std::lock_guard stateLock(stateMutex_);
  std::lock_guard backendLock(backendMutex_);
  if (backend_) {
    backend_->flush();
    backend_->synchronize(GSSyncReason::ResetOrSwitch);
    if (localMemory_ != nullptr && localMemorySize_ != 0) {
      std::vector<uint8_t> snapshot;
      // The old backend's memory is copied back to localMemory_, which the new one is attached to
      // below, so the picture survives the swap. The smaller of both sizes bounds the copy.
      backend_->snapshotVram(snapshot);
      if (!snapshot.empty()) {
        std::memcpy(localMemory_, snapshot.data(), std::min<size_t>(localMemorySize_, snapshot.size()));
      }
    }
  }
  // Destroys the old backend while both mutexes are held, and leaves the caller's pointer empty.
  backend_ = std::move(backend);
  backend_->attachVram(localMemory_, localMemorySize_);
}

bool GS::fillContextFrame(uint32_t contextIndex, uint32_t rgba) {
  std::lock_guard lock(stateMutex_);
  if (!backend_) {
    return false;
  }
  return backend_->fillFrame(regs_.contexts[contextIndex == 0 ? 0 : 1], rgba);
}

void GS::setHistoryPaused(bool paused) {
  std::lock_guard lock(stateMutex_);
  historyPaused_ = paused;
}

bool GS::isHistoryPaused() const {
  std::lock_guard lock(stateMutex_);
  return historyPaused_;
}
