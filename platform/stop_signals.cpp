#include <signal.h>
#include <unistd.h>

#include <atomic>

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
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signalNumber);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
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
