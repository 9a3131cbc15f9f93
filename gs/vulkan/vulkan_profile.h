#pragma once
// Time and call counts of the GPU renderer's timed operations while
// VORLANE_PROFILE is set; the host's profile line reads each pair by
// exchanging it with 0.

#include <atomic>
#include <cstdint>

#include "gs/gs_profile.h"

struct VulkanProfileCounters {
  // In the order of the profile line's labels: "submit", "beginTx", "upImg",
  // "flushSync", "rec", "rb", "texUp", "texCreate", "wait" and "snap".
  enum Operation : uint32_t {
    Submit,
    BeginTransfer,
    UploadImage,
    FlushSync,
    Record,
    Readback,
    TextureUpload,
    TextureCreate,
    Wait,
    Snapshot,
    OperationCount,
  };
  struct Pair {
    std::atomic<uint64_t> micros{0};
    std::atomic<uint64_t> calls{0};
  };
  Pair pairs[OperationCount];
};

VulkanProfileCounters& vulkanProfileCounters();

struct VulkanProfileScope : GSProfileScope {
  explicit VulkanProfileScope(VulkanProfileCounters::Operation operation)
      : GSProfileScope(vulkanProfileCounters().pairs[operation].micros,
                       vulkanProfileCounters().pairs[operation].calls) {}
};
