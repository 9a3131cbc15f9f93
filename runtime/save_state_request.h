#pragma once
// A save or load the host asked for, waiting for the game thread, and the
// status mailbox through which the game thread reports back.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

enum SaveStateRequestKind : int32_t { kSaveStateRequestNone = 0, kSaveStateRequestSave = 1, kSaveStateRequestLoad = 2 };

struct SaveStateRequest {
  std::mutex mutex;
  int32_t kind = kSaveStateRequestNone;
  std::filesystem::path path;
  int32_t retries = 0;
};

// The newest message for the host loop: it shows text once per new sequence.
struct HostStatusMailbox {
  std::mutex mutex;
  std::string text;
  uint8_t ok = 1;
  uint64_t sequence = 0;
};
