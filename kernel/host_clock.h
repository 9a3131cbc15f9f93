#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// The host's monotonic clock in nanoseconds, which guest time is paced on.
inline int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline int64_t steadyNowMs() { return steadyNowNs() / 1'000'000; }

// The host clock the scheduler paces guest time on, and the two ways it
// passes host time while waiting for a deadline. Tests put in a manual clock
// whose waits move its own time forward instead of sleeping.
class EeHostClock {
 public:
  virtual ~EeHostClock() = default;
  virtual int64_t nowNs() = 0;
  // Sleeps on the scheduler's condition variable for at most timeoutNs.
  virtual void sleepOn(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t timeoutNs) = 0;
  // One step of the spin that ends a wait remainingNs before its deadline.
  virtual void spinStep(int64_t remainingNs) = 0;
};

// The steady clock: condition-variable sleeps, then yields and pause hints.
class SteadyHostClock final : public EeHostClock {
 public:
  int64_t nowNs() override { return steadyNowNs(); }
  void sleepOn(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, int64_t timeoutNs) override;
  void spinStep(int64_t remainingNs) override;
};
