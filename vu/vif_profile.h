#pragma once
// Process-wide VIF1 profiling counters, added to only while VORLANE_PROFILE
// is set; the host's profile report takes and clears them.

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> vif1ProfileMicros;
extern std::atomic<uint64_t> vif1ProfileCalls;
