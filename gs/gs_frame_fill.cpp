/*
 * Clears the scissor rectangle of a frame buffer in GS memory to one colour. gsFillFrame packs the
 * colour for the pixel format, marks the area dirty and picks a path. 16-bit formats and masked
 * 32-bit fills go row by row through fillRows and fillSpan. An unmasked PSMCT32 fill stores whole
 * pages at once and uses fillSpan just for what sticks out around them.
 */
#include "gs/gs_frame_fill.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "gs/gs_local_memory.h"
#include "gs/gs_profile.h"

namespace {

struct FillRect {
  uint32_t x0;
  uint32_t x1;  // inclusive
  uint32_t y0;
  uint32_t y1;  // inclusive
};

struct FillTarget {
  uint8_t* vram;
  uint32_t psm;
  uint32_t bp;
  uint32_t bw;
  uint32_t value;
  uint32_t mask;  // bits of the old pixel that stay
};

// Writes pixels x0..x1 of row y, one page-column run at a time.
template <GSPixelStorage Storage>
void fillSpan(const FillTarget& target, uint32_t x0, uint32_t x1, uint32_t y) {
  const GSFormatLayout& layout = gsFormatLayout(target.psm);
  for (uint32_t x = x0; x <= x1;) {
    const uint32_t column = x % layout.pageWidth;
    // A row address serves one page only, so the span is cut at page edges. With 64-pixel pages,
    // x0 = 60 and x1 = 130 give runs of 4, 64 and 3 pixels.
    const uint32_t length = std::min(x1 - x + 1, layout.pageWidth - column);
    const GSRowAddress address = gsPixelRowAddress(target.psm, target.bp, target.bw, x, y);
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t unit = address.base + address.row[column + i];
      uint32_t value = target.value;
      // The old pixel is read only when some of its bits must survive.
      if (target.mask != 0) {
        value = (value & ~target.mask) | (gsReadUnit(target.vram, Storage, unit) & target.mask);
      }
      gsWriteUnit(target.vram, Storage, unit, value);
    }
    x += length;
  }
}

void fillRows(const FillTarget& target, const FillRect& rect, bool halfwords) {
  for (uint32_t y = rect.y0; y <= rect.y1; ++y) {
    if (halfwords) {
      fillSpan<GSPixelStorage::Half>(target, rect.x0, rect.x1, y);
    } else {
      fillSpan<GSPixelStorage::Word>(target, rect.x0, rect.x1, y);
    }
  }
}

// An unmasked PSMCT32 fill writes the pages it covers whole and only the
// ragged edges through the swizzle rows.
void fillUnmaskedCT32(const FillTarget& target, const FillRect& rect, uint32_t fbp) {
  // Rounds inwards to the pages covered completely; px1 and py1 are exclusive. For x0 = 10 and x1
  // = 200, px0 is 1 and px1 is 3: pages 1 and 2 are filled whole, leaving 10..63 and 192..200 as
  // edges.
  const uint32_t px0 = (rect.x0 + 63) / 64;
  const uint32_t px1 = (rect.x1 + 1) / 64;
  const uint32_t py0 = (rect.y0 + 31) / 32;
  const uint32_t py1 = (rect.y1 + 1) / 32;
  if (px0 >= px1 || py0 >= py1) {
    fillRows(target, rect, false);
    return;
  }
  // Every word of a covered page gets the same value, so the swizzle order inside the page does
  // not matter.
  std::array<uint32_t, kGSPageBytes / 4> pattern;
  pattern.fill(target.value);
  for (uint32_t py = py0; py < py1; ++py) {
    for (uint32_t px = px0; px < px1; ++px) {
      // bw is the number of pages in one row of the buffer. The modulo wraps page numbers past the
      // end of memory back to the start.
      uint8_t* page = target.vram + size_t{(px + fbp + py * target.bw) % kGSPageCount} * kGSPageBytes;
      if (target.value == 0) {
        std::memset(page, 0, kGSPageBytes);
      } else {
        std::memcpy(page, pattern.data(), kGSPageBytes);
      }
    }
  }
  for (uint32_t y = rect.y0; y <= rect.y1; ++y) {
    // Rows above or below the whole pages are written across the full width, the others only left
    // and right of them. px1 and py1 are at least 1 here, so subtracting 1 cannot wrap.
    if (y < py0 * 32 || y > py1 * 32 - 1) {
      fillSpan<GSPixelStorage::Word>(target, rect.x0, rect.x1, y);
      continue;
    }
    if (rect.x0 < px0 * 64) {
      fillSpan<GSPixelStorage::Word>(target, rect.x0, px0 * 64 - 1, y);
    }
    if (px1 * 64 - 1 < rect.x1) {
      fillSpan<GSPixelStorage::Word>(target, px1 * 64, rect.x1, y);
    }
  }
}

void countFill(uint32_t psm, uint32_t fbmsk, uint64_t pixels) {
  GSCpuProfileCounters& counters = gsCpuProfileCounters();
  counters.fillPixels.fetch_add(pixels, std::memory_order_relaxed);
  const bool is32 = psm == gs_psm::CT32 || psm == gs_psm::CT24;
  (is32 ? counters.fill32Calls : counters.fill16Calls).fetch_add(1, std::memory_order_relaxed);
  if (fbmsk != 0) {
    counters.fillMaskedCalls.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

bool gsFillFrame(uint8_t* vram, const GSContext& context, uint32_t rgba, GSDirtySets& dirty) {
  const GSFrame& frame = context.frame;
  if (vram == nullptr || frame.fbw == 0) {
    return false;
  }
  const GSScissor& scissor = context.scissor;
  // A right or bottom bound below its start is raised to it, so the unsigned sizes below are at
  // least 1: scax0 = 100 with scax1 = 50 gives the single column 100.
  const FillRect rect{scissor.scax0, std::max(scissor.scax0, scissor.scax1), scissor.scay0,
                      std::max(scissor.scay0, scissor.scay1)};
  // FBP counts pages and bp counts blocks, 32 to a page: FBP 10 is block 320.
  const uint32_t bp = frame.fbp * 32;
  const uint32_t psm = frame.psm;

  const uint32_t r = rgba & 0xFFu, g = (rgba >> 8) & 0xFFu, b = (rgba >> 16) & 0xFFu;
  uint32_t alpha = rgba >> 24;
  if ((context.fba & 1) != 0 && psm != gs_psm::CT24) {
    alpha |= 0x80u;
  }
  dirty.markRect(psm, bp, frame.fbw, rect.x0, rect.y0, rect.x1 - rect.x0 + 1, rect.y1 - rect.y0 + 1);
  if (gsCpuProfilingEnabled()) {
    countFill(psm, frame.fbmsk, uint64_t{rect.x1 - rect.x0 + 1} * (rect.y1 - rect.y0 + 1));
  }

  if (psm == gs_psm::CT16 || psm == gs_psm::CT16S) {
    const uint32_t value = (r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10) | (alpha >= 0x40 ? 0x8000u : 0u);
    fillRows(FillTarget{vram, psm, bp, frame.fbw, value, frame.fbmsk & 0xFFFFu}, rect, true);
    return true;
  }
  if (psm == gs_psm::CT32 || psm == gs_psm::CT24) {
    const uint32_t value = r | (g << 8) | (b << 16) | (alpha << 24);
    const uint32_t mask = frame.fbmsk | (psm == gs_psm::CT24 ? 0xFF000000u : 0u);
    // PSMCT24 is written through the CT32 layout so that its masked top byte is kept.
    const FillTarget target{vram, gs_psm::CT32, bp, frame.fbw, value, mask};
    // PSMCT24 has a non-zero mask here, so only PSMCT32 with FBMSK 0 takes the page path.
    if (mask != 0) {
      fillRows(target, rect, false);
    } else {
      fillUnmaskedCT32(target, rect, frame.fbp);
    }
    return true;
  }
  return false;
}
