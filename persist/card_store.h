#pragma once
// The process-wide memory-card store: both ports, the guest's open card
// files, the handle counter and the last command's result for sceMcSync.
// One mutex guards all of it and every host file operation on card files;
// it is the innermost lock of the system.

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/platform.h"

struct McPortState {
  std::string currentDir = "/";
  bool formatted = true;
};

struct McFileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using McFileStream = std::unique_ptr<std::FILE, McFileCloser>;

// Open flags of sceMcOpen.
inline constexpr int32_t kMcOpenRead = 0x1;
inline constexpr int32_t kMcOpenWrite = 0x2;
inline constexpr int32_t kMcOpenAppend = 0x100;
inline constexpr int32_t kMcOpenCreate = 0x200;
inline constexpr int32_t kMcOpenTruncate = 0x400;

inline constexpr size_t kMcMaxOpenFiles = 32;

// A card holds 8192 clusters of 1 KiB; no file of a game is larger.
inline constexpr uint32_t kMcCardClusters = 8192;
inline constexpr uint64_t kMcCardCapacityBytes = uint64_t{kMcCardClusters} * 1024;

// Results the guest collects with sceMcSync.
inline constexpr int32_t kMcNotFormatted = -2;
inline constexpr int32_t kMcNoEntry = -4;
inline constexpr int32_t kMcRefused = -5;
inline constexpr int32_t kMcFolderNotEmpty = -6;
inline constexpr int32_t kMcNoHandle = -7;

// One open card file. A write goes to tempPath; closing moves it over the
// card file when commitOnClose is set, unless a write or flush failed on the
// way: then the temporary file may hold a torn version, and closing drops it.
// temporaryHold keeps tempPath held for as long as the write is open, so
// that the start-up sweep of another process leaves it alone.
struct McOpenFile {
  McFileStream file;
  int32_t port = 0;
  int32_t mode = 0;
  std::filesystem::path hostPath;
  std::filesystem::path tempPath;
  platform::HeldTemporaryFile temporaryHold;
  bool atomicWrite = false;
  bool commitOnClose = false;
  bool failed = false;
};

struct McStore {
  std::mutex mutex;
  std::array<McPortState, 2> ports;
  std::unordered_map<uint32_t, McOpenFile> openFiles;
  int32_t nextFd = 1;
  int32_t lastCmd = 0;
  int32_t lastResult = 0;
  bool resultPending = false;
  int32_t cvCursor = 0;
  uint64_t lastBackupStampMs = 0;
  // Card entries named as refused (no regular file, or a file that cannot be
  // read), each once a run.
  std::set<std::filesystem::path> refusedEntries;
};

McStore& mcStore();

// Close open card files without committing them: each card file keeps what
// it held before it was opened. The caller holds the store mutex.
void mcDiscardAllFiles();
void mcDiscardPortFiles(int port);

// The store as sceMcInit leaves it, and the session reset that keeps the
// ports' formatted flags. The caller holds the store mutex.
void mcResetStore(bool keepFormatted);

// Port 0 or 1 and slot 0.
inline bool mcIsCardSlot(int32_t port, int32_t slot) { return (port == 0 || port == 1) && slot == 0; }

// Runs one memory-card command under the store mutex and leaves its id and
// result for sceMcSync.
template <typename Body>
int32_t mcRunCommand(int32_t command, Body body) {
  McStore& store = mcStore();
  std::lock_guard lock(store.mutex);
  const int32_t result = body(store);
  store.lastCmd = command;
  store.lastResult = result;
  store.resultPending = true;
  return result;
}
