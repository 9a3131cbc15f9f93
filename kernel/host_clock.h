#pragma once

#include <chrono>
#include <cstdint>

// The host's monotonic clock in nanoseconds, which guest time is paced on.
inline int64_t steadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
