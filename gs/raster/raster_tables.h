#pragma once

#include <cstdint>

// Views into the local-memory swizzle tables for the triangle kernels and the
// PSMT8 texture decode. Built once per process, read-only afterwards.
class GSRasterTables {
 public:
  static const GSRasterTables& instance();
  GSRasterTables();

  // The 128 PSMT8 byte offsets (within an 8 KiB page) of page row y for a
  // buffer starting at block phase p of its page: [p][y].
  const uint16_t* t8Rows[32][64];
  const uint16_t* ct32Rows[32];
  const uint16_t* z32Rows[32];
};
