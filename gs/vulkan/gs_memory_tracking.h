#pragma once
// Which copy of each GS-memory page and column is newer: the byte image of
// the embedded CPU backend, or a render target on the GPU. One sequence
// counter orders CPU-side writes and draws alike.

#include <array>
#include <cstdint>
#include <vector>

#include "gs/vulkan/gs_memory_geometry.h"

struct RenderTarget;

inline constexpr uint64_t kNoSequence = ~uint64_t{0};

struct GSMemoryTracking {
  PageSet targetPages;       // pages under the rows of some render target
  PageSet dirtyTargetPages;  // page ranges of the dirty targets
  PageSet gpuPages;          // pages holding a GPU-owned column
  ColumnSet gpuColumns;      // columns whose newest data is only in a target
  uint8_t anyGpuDirty = 0;
  // Touched by a CPU-side write or a download since the last reset.
  std::array<uint8_t, 512> pageCpuWritten{};
  std::vector<uint64_t> cpuColumnStamp = std::vector<uint64_t>(kColumnCount);
  std::vector<uint64_t> gpuColumnStamp = std::vector<uint64_t>(kColumnCount);
  uint64_t memorySequence = 1;
  // Bumped whenever memory or the CLUT changes outside a draw.
  uint64_t memoryGeneration = 0;
  uint8_t transferSinceTexflush = 0;
  // While a flush records the batch: the sequence of the first draw not yet recorded.
  uint64_t oldestUnrecordedSequence = kNoSequence;
  RenderTarget* lastMarkedTarget = nullptr;
  uint64_t markCounter = 0;

  // Memory attached or reset: nothing drawn, nothing written.
  void resetForNewMemory();
  // After a state load every page counts as written by the CPU, so GPU
  // copies are rebuilt from memory.
  void resetAfterStateLoad();
  // The render targets are gone.
  void clearGpuOwnership();
  bool anyColumnGpuOwned(const ColumnMaskList& list) const;
};
