#include "kernel/ee_scheduler.h"

#include <algorithm>

#include "runtime/ps2_runtime.h"

EeScheduler::EeScheduler(PS2Runtime& runtime) : runtime_(runtime) {}

EeScheduler::~EeScheduler() { requestStop(); }

void EeScheduler::stopGuestCode() {
  runtime_.yieldRequested.store(1, std::memory_order_release);
  runtime_.cycleBudget = 0;
}

bool EeScheduler::chargeCycles(uint32_t cycles) {
  const uint64_t charged = uint64_t{std::max<uint32_t>(cycles, 1)} + runtime_.cyclesCharged;
  runtime_.cycleBudget = 0;
  runtime_.cyclesCharged = 0;
  eeClock_ += charged;
  if (yieldRequested_.load(std::memory_order_acquire) || stopRequested_.load(std::memory_order_acquire)) {
    stopGuestCode();
    return true;
  }
  if (eeClock_ >= sliceEnd_) {
    sliceEnd_ = eeClock_ + kTimeSliceCycles;
  }
  runtime_.cycleBudget = static_cast<uint32_t>(std::min(sliceEnd_ - eeClock_, kBatchCycles));
  return false;
}

void EeScheduler::requestStop() {
  stopRequested_.store(true, std::memory_order_release);
  yieldRequested_.store(true, std::memory_order_release);
}

void EeScheduler::setPaused(bool paused) {
  paused_.store(paused, std::memory_order_release);
  if (paused) {
    yieldRequested_.store(true, std::memory_order_release);
  } else if (!isStopRequested()) {
    yieldRequested_.store(false, std::memory_order_release);
  }
}

void EeScheduler::setSpeedMultiplier(float multiplier) {
  if (!(multiplier > 0.0f)) {
    multiplier = 1.0f;
  }
  speedMultiplier_.store(std::clamp(multiplier, 0.25f, 16.0f), std::memory_order_release);
}
