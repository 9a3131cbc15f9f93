#pragma once
// The VIF1 command trace (VORLANE_VERBOSE_LOGS) and profiling (VORLANE_PROFILE).

#include <cstdint>

#include "vu/vif/vif_code.h"

// Writes the trace line of one code while the trace is on and under its cap.
void traceVif1Code(uint64_t position, VifCode code);

bool vif1ProfilingOn();
void addVif1ProfileSample(uint64_t nanoseconds);
