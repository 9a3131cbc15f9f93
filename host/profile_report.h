#pragma once
// The summary lines of a profiled frame dump (VORLANE_PROFILE): the time the
// loop, the EE, DMA, VIF1, the GS and its rasteriser, the VUs and the IOP
// took since the previous profiled dump, the GS's counts by kind, the Vulkan
// renderer's timed operations and the SPU2's state. Every counter is a
// process-wide atomic that its part adds to; the report takes each one by
// exchanging it with 0, so each line covers the time since the last report.

#include <cstdint>
#include <iosfwd>

namespace zuno::iop {
class IopSystem;
}

// Where the previous profiled dump stood.
struct ProfileMark {
  int64_t nanoseconds = 0;  // steady clock
  uint64_t vsync = 0;
};

// The time dumps spent writing their pictures, taken out of the wall time.
void addScreenshotProfileMicros(uint64_t micros);

// "[prof]", "[prof-gs]", "[prof-vk]" (only when the renderer submitted or
// uploaded anything) and, with an IOP, "[spu2] active=", after 800 frames of
// its sound were pulled and dropped. The mark moves to now.
void writeProfileLines(ProfileMark& previous, const ProfileMark& now, zuno::iop::IopSystem* iop, std::ostream& out);
