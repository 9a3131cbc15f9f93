#pragma once

#include <cstdint>

// Views into the local-memory swizzle tables for the triangle kernels. Built
// once per process, read-only afterwards.
class GSRasterTables {
 public:
  static const GSRasterTables& instance();
  GSRasterTables();

  const uint16_t* ct32Rows[32];
  const uint16_t* z32Rows[32];
};
