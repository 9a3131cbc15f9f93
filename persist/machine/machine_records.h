#pragma once
// The two records the save-state code writes itself: the runtime's own
// ("RT00": the boot context, the thread-exit handlers, syscall overrides and
// their mirrors, the guest heap and stack area, the active overlay and the
// loaded images) and the state extensions' ("OVLY").

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"

struct RuntimeRecord {
  R5900Context mainContext;
  std::map<int32_t, std::vector<ThreadExitHandler>> threadExitHandlers;
  std::map<int32_t, uint32_t> syscallOverrides;
  std::set<uint32_t> syscallMirrorOffsets;
  uint32_t heapBase = 0;
  uint32_t heapHighWater = 0;
  uint32_t heapEnd = 0;
  uint32_t heapConfiguredBase = 0;
  uint8_t heapInitialized = 0;
  std::vector<GuestHeapBlock> heapBlocks;
  uint32_t stackFloor = 0;
  uint32_t stackTop = 0;
  std::string activeOverlay;
  std::vector<LoadedImage> loadedImages;
};

void writeRuntimeRecord(PS2Runtime& runtime, std::vector<uint8_t>& out);
// Parses a whole record; false with the message of the first bad field.
bool parseRuntimeRecord(const uint8_t* data, size_t size, RuntimeRecord& record, std::string& error);
// Puts the record into the runtime and makes the overlay it names active.
void applyRuntimeRecord(PS2Runtime& runtime, RuntimeRecord& record);

// One entry per registered extension, in registry order.
void writeExtensionRecord(std::vector<uint8_t>& out);
// Hands each entry to the extension of its name; entries no extension
// claims are skipped. False with the message of the first failure.
bool restoreExtensionRecord(const uint8_t* data, size_t size, std::string& error);
