/*
 * Runs the guest scheduler on the calling thread and turns an escaping exception into a flag,
 * since one that leaves a std::thread's function ends the process.
 */
#include "host/game_thread_outcome.h"

#include <cstdio>
#include <exception>

#include "host/host_threads.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ps2_runtime.h"

void runGameThread(PS2Runtime* runtime, GameThreadOutcome* outcome) {
  setCurrentThreadName("GameThread");
  bool failed = false;
  try {
    // Without a runtime or scheduler nothing runs, and the outcome is a clean finish.
    EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
    if (scheduler != nullptr) {
      scheduler->resetAndAttach(runtime->memory.rdram(), &runtime->mainContext);
      scheduler->runLoop();
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Error during program execution: %s\n", error.what());
    failed = true;
  } catch (...) {
    std::fprintf(stderr, "Error during program execution: unknown exception\n");
    failed = true;
  }
  if (outcome == nullptr) return;
  // Stored before finished, so a reader that acquires finished as true also sees the final failed.
  outcome->failed.store(failed, std::memory_order_release);
  outcome->finished.store(true, std::memory_order_release);
}
