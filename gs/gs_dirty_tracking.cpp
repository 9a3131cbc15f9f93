/*
 * Records which 8 KiB pages and 256-byte blocks of local memory were written, so that cached
 * copies of them can be dropped. Rectangle writes go straight into the set that invalidates
 * textures and raise its dirty flag, while single-pixel writes gather in a second set that stays
 * quiet until it is folded into the first. Both kinds mark a separate page mask at once. In each
 * bitmap a page bit summarises the 32 block bits of that page, so the two must be set and cleared
 * together.
 */
#include "gs/gs_dirty_tracking.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

namespace {

struct DirtyGeometry {
  uint32_t pageWidth;
  uint32_t pageHeight;
  uint32_t blockWidth;
  uint32_t blockHeight;
};

DirtyGeometry dirtyGeometryOf(uint32_t psm) {
  switch (psm) {
    case gs_psm::CT16:
    case gs_psm::CT16S:
    case gs_psm::Z16:
    case gs_psm::Z16S: return {64, 64, 16, 8};
    case gs_psm::T8: return {128, 64, 16, 16};
    case gs_psm::T4: return {128, 128, 32, 16};
    default: return {64, 32, 8, 8};
  }
}

// How far a unit address shifts down to its block; 256 bytes are 64 words,
// 128 halfwords, 256 bytes or 512 nibbles.
uint32_t blockShiftOf(const GSFormatLayout& layout) { return 6u + (3u - layout.unitShift); }

// The global block (0-16383) that holds a unit.
uint32_t blockOfUnit(uint32_t blockShift, uint32_t unitAddress) {
  return (unitAddress >> blockShift) % (kGSPageCount * kGSBlocksPerPage);
}

}  // namespace

void GSDirtyBitmap::clear() {
  std::memset(pages, 0, sizeof(pages));
  std::memset(blocks, 0, sizeof(blocks));
}

void GSDirtyBitmap::setAll() {
  std::memset(pages, 0xFF, sizeof(pages));
  std::memset(blocks, 0xFF, sizeof(blocks));
}

bool GSDirtyBitmap::anyPage() const {
  return std::any_of(std::begin(pages), std::end(pages), [](uint64_t word) { return word != 0; });
}

// Block 100 is bit 4 of page 3 (100 = 3 * 32 + 4), so blocks[3] gains bit 4 and pages[0] gains bit
// 3.
void GSDirtyBitmap::markBlock(uint32_t globalBlock) {
  const uint32_t page = globalBlock >> 5;
  blocks[page] |= 1u << (globalBlock & 31);
  pages[page >> 6] |= uint64_t{1} << (page & 63);
}

void GSDirtyBitmap::markWholePage(uint32_t page) {
  blocks[page] = 0xFFFFFFFFu;
  pages[page >> 6] |= uint64_t{1} << (page & 63);
}

void GSDirtySets::clear() {
  rects.clear();
  pixels.clear();
  dirty = 0;
  std::memset(pagesForCopies, 0, sizeof(pagesForCopies));
}

void GSDirtySets::setAll() {
  rects.setAll();
  pixels.setAll();
  dirty = 1;
  std::memset(pagesForCopies, 0xFF, sizeof(pagesForCopies));
}

void GSDirtySets::markRect(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) {
    return;
  }
  bw = std::max(bw, 1u);
  const DirtyGeometry g = dirtyGeometryOf(psm);
  // Held in 64 bits because x + w - 1 can pass the 32-bit range.
  const uint64_t lastX = uint64_t{x} + w - 1;
  const uint64_t lastY = uint64_t{y} + h - 1;

  // Page-aligned buffers with a rectangle of at least two pages each way are marked by whole
  // pages. Edge pages that are only partly covered are included, which can mark too much but not
  // too little. A CT32 rectangle of 640 x 448 at the origin with bw 10 has 10 pages per row and 14
  // page rows, so 140 pages are marked.
  if (bp % 32 == 0 && w >= 2 * g.pageWidth && h >= 2 * g.pageHeight) {
    const uint64_t pagesPerRow = std::max<uint64_t>(uint64_t{bw} * 64 / g.pageWidth, 1);
    const uint64_t px0 = x / g.pageWidth, px1 = lastX / g.pageWidth;
    const uint64_t py0 = y / g.pageHeight, py1 = lastY / g.pageHeight;
    const uint64_t pageRows = py1 - py0 + 1;
    // Once the page rows times the buffer's stride reach the page count, everything is marked,
    // even if the rectangle is narrower than the stride.
    if (pageRows * pagesPerRow >= kGSPageCount || std::min(px1 - px0 + 1, pagesPerRow) * pageRows >= kGSPageCount) {
      rects.setAll();
      std::memset(pagesForCopies, 0xFF, sizeof(pagesForCopies));
    } else {
      for (uint64_t py = py0; py <= py1; ++py) {
        for (uint64_t px = px0; px <= px1; ++px) {
          const auto page = static_cast<uint32_t>((px + py * pagesPerRow + bp / 32) % kGSPageCount);
          rects.markWholePage(page);
          markPageForCopies(page);
        }
      }
    }
    dirty = 1;
    return;
  }

  // A buffer that does not start on a page spills blocks into the next page,
  // so every block corner is addressed; unknown formats take the CT32 layout.
  const GSFormatLayout& layout = gsFormatLayout(psm);
  const GSFormatLayout& addressLayout =
      layout.storage != GSPixelStorage::Unsupported ? layout : gsFormatLayout(gs_psm::CT32);
  // Page and block sizes are powers of two.
  const uint32_t widthShift = static_cast<uint32_t>(std::countr_zero(uint32_t{addressLayout.pageWidth}));
  const uint32_t heightShift = static_cast<uint32_t>(std::countr_zero(uint32_t{addressLayout.pageHeight}));
  const uint32_t columnMask = addressLayout.pageWidth - 1u;
  const uint32_t pagesPerRow = addressLayout.pageWidth == 128 ? bw / 2 : bw;
  const uint32_t unitsPerPage = 16384u >> addressLayout.unitShift;
  const uint32_t blockShift = blockShiftOf(addressLayout);
  // The table holds one page-sized plane of unit offsets for each block position a buffer can
  // start at. A bp of 33 uses plane 1 and counts its pages from page 1.
  const uint16_t* phaseRows =
      addressLayout.table + (size_t{bp % kGSBlocksPerPage} << heightShift) * addressLayout.pageWidth;
  // Aligned down so that each step lands on a block corner. In CT32, x 10 with w 10 has lastX 19,
  // so the loop visits 8 and 16.
  const uint64_t startX = x & ~(g.blockWidth - 1);
  const uint64_t startY = y & ~(g.blockHeight - 1);
  // The blocks of one page are marked together.
  uint32_t page = 0;
  uint32_t pageBlocks = 0;
  const auto markPage = [&] {
    if (pageBlocks != 0) {
      rects.blocks[page] |= pageBlocks;
      rects.pages[page >> 6] |= uint64_t{1} << (page & 63);
      markPageForCopies(page);
    }
  };
  for (uint64_t by = startY; by <= lastY; by += g.blockHeight) {
    const auto row = static_cast<uint32_t>(by);
    const uint32_t rowPage = bp / 32 + (row >> heightShift) * pagesPerRow;
    const uint16_t* offsets = phaseRows + size_t{row & (addressLayout.pageHeight - 1u)} * addressLayout.pageWidth;
    for (uint64_t bx = startX; bx <= lastX; bx += g.blockWidth) {
      const auto column = static_cast<uint32_t>(bx);
      const uint32_t address =
          ((rowPage + (column >> widthShift)) % kGSPageCount) * unitsPerPage + offsets[column & columnMask];
      const uint32_t block = blockOfUnit(blockShift, address);
      if (block / kGSBlocksPerPage != page || pageBlocks == 0) {
        markPage();
        page = block / kGSBlocksPerPage;
        pageBlocks = 0;
      }
      pageBlocks |= 1u << (block % kGSBlocksPerPage);
    }
  }
  // The last group of blocks is still pending when the loops end.
  markPage();
  dirty = 1;
}

// Leaves dirty alone, because these marks count for textures only after foldPixelsIntoRects has
// moved them. Unlike markRect, it marks nothing for an unsupported format.
void GSDirtySets::markPixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
  if (!gsIsSupportedPsm(psm)) {
    return;
  }
  const uint32_t address = gsPixelAddress(psm, bp, std::max(bw, 1u), x, y);
  const uint32_t block = blockOfUnit(blockShiftOf(gsFormatLayout(psm)), address);
  pixels.markBlock(block);
  markPageForCopies(block / kGSBlocksPerPage);
}

// Moves the pixel marks over and leaves their set empty. pagesForCopies needs no update, as
// markPixel has already marked those pages.
void GSDirtySets::foldPixelsIntoRects() {
  for (uint32_t word = 0; word < kGSPageCount / 64; ++word) {
    if (pixels.pages[word] == 0) {
      continue;
    }
    rects.pages[word] |= pixels.pages[word];
    pixels.pages[word] = 0;
    dirty = 1;
    for (uint32_t page = word * 64; page < word * 64 + 64; ++page) {
      rects.blocks[page] |= pixels.blocks[page];
      pixels.blocks[page] = 0;
    }
  }
}
