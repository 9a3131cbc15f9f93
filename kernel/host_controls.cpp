#include <algorithm>
#include <thread>

#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

void EeScheduler::requestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopRequested_ = true;
    postedWork_ = true;
    setYield(true);
  }
  condition_.notify_all();
  {
    std::lock_guard<std::mutex> lock(tickMutex_);
  }
  tickCondition_.notify_all();
}

void EeScheduler::setPaused(bool paused) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const bool was = paused_.exchange(paused);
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
