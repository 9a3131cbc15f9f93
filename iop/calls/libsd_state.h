#pragma once
// The state behind the sound library's remote calls: two voice transfers
// and two block transfers, one set per process under one mutex, and its
// 83-byte section of the kernel save-state record. A default-made state is
// the state at start-up and after a reset.

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

struct LibSdVoiceTransfer {
  uint32_t words[3] = {};
  uint16_t mode = 0;
  uint8_t done = 1;
};

struct LibSdBlockTransfer {
  uint32_t address = 0;
  uint32_t size = 0;
  uint32_t start = 0;
  uint32_t position = 0;
  uint32_t queries = 0;
  uint16_t mode = 0;
  uint8_t active = 0;
  uint8_t loop = 0;
};

struct LibSdState {
  uint8_t initialised = 0;
  std::array<LibSdVoiceTransfer, 2> voiceTransfers;
  std::array<LibSdBlockTransfer, 2> blockTransfers;
};

// The process-wide state; read and changed under libSdStateMutex().
std::mutex& libSdStateMutex();
LibSdState& libSdState();

namespace ps2_stubs {

void saveLibSdState(std::vector<uint8_t>& out);
// Reads the whole section before it replaces the state; false leaves the
// state and the offset as they were.
bool loadLibSdState(const uint8_t* data, size_t size, size_t& offset);

}  // namespace ps2_stubs
