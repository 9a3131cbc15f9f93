#pragma once
// A read circuit of the display: the buffer it shows, where in it, and at
// what size. Both backends compose the picture from the same decoding.

#include <cstdint>

#include "gs/gs_raster_backend.h"

inline constexpr uint32_t kGSDisplayMaxWidth = 640;
inline constexpr uint32_t kGSDisplayMaxHeight = 512;

struct GSDisplayCircuit {
  bool enabled = false;  // its PMODE bit is set and it shows something
  uint32_t fbp = 0;      // pages
  uint32_t fbw = 0;      // 64-pixel units
  uint8_t psm = 0;
  uint32_t dbx = 0;
  uint32_t dby = 0;
  uint32_t width = 0;  // a size below 64 in either direction reads as 640 x 448
  uint32_t height = 0;
};

// Circuit 1 for index 0, circuit 2 otherwise.
GSDisplayCircuit gsDisplayCircuit(const GSDisplayState& display, uint32_t index);
