#include "platform/end_with_signal.h"

#include <signal.h>
#include <unistd.h>

namespace platform {

void endWithSignal(int signalNumber) {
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

}  // namespace platform
