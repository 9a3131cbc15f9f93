#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "platform/end_with_signal.h"
#include "platform/platform.h"

namespace platform {
namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM};

std::atomic<int> stopSignalCount{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted inside a signal handler");

// Until the program can stop in order, nothing it has started needs a stop:
// a signal then ends it at once, whatever open or read it is waiting on,
// which may go on for as long as a slow file system takes.
std::atomic<bool> stopsInOrder{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read inside a signal handler");

// A second signal means the user will not wait for the orderly stop: it ends
// the process the way the signal does by default.
void onStopSignal(int signalNumber) {
  if (!stopsInOrder.load(std::memory_order_acquire)) _exit(0);
  if (stopSignalCount.fetch_add(1, std::memory_order_acq_rel) == 0) return;
  endWithSignal(signalNumber);
}

}  // namespace

void installStopSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signalNumber : stopSignals) sigaction(signalNumber, &action, nullptr);
}

void letStopSignalsStopInOrder() { stopsInOrder.store(true, std::memory_order_release); }

bool stopSignalReceived() { return stopSignalCount.load(std::memory_order_acquire) != 0; }

}  // namespace platform
