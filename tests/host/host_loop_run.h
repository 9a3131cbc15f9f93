#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/ps2_runtime.h"
#include "tests/platform/generous_wait.h"

// Runs the host loop; a watchdog stops a run that does not end by itself, so
// no case can hang. False when the watchdog had to stop it.
inline bool runHostLoopWithWatchdog(PS2Runtime& runtime, std::chrono::seconds limit = kGenerousWait) {
  bool fired = false;
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mutex);
    if (!done.wait_for(lock, limit, [&] { return finished; })) {
      fired = true;
      runtime.requestStop();
    }
  });
  runtime.run();
  {
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  return !fired;
}
