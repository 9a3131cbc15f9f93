#include <signal.h>

#include <atomic>

#include "platform/end_with_signal.h"
#include "platform/platform.h"

namespace platform {
namespace {

constexpr int stopSignals[] = {SIGINT, SIGTERM};

std::atomic<int> stopSignalCount{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted inside a signal handler");

// A second signal means the user will not wait for the orderly stop: it ends
// the process the way the signal does by default.
void onStopSignal(int signalNumber) {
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

bool stopSignalReceived() { return stopSignalCount.load(std::memory_order_acquire) != 0; }

}  // namespace platform
