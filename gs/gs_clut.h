#pragma once

#include <cstdint>

#include "gs/gs_local_memory.h"
#include "gs/gs_records.h"

// The GS's 1 KiB CLUT buffer. A 16-bit colour takes one slot; a 32-bit colour
// takes slot s (low half) and slot s + 256 (high half).
struct GSClutBuffer {
  uint16_t entries[512] = {};
  uint32_t cbp0 = 0;  // remembered by CLD 2, compared by CLD 4
  uint32_t cbp1 = 0;  // remembered by CLD 3, compared by CLD 5
  uint64_t version = 1;
  uint8_t changed = 1;
  GSPageCache pageCache;
};

// The CLD rule of a TEX0/TEX2 write; loads only for indexed texture formats.
void gsLoadClut(GSClutBuffer& clut, const uint8_t* vram, const GSTex0& tex0, const GSTexClut& texclut);

// RGBA8 colour of a texel index, with the TEXA alpha rule applied.
uint32_t gsClutLookup(const GSClutBuffer& clut, const GSTexa& texa, uint8_t index, uint8_t cpsm, uint8_t csm,
                      uint8_t csa, uint8_t psm);
