/*
 * Passes host time by a timed condition wait, or by one pause or yield per spin step.
 */
#include "kernel/host_clock.h"

#include <immintrin.h>

#include <thread>

namespace {

constexpr int64_t kPauseHintWindowNs = 250000;

}  // namespace

void SteadyHostClock::sleepOn(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                              int64_t timeoutNs) {
  // May return early, so the caller must recheck its deadline.
  condition.wait_for(lock, std::chrono::nanoseconds(timeoutNs));
}

void SteadyHostClock::spinStep(int64_t remainingNs) {
  if (remainingNs <= kPauseHintWindowNs) {
    _mm_pause();
  } else {
    std::this_thread::yield();
  }
}
