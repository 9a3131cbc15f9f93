#pragma once
// The single columns of sprite rows: addressing of one row, texel reads from
// every source and the one-pixel writes. The row kernels' groups of 8 take
// their texel rows and page pointers from here too.

#include <cmath>
#include <cstdint>

#include "gs/raster/sprite_setup.h"

struct GSSpritePageCache;

// The frame, depth and 32-bit frame-word rows of one sprite row.
struct SpriteRows {
  GSBufferRow frame;
  GSBufferRow depth;
  GSBufferRow words;
};
SpriteRows spriteRows(const SpriteSetup& s, int32_t y);

// u of column x: one fused step from the first column, the same in every
// lane of a group as in a single column.
inline float spriteColumnU(const SpriteSetup& s, int32_t x) {
  return std::fma(s.dudx, static_cast<float>(x - s.x0c), s.uFirst);
}
// The whole texel column of x: the counter of whole-texel steps, or floor(u).
int32_t spriteTexelColumn(const SpriteSetup& s, int32_t x);
float spriteRowV(const SpriteSetup& s, int32_t y);

// The texture side of one sprite row. A direct32 row keeps its page pointers
// while the next row stays in the same pages.
struct SpriteTexelRow {
  float v = 0;
  const uint32_t* decoded = nullptr;  // point sampling: the decoded texel row
  const uint16_t* offsets = nullptr;  // direct32: the swizzle row of the texel row
  uint32_t firstPage = 0xFFFFFFFFu;   // direct32: the page of the row's column 0
  const uint8_t* pages[16] = {};      // direct32: page pointers by page column, filled on first use
};
void spriteTexelRow(const SpriteSetup& s, int32_t y, SpriteTexelRow& row);

// Copies a page into its slot unless the slot holds it already.
const uint8_t* fillSpritePageSlot(GSSpritePageCache& cache, const uint8_t* vram, uint32_t page);
// The page (or its copy) holding a wrapped direct32 texel column of the row.
const uint8_t* spriteTexelPage(const SpriteSetup& s, SpriteTexelRow& row, int32_t column);
// The RGBA8 texel at a wrapped column of a direct32 row, TEXA applied.
uint32_t direct32Texel(const SpriteSetup& s, SpriteTexelRow& row, int32_t column);
uint32_t direct24Alpha(const SpriteSetup& s, uint32_t texel);
// Texel row tv of the frame read as its own texture, wrapped: its 32-bit
// swizzle row and page.
GSBufferRow spriteFeedbackRow(const SpriteSetup& s, int32_t tv);

// The texel of column x from the sprite's source.
uint32_t spriteTexel(const SpriteSetup& s, SpriteTexelRow& row, int32_t x);
// Column x of a textured row, one pixel.
void spriteTexturedColumn(const SpriteSetup& s, int32_t x, int32_t y, const SpriteRows& rows, SpriteTexelRow& texRow);
// A texel of column x through the short write or the texture function and
// the whole pipeline.
void writeSpriteTexel(const SpriteSetup& s, int32_t x, int32_t y, const SpriteRows& rows, uint32_t texel);
