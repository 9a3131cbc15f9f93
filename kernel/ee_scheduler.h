#pragma once

#include <atomic>
#include <cstdint>

class PS2Runtime;

// Guest time and the switching of guest threads. This first form keeps the
// EE clock and the time slice that the runtime's cycle budget draws on, and
// the host-side stop, pause and speed controls.
class EeScheduler {
 public:
  static constexpr uint64_t kTimeSliceCycles = 0x10000;
  static constexpr uint64_t kBatchCycles = 8192;

  explicit EeScheduler(PS2Runtime& runtime);
  ~EeScheduler();
  EeScheduler(const EeScheduler&) = delete;
  EeScheduler& operator=(const EeScheduler&) = delete;

  // Moves the runtime's charged cycles and max(cycles, 1) into the EE clock.
  // True when guest code must return to the dispatcher now; otherwise the
  // runtime gets a new budget.
  bool chargeCycles(uint32_t cycles);

  void requestStop();
  bool isStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
  void setPaused(bool paused);
  bool isPaused() const { return paused_.load(std::memory_order_acquire); }
  // Clamped to 0.25 ... 16; 0 or less means 1.0.
  void setSpeedMultiplier(float multiplier);
  float speedMultiplier() const { return speedMultiplier_.load(std::memory_order_acquire); }

  uint64_t eeClock() const { return eeClock_; }

 private:
  void stopGuestCode();

  PS2Runtime& runtime_;
  uint64_t eeClock_ = 0;
  uint64_t sliceEnd_ = kTimeSliceCycles;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> yieldRequested_{false};
  std::atomic<bool> paused_{false};
  std::atomic<float> speedMultiplier_{1.0f};
};
