#pragma once

#include <cstdint>

#include "gs/gs_dirty_tracking.h"
#include "gs/gs_records.h"

// Clears the scissor rectangle of a context's frame buffer to one RGBA8 colour,
// honouring FBMSK and FBA. False when nothing could be filled: no memory,
// FBW 0, or a format other than PSMCT32, PSMCT24, PSMCT16 and PSMCT16S.
bool gsFillFrame(uint8_t* vram, const GSContext& context, uint32_t rgba, GSDirtySets& dirty);
