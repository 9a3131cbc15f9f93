#pragma once

#include <cstdint>

// Turns a texture in GS local memory into RGBA8 texels (R in bits 0-7, A in
// bits 24-31). A decode is prepared once and then run over inclusive row
// ranges; each range writes only its own rows, so ranges may run in parallel.
struct GSTextureDecodeJob {
  uint32_t* texels = nullptr;  // width x height, row y at y x width
  uint32_t width = 0;
  uint32_t tbp0 = 0;
  uint32_t tbw = 0;
  uint32_t psm = 0;
  const uint8_t* vram = nullptr;  // 4 MiB
  const uint32_t* palette = nullptr;  // 16 or 256 colours for indexed formats
  uint32_t ta0 = 0;  // TA0 << 24
  uint32_t ta1 = 0;  // TA1 << 24
  bool aem = false;
};

// The colour of a texel that no decoder knows: opaque magenta.
inline constexpr uint32_t kGSUndecodableTexel = 0xFFFF00FFu;

// True for the formats whose decode may be split into row bands.
bool gsTextureDecodesInBands(uint32_t psm);

// Rows firstRow..lastRow inclusive, by the fastest path the texture's place
// and size allow.
void gsDecodeTextureRows(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow);

// The same rows texel by texel (one row address per page-wide span, one table
// lookup per texel): the reference that every faster path equals.
void gsDecodeTextureRowsPerTexel(const GSTextureDecodeJob& job, int32_t firstRow, int32_t lastRow);
