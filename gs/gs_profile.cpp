/*
 * Holds the single set of profile counters, the cached profiling switch, the grouping of formats
 * by upload class and the clock used by the profile scopes.
 */
#include "gs/gs_profile.h"

#include <chrono>

#include "common/env_flags.h"
#include "gs/gs_local_memory.h"

GSCpuProfileCounters& gsCpuProfileCounters() {
  static GSCpuProfileCounters counters;
  return counters;
}

bool gsCpuProfilingEnabled() {
  // Evaluated on the first call only; later changes to the setting have no effect.
  static const bool enabled = isProfilingEnabled();
  return enabled;
}

// Grouped by bits per pixel in nominal terms, so CT24 and Z24 count as 32-bit and T8H as 8-bit.
GSCpuProfileCounters::UploadClass gsUploadClassOf(uint32_t psm) {
  switch (psm) {
    case gs_psm::CT32:
    case gs_psm::CT24:
    case gs_psm::Z32:
    case gs_psm::Z24: return GSCpuProfileCounters::Upload32;
    case gs_psm::CT16:
    case gs_psm::CT16S:
    case gs_psm::Z16:
    case gs_psm::Z16S: return GSCpuProfileCounters::Upload16;
    case gs_psm::T8:
    case gs_psm::T8H: return GSCpuProfileCounters::Upload8;
    case gs_psm::T4:
    case gs_psm::T4HL:
    case gs_psm::T4HH: return GSCpuProfileCounters::Upload4;
    default: return GSCpuProfileCounters::UploadOther;
  }
}

namespace gs_profile_detail {

// The steady clock never runs backwards, so the difference of two readings is never negative.
int64_t nowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace gs_profile_detail
