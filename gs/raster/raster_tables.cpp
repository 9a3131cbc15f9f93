#include "gs/raster/raster_tables.h"

#include <cstring>

#include "gs/gs_local_memory.h"

const GSRasterTables& GSRasterTables::instance() {
  static const GSRasterTables tables;
  return tables;
}

GSRasterTables::GSRasterTables() {
  std::memset(t8RunMask, 0, sizeof(t8RunMask));
  std::memset(t8PairMask, 0, sizeof(t8PairMask));
  std::memset(t8Rows, 0, sizeof(t8Rows));
  gsBuildSwizzleTables();
  for (uint32_t y = 0; y < 32; ++y) {
    ct32Rows[y] = gsSwizzleRowCT32(0, y);
    z32Rows[y] = gsSwizzleRowZ32(0, y);
  }
  for (uint32_t phase = 0; phase < 32; ++phase) {
    for (uint32_t y = 0; y < 64; ++y) {
      const uint16_t* row = gsPixelRowAddress(gs_psm::T8, phase, 1, 0, y).row;
      t8Rows[phase][y] = row;
      if (row == nullptr) {
        continue;
      }
      uint32_t runs = 0;
      for (uint32_t k = 0; k < 32; ++k) {
        const uint32_t o = row[4 * k];
        if (row[4 * k + 1] == o + 1 && row[4 * k + 2] == o + 2 && row[4 * k + 3] == o + 3) {
          runs |= 1u << k;
        }
      }
      uint16_t pairs = 0;
      for (uint32_t k = 0; k < 16; ++k) {
        const bool bothRuns = ((runs >> (2 * k)) & 3u) == 3u;
        if (bothRuns && row[8 * k + 4] == row[8 * k] + 4) {
          pairs = static_cast<uint16_t>(pairs | (1u << k));
        }
      }
      t8RunMask[phase][y] = runs;
      t8PairMask[phase][y] = pairs;
    }
  }
}
