#pragma once
// Process-wide VU1 profiling counters, added to only while VORLANE_PROFILE is
// set; the host's profile report takes and clears them.

#include <atomic>
#include <cstdint>

extern std::atomic<uint64_t> vuProfileCycles;   // VU1 cycles run
extern std::atomic<uint64_t> vuProfileCapped;   // VU1 runs the budget ended
extern std::atomic<uint64_t> vu1ProfileMicros;  // wall time of VU1 runs, added by their callers
