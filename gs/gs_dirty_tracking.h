#pragma once

#include <cstdint>

#include "gs/gs_local_memory.h"

// Which pages and 256-byte blocks of local memory changed; blocks are numbered
// in address order inside their page.
struct GSDirtyBitmap {
  uint64_t pages[kGSPageCount / 64] = {};
  uint32_t blocks[kGSPageCount] = {};  // bit b = block b of that page

  void clear();
  void setAll();
  bool anyPage() const;
  bool page(uint32_t page) const { return (pages[page >> 6] >> (page & 63)) & 1; }
  bool block(uint32_t page, uint32_t block) const { return (blocks[page] >> block) & 1; }
  void markBlock(uint32_t globalBlock);
  void markWholePage(uint32_t page);
};

// Set A: rectangles waiting to invalidate cached textures. Set B: single-pixel
// writes, announced to set A only by TEXFLUSH. Every write of either kind also
// marks its pages for the sprite page copies, which take the marks themselves.
struct GSDirtySets {
  GSDirtyBitmap rects;
  GSDirtyBitmap pixels;
  uint8_t dirty = 0;  // something in set A is waiting
  uint64_t pagesForCopies[kGSPageCount / 64] = {};

  void clear();
  void setAll();
  void markRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  void markPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y);
  void foldPixelsIntoRects();

 private:
  void markPageForCopies(uint32_t page) { pagesForCopies[page >> 6] |= uint64_t{1} << (page & 63); }
};
