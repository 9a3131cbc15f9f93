/*
 * Fills a once-built table of swizzle row pointers; gsBuildSwizzleTables has to run before the
 * loops, which take their pointers from the tables it builds.
 */
#include "gs/raster/raster_tables.h"

#include "gs/gs_local_memory.h"

const GSRasterTables& GSRasterTables::instance() {
  static const GSRasterTables tables;
  return tables;
}

GSRasterTables::GSRasterTables() {
  gsBuildSwizzleTables();
  for (uint32_t phase = 0; phase < 32; ++phase) {
    for (uint32_t y = 0; y < 64; ++y) {
      t8Rows[phase][y] = gsPixelRowAddress(gs_psm::T8, phase, 1, 0, y).row;
    }
  }
  for (uint32_t y = 0; y < 32; ++y) {
    ct32Rows[y] = gsSwizzleRowCT32(0, y);
    z32Rows[y] = gsSwizzleRowZ32(0, y);
  }
}
