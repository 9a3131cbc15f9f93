#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace platform {
namespace {

// A signal of its own whose handler does nothing: installed without
// SA_RESTART, so that a wait it lands in returns early.
int interruptSignal() { return SIGRTMIN + 3; }

void ignoreInterrupt(int) {}

void installInterruptHandlerOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = ignoreInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(interruptSignal(), &action, nullptr);
  });
}

std::string threadName(const std::filesystem::path& task) {
  std::ifstream comm(task / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

size_t interruptThreadsNamed(std::string_view prefix) {
  installInterruptHandlerOnce();
  std::error_code error;
  size_t interrupted = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    if (threadName(task.path()).rfind(prefix, 0) != 0) continue;
    const long id = std::strtol(task.path().filename().c_str(), nullptr, 10);
    if (syscall(SYS_tgkill, getpid(), id, interruptSignal()) == 0) ++interrupted;
  }
  return interrupted;
}

}  // namespace platform
