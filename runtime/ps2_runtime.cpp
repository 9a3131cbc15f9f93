/*
 * Sets up the runtime's starting state, takes it down again, and carries the host's stop, pause,
 * fast-forward and overlay controls. Stop, pause and fast-forward first record the request in an
 * atomic flag, then pass it to the scheduler if there is one. Teardown runs from the destructor's
 * body, so the members still exist while the overlay, audio device and window close.
 */
#include "runtime/ps2_runtime.h"

#include <cstdio>
#include <exception>

#include "input/pad_rumble.h"
#include "iop/iop_system.h"
#include "kernel/ee_scheduler.h"
#include "rl/raylib.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_iop_host_adapter.h"

PS2Runtime::PS2Runtime() {
  resetMainContext();
  bumpDispatchGeneration();
  eeScheduler = std::make_unique<EeScheduler>(eeMachine);
  iopHostAdapter = std::make_unique<PS2IopHostAdapter>(*this);
  iop = std::make_unique<zuno::iop::IopSystem>(*iopHostAdapter);
  resetMainContext();
  loadedImages.clear();
  heapBlocks.clear();
  heapBase = kGuestHeapDefaultBase;
  heapHighWater = kGuestHeapDefaultBase;
  heapEnd = kGuestHeapLimit;
  heapConfiguredBase = kGuestHeapDefaultBase;
  heapInitialized = 0;
  // The stack area begins where the heap ends: 0x2000000 - 0x1FF8000 leaves 0x8000 bytes, or 32
  // KiB.
  stackFloor = kGuestHeapLimit;
  stackTop = kGuestStackTop;
}

PS2Runtime::~PS2Runtime() {
  // An exception leaving a destructor would end the process, so it is reported here instead; the
  // teardown steps after the throw are then skipped.
  try {
    teardown();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[~PS2Runtime] cleanup exception: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "[~PS2Runtime] cleanup exception: unknown\n");
  }
}

void PS2Runtime::teardown() {
  stopRequested.store(1, std::memory_order_release);
  yieldRequested.store(1, std::memory_order_release);
  if (eeScheduler) {
    eeScheduler->requestStop();
  }
  clearActiveVulkanBackend(this);
  // The player's streams and sounds go before the device they play on.
  hostAudio.stopAll();
  if (IsAudioDeviceReady()) {
    CloseAudioDevice();
  }
  hostAudio.setAudioDeviceReady(false);
  if (debugActive != 0 && debugShutdown != nullptr) {
    debugShutdown(this, debugUserData);
    debugActive = 0;
  }
  if (IsWindowReady()) {
    CloseWindow();
  }
  loadedImages.clear();
  std::lock_guard<std::mutex> lock(hookMutex);
  // The counter covers all runtimes of the process, so only this one's share comes off: 5 with 3
  // overrides here becomes 2. The size has to be read before the clear.
  syscallOverrideCount.fetch_sub(static_cast<int64_t>(syscallOverrides.size()));
  syscallOverrides.clear();
}

void PS2Runtime::resetMainContext() {
  mainContext.resetForBoot();
  cycleBudget = 0;
  cyclesCharged = 0;
  yieldRequested.store(0, std::memory_order_release);
}

void PS2Runtime::requestStop() {
  stopRequested.store(1, std::memory_order_release);
  // A nonzero flag sends the next chargeCyclesFast to chargeCycles even when budget is left.
  yieldRequested.store(1, std::memory_order_release);
  if (eeScheduler) {
    eeScheduler->requestStop();
  }
}

void PS2Runtime::setPaused(bool pause) {
  paused.store(pause ? 1 : 0, std::memory_order_release);
  if (eeScheduler) {
    eeScheduler->setPaused(pause);
  }
  if (pause) stopPadRumble();
}

void PS2Runtime::raiseDmacInterrupt(uint32_t channel) {
  if (eeScheduler) {
    eeScheduler->raiseInterrupt(EeScheduler::kDmacTable, static_cast<int32_t>(channel));
  }
}

void PS2Runtime::setFastForward(bool on, int speed) {
  // Speeds of 3 and above give 3 and all lower ones, 0 and negatives included, give 2. The value
  // is stored even when fast-forward goes off.
  fastForwardSpeed = speed >= 3 ? 3 : 2;
  fastForward.store(on ? 1 : 0, std::memory_order_release);
  if (eeScheduler) {
    eeScheduler->setSpeedMultiplier(on ? static_cast<float>(fastForwardSpeed) : 1.0f);
  }
}

void PS2Runtime::setDebugOverlay(DebugOverlayCallback init, DebugOverlayCallback draw, DebugOverlayCallback shutdown,
                                 void* userData) {
  // A running overlay is shut down with its own callback and user data, before both are
  // overwritten.
  if (debugActive != 0 && debugShutdown != nullptr) {
    debugShutdown(this, debugUserData);
    debugActive = 0;
  }
  debugInit = init;
  debugDraw = draw;
  debugShutdown = shutdown;
  debugUserData = userData;
}
