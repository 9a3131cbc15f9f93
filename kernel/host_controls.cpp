/*
 * Lets other threads steer the scheduler's run loop. Requests to stop, pause, change speed or run
 * a callback are left as flags that the loop picks up in its passes; the urgent ones also raise
 * the yield flag under mutex_, and condition_ is then notified to end the loop's sleep. Waiters
 * for a vsync tick sleep on a mutex and condition of their own.
 */
#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

#include "kernel/ee_scheduler.h"
#include "kernel/host_clock.h"

void EeScheduler::requestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    postedWork_ = true;
    setYield(true);
  }
  condition_.notify_all();
  // Passing through the tick mutex lets no waiter miss the change between
  // its check and its wait.
  { std::lock_guard<std::mutex> lock(tickMutex_); }
  tickCondition_.notify_all();
}

void EeScheduler::setPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool was = paused_.exchange(paused);
    // Only a real change acts: a second setPaused(true) raises no new yield, and a second
    // setPaused(false) asks for no further rebase.
    if (was != paused) {
      if (paused) {
        postedWork_ = true;
        setYield(true);
      } else {
        rebaseRequested_ = true;
      }
    }
  }
  condition_.notify_all();
}

void EeScheduler::setSpeedMultiplier(float multiplier) {
  // The negated test also catches NaN, which clamp would pass through. Zero, negatives and NaN
  // become 1.0, while 0.1 is raised to 0.25.
  if (!(multiplier > 0.0f)) {
    multiplier = 1.0f;
  }
  multiplier = std::clamp(multiplier, 0.25f, 16.0f);
  if (speedMultiplier_.exchange(multiplier) != multiplier) {
    std::lock_guard<std::mutex> lock(mutex_);
    rebaseRequested_ = true;
  }
  condition_.notify_all();
}

void EeScheduler::setGameThreadCallback(std::function<void()> callback) {
  std::lock_guard<std::mutex> lock(callbackMutex_);
  gameThreadCallback_ = std::move(callback);
}

void EeScheduler::requestGameThreadCallback() {
  // The attached thread is running here, not asleep on condition_, so the flag alone is enough.
  if (attachedThread_ && *attachedThread_ == std::this_thread::get_id()) {
    callbackRequested_ = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    callbackRequested_ = true;
    postedWork_ = true;
    setYield(true);
  }
  condition_.notify_all();
}

bool EeScheduler::waitForVsyncTickChange(uint64_t lastSeen, int64_t timeoutMs) {
  constexpr int64_t kNsPerMs = 1000000;
  constexpr int64_t kLongestWaitMs = 86400000;
  const int64_t now = steadyNowNs();
  int64_t deadline = now;
  if (timeoutMs > 0) {
    const int64_t room = std::numeric_limits<int64_t>::max() - now;
    // Compares before multiplying, so a huge timeout becomes the latest possible deadline instead
    // of overflowing.
    deadline = timeoutMs > room / kNsPerMs ? std::numeric_limits<int64_t>::max() : now + timeoutMs * kNsPerMs;
  }
  std::unique_lock<std::mutex> lock(tickMutex_);
  while (vsyncCount() == lastSeen && !stopRequested_ && !loopExited_) {
    const int64_t left = deadline - steadyNowNs();
    if (left <= 0) {
      break;
    }
    // Rounds up, because 1 ns left would otherwise give a 0 ms wait and a busy loop.
    const int64_t waitMs = std::min((left + kNsPerMs - 1) / kNsPerMs, kLongestWaitMs);
    tickCondition_.wait_for(lock, std::chrono::milliseconds(waitMs));
  }
  return vsyncCount() != lastSeen;
}

void EeScheduler::setVsyncHolds(std::function<bool(uint64_t)> holdsAt) { vsyncHolds_ = std::move(holdsAt); }

void EeScheduler::releaseVsyncHold(uint64_t count) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A late or repeated release that names another vsync must not end the present hold.
    if (!vsyncHeld_ || heldVsync_ != count) {
      return;
    }
    vsyncHeld_ = false;
  }
  condition_.notify_all();
}

bool EeScheduler::isSafeToSaveState() {
  if (inInterruptDispatch_ || pendingInvocationCount() != 0) {
    return false;
  }
  for (const auto& [id, thread] : threads_) {
    if (!thread.nestedInvocations.empty() || thread.wait.resume || thread.pendingResume) {
      return false;
    }
  }
  return true;
}
