#pragma once

#include <cstdint>

// Views into the local-memory swizzle tables for the kernels, and the PSMT8
// rows with masks of where 4 or 8 neighbouring texels are consecutive bytes.
// Built once per process, read-only afterwards.
class GSRasterTables {
 public:
  static const GSRasterTables& instance();
  GSRasterTables();

  uint32_t t8RunMask[32][64];
  uint16_t t8PairMask[32][64];
  const uint16_t* t8Rows[32][64];
  const uint16_t* ct32Rows[32];
  const uint16_t* z32Rows[32];
};
