/*
 * Optional diagnostics for the VIF1 walk: a capped trace on stderr and two running totals for
 * profiling. Each switch is read from the environment once, on first use, so changing it later in
 * the process has no effect.
 */
#include "vu/vif/vif_diagnostics.h"

#include <cstdio>

#include "common/env_flags.h"
#include "vu/vif_profile.h"

std::atomic<uint64_t> vif1ProfileMicros{0};
std::atomic<uint64_t> vif1ProfileCalls{0};

namespace {
// The cap counts lines over the whole process, not per buffer.
constexpr uint32_t kTraceLineCap = 80;

uint32_t traceLinesWritten = 0;
}  // namespace

void traceVif1Code(uint64_t position, VifCode code) {
    static const bool enabled = envFlag("VORLANE_VERBOSE_LOGS");
    if (!enabled || traceLinesWritten >= kTraceLineCap) {
        return;
    }
    ++traceLinesWritten;
    std::fprintf(stderr, "[vif1:cmd] pos=0x%04x raw=0x%08x opcode=0x%02x num=%u imm=0x%04x\n",
                 static_cast<unsigned>(position), static_cast<unsigned>(code.raw),
                 static_cast<unsigned>(code.command()), static_cast<unsigned>(code.num()),
                 static_cast<unsigned>(code.immediate()));
}

bool vif1ProfilingOn() {
    static const bool enabled = envFlag("VORLANE_PROFILE");
    return enabled;
}

void addVif1ProfileSample(uint64_t nanoseconds) {
    // Each sample is cut to whole microseconds before it is added: 1999 ns adds 1, and 900 ns adds
    // 0 but still counts as a call.
    vif1ProfileMicros.fetch_add(nanoseconds / 1000, std::memory_order_relaxed);
    vif1ProfileCalls.fetch_add(1, std::memory_order_relaxed);
}
