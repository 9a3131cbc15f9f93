#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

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

// The folders the start noted, kept where a signal handler can read them:
// fixed buffers, each published by its ready flag once written.
constexpr size_t kNotedFolderLimit = 32;
constexpr size_t kNotedPathBytes = 4096;

struct NotedFolder {
  char path[kNotedPathBytes];
  std::atomic<bool> ready;
};

NotedFolder notedFolders[kNotedFolderLimit];
std::atomic<size_t> notedFolderCount{0};
static_assert(std::atomic<size_t>::is_always_lock_free, "read inside a signal handler");

// rmdir alone, as a handler may: a pass removes what its earlier ones
// emptied, in whatever order the folders were noted.
void removeNotedFoldersLeftEmpty() {
  const size_t count = std::min(notedFolderCount.load(std::memory_order_acquire), kNotedFolderLimit);
  bool removedOne = true;
  for (size_t pass = 0; removedOne && pass < count; ++pass) {
    removedOne = false;
    for (size_t index = 0; index < count; ++index) {
      if (notedFolders[index].ready.load(std::memory_order_acquire) && rmdir(notedFolders[index].path) == 0) {
        removedOne = true;
      }
    }
  }
}

// A second signal means the user will not wait for the orderly stop: it ends
// the process the way the signal does by default.
void onStopSignal(int signalNumber) {
  if (!stopsInOrder.load(std::memory_order_acquire)) {
    removeNotedFoldersLeftEmpty();
    _exit(0);
  }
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

bool removeIfStartStopsWhileEmpty(const std::filesystem::path& folder) {
  const std::string& path = folder.native();
  if (path.empty() || path.size() >= kNotedPathBytes) return false;
  const size_t index = notedFolderCount.fetch_add(1, std::memory_order_acq_rel);
  if (index >= kNotedFolderLimit) return false;
  std::memcpy(notedFolders[index].path, path.c_str(), path.size() + 1);
  notedFolders[index].ready.store(true, std::memory_order_release);
  return true;
}

std::filesystem::path makePrivateFolderRemovedIfStartStops(const std::filesystem::path& parent,
                                                           std::string_view prefix) {
  std::string name = (parent / (std::string(prefix) + "XXXXXX")).string();
  sigset_t stopping;
  sigemptyset(&stopping);
  for (const int signalNumber : stopSignals) sigaddset(&stopping, signalNumber);
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &stopping, &before);
  const bool made = ::mkdtemp(name.data()) != nullptr;
  const int failure = errno;
  if (made) removeIfStartStopsWhileEmpty(name);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = failure;
  return made ? std::filesystem::path(name) : std::filesystem::path();
}

}  // namespace platform
