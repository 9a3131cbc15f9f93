/*
 * Works out which parts of GS local memory a rectangle of pixels occupies, at three levels: pages,
 * columns and bytes. computePageSpan and clutPageSpan give half-open page ranges whose end may run
 * past the last page, and the PageSet functions and pageRangesOverlap wrap such ranges round to
 * page 0. Where pages are too coarse, collectColumnMasks and collectByteMasks list the exact
 * columns or bytes as bit masks, and report false with an empty result when they cannot. The
 * functions keep no state.
 */
#include "gs/vulkan/gs_memory_geometry.h"

#include <algorithm>

namespace {

bool isSixteenBit(uint32_t psm) {
  return psm == gs_psm::CT16 || psm == gs_psm::CT16S || psm == gs_psm::Z16 || psm == gs_psm::Z16S;
}

bool isFourBitIndexed(uint32_t psm) { return psm == gs_psm::T4 || psm == gs_psm::T4HL || psm == gs_psm::T4HH; }

bool isEightBitIndexed(uint32_t psm) { return psm == gs_psm::T8 || psm == gs_psm::T8H; }

bool allMultiplesOf(uint32_t x, uint32_t w, uint32_t across, uint32_t y, uint32_t h, uint32_t down) {
  return x % across == 0 && w % across == 0 && y % down == 0 && h % down == 0;
}

// The bytes one pixel occupies in its column, from its first byte.
uint64_t pixelByteMask(uint32_t psm) {
  // Zero marks formats without whole-byte pixels, such as the 4-bit ones; isByteTrackable and
  // collectByteMasks refuse them on that account.
  switch (psm) {
    case gs_psm::CT32:
    case gs_psm::Z32: return 0xF;
    case gs_psm::CT24:
    case gs_psm::Z24: return 0x7;
    case gs_psm::CT16:
    case gs_psm::CT16S:
    case gs_psm::Z16:
    case gs_psm::Z16S: return 0x3;
    case gs_psm::T8:
    case gs_psm::T8H: return 0x1;
    default: return 0;
  }
}

}  // namespace

bool PageSet::any() const {
  return std::any_of(words.begin(), words.end(), [](uint64_t word) { return word != 0; });
}

namespace {

// Calls visit(word, mask) for the bits of pages [first, first + count), wrapping at 512; count below 512.
template <typename Visit>
bool anyPageWord(uint32_t first, uint32_t count, Visit&& visit) {
  uint32_t page = first % kGSPageCount;
  while (count > 0) {
    const uint32_t bit = page & 63;
    // A step ends at the range's end, the 64-bit word's end or the last page, whichever is first.
    // Pages 510 to 513 take two steps: word 7 with mask 3 << 62, then word 0 with mask 3.
    const uint32_t run = std::min({count, 64 - bit, kGSPageCount - page});
    // A full word needs its own case, because shifting a 64-bit value by 64 is undefined.
    const uint64_t mask = (run == 64 ? ~uint64_t{0} : (uint64_t{1} << run) - 1) << bit;
    if (visit(page >> 6, mask)) return true;
    count -= run;
    page = (page + run) % kGSPageCount;
  }
  return false;
}

}  // namespace

void setPageRange(PageSet& set, uint32_t first, uint32_t count) {
  if (count == 0) return;
  // Handled apart because anyPageWord expects a count below the page count.
  if (count >= kGSPageCount) {
    set.words.fill(~uint64_t{0});
    return;
  }
  anyPageWord(first, count, [&](uint32_t word, uint64_t mask) {
    set.words[word] |= mask;
    // Returning false keeps the walk going, so every word of the range is set.
    return false;
  });
}

// Tests the half-open range [first, end), stopping at the first word that shares a bit. An empty
// range is never set, and one of 512 pages or more asks about the whole set.
bool testPageRange(const PageSet& set, uint32_t first, uint32_t end) {
  if (first >= end) return false;
  if (end - first > kGSPageCount - 1) return set.any();
  return anyPageWord(first, end - first, [&](uint32_t word, uint64_t mask) { return (set.words[word] & mask) != 0; });
}

bool pageRangesOverlap(uint32_t aFirst, uint32_t aEnd, uint32_t bFirst, uint32_t bEnd) {
  if (bFirst < aEnd && aFirst < bEnd) return true;
  // The part of a range past page 512 continues from page 0. For a = [510, 514) and b = [0, 1) the
  // tail is [0, 2), so they overlap.
  if (aEnd > kGSPageCount && bFirst < aEnd - kGSPageCount && bEnd != 0) return true;
  return bEnd > kGSPageCount && aEnd != 0 && aFirst < bEnd - kGSPageCount;
}

PageSize pageSizeForPsm(uint32_t psm) {
  // The 8-bit and 4-bit formats kept in the high bits of 32-bit words fall through to the 64 by 32
  // page they share with CT32.
  if (isSixteenBit(psm)) return {64, 64};
  if (psm == gs_psm::T8) return {128, 64};
  if (psm == gs_psm::T4) return {128, 128};
  return {64, 32};
}

uint32_t pagesForRows(uint32_t bw, uint32_t rows, uint32_t psm) {
  const uint32_t pageHeight = pageSizeForPsm(psm).height;
  // Rows round up to whole pages, with at least one row of pages. For CT32 with bw 10, 33 rows
  // give (33 + 31) / 32 * 10 = 20 pages.
  return (std::max(rows, pageHeight) + pageHeight - 1) / pageHeight * std::max(bw, 1u);
}

GSPageSpan computePageSpan(uint32_t bp, uint32_t bw, uint32_t w, uint32_t h, uint32_t psm, uint32_t x, uint32_t y) {
  GSPageSpan span;
  // An empty rectangle leaves the span at its defaults, and also keeps the subtractions of 1 below
  // from wrapping.
  if (bw == 0 || w == 0 || h == 0) return span;
  const PageSize page = pageSizeForPsm(psm);
  // bw counts 64 pixels, but a page may be wider: T8 with bw 10 has 640 / 128 = 5 pages per row.
  const uint32_t pagesPerRow = std::max((bw * 64 + page.width - 1) / page.width, 1u);
  const uint32_t firstRow = y / page.height;
  const uint32_t lastRow = (y + h - 1) / page.height;
  const bool halfFormat = psm == gs_psm::CT24 || psm == gs_psm::T8H || psm == gs_psm::T4HL || psm == gs_psm::T4HH;
  span.valid = 1;
  // Exact means that the rectangle covers its pages completely. Formats that use only part of each
  // 32-bit word can never do so, as they leave the other bits alone.
  span.pageExact = bp % 32 == 0 && x == 0 && y == 0 && !halfFormat && (bw * 64) % page.width == 0 &&
                   w == bw * 64 && h % page.height == 0;
  // A page is 32 blocks, hence bp / 32. For CT32 with bp 0, bw 10, x 64 and a 64 by 32 size, the
  // span is [1, 2). Over several page rows it starts at the first row's left edge.
  span.firstPage = bp / 32 + firstRow * pagesPerRow + (firstRow == lastRow ? x / page.width : 0);
  span.endPage = bp / 32 + (x + w - 1) / page.width + pagesPerRow * lastRow + 1;
  span.bp = bp;
  span.bw = bw;
  span.w = w;
  span.h = h;
  span.x = x;
  span.y = y;
  span.psm = static_cast<uint8_t>(psm);
  return span;
}

GSPageSpan clutPageSpan(const GSTex0& tex0, const GSTexClut& texclut) {
  const bool eightBit = isEightBitIndexed(tex0.psm);
  if (!eightBit && !isFourBitIndexed(tex0.psm)) return {};
  // In this mode the palette is one row of entries inside a buffer, with COU counted in steps of
  // 16 entries. Otherwise it is a small block, 16 by 16 or 8 by 2.
  if (tex0.csm != 0) {
    return computePageSpan(tex0.cbp, std::max<uint32_t>(texclut.cbw, 1), eightBit ? 256 : 16, 1, tex0.cpsm,
                           texclut.cou * 16u, texclut.cov);
  }
  return computePageSpan(tex0.cbp, 1, eightBit ? 16 : 8, eightBit ? 16 : 2, tex0.cpsm, 0, 0);
}

// True when the rectangle starts and ends on column edges, so no column is partly covered. Empty
// rectangles and formats not listed give false.
bool isColumnAligned(uint32_t psm, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (w == 0 || h == 0) return false;
  if (psm == gs_psm::CT32 || psm == gs_psm::Z32 || psm == gs_psm::Z24) return allMultiplesOf(x, w, 8, y, h, 2);
  if (isSixteenBit(psm)) return allMultiplesOf(x, w, 16, y, h, 2);
  if (psm == gs_psm::T8) return allMultiplesOf(x, w, 16, y, h, 4);
  if (psm == gs_psm::T4) return allMultiplesOf(x, w, 32, y, h, 4);
  return false;
}

bool isByteTrackable(const GSPageSpan& span, bool wholeWrite) {
  // At most 65536 pixels, such as 256 by 256, which bounds the per-pixel walk in collectByteMasks.
  // The product is 64-bit so that large sizes cannot wrap below the limit.
  return wholeWrite && span.valid != 0 && uint64_t{span.w} * span.h <= 0x10000 && pixelByteMask(span.psm) != 0;
}

// Width and height in pixels, then bits per pixel. Each listed format fills 512 bits, for example
// 8 * 2 * 32 or 32 * 4 * 4. Zero bits mark a format that isColumnWalkable refuses.
ColumnGeometry columnGeometryOf(uint32_t psm) {
  switch (psm) {
    case gs_psm::CT32:
    case gs_psm::CT24:
    case gs_psm::T8H:
    case gs_psm::T4HL:
    case gs_psm::T4HH:
    case gs_psm::Z32:
    case gs_psm::Z24: return {8, 2, 32};
    case gs_psm::CT16:
    case gs_psm::CT16S:
    case gs_psm::Z16:
    case gs_psm::Z16S: return {16, 2, 16};
    case gs_psm::T8: return {16, 4, 8};
    case gs_psm::T4: return {32, 4, 4};
    default: return {0, 0, 0};
  }
}

bool isColumnWalkable(uint32_t psm) { return columnGeometryOf(psm).bits != 0; }

bool collectByteMasks(const GSRect& rect, ColumnByteMasks& masks) {
  masks.clear();
  const uint64_t pixelMask = pixelByteMask(rect.psm);
  if (pixelMask == 0) return false;
  const GSPixelStorage storage = gsFormatLayout(rect.psm).storage;
  for (uint32_t y = rect.y; y < rect.y + rect.h; ++y) {
    for (uint32_t x = rect.x; x < rect.x + rect.w; ++x) {
      const GSRowAddress row = gsPixelRowAddress(rect.psm, rect.bp, rect.bw, x, y);
      if (row.row == nullptr || row.width == 0) {
        // A partial result would understate what the rectangle covers, so it is dropped on
        // failure.
        masks.clear();
        return false;
      }
      // The row table repeats every row.width pixels, and the mask wraps addresses at the end of
      // memory in the format's own units.
      const uint32_t address = (row.base + row.row[x % row.width]) & gs_unit::mask(storage);
      const uint32_t byte = gs_unit::byteOffset(storage, address) & (kGSLocalMemoryBytes - 1);
      // Pixels of one column gather in a single mask: a CT16 pixel at column offset 6 adds 0x3 <<
      // 6 = 0xC0.
      masks[byte / kColumnBytes] |= pixelMask << (byte % kColumnBytes);
    }
  }
  return true;
}

bool collectColumnMasks(const GSRect& rect, ColumnMaskList& list) {
  list.clear();
  const bool walked = forEachColumn(rect, [&](uint32_t column) {
    const uint32_t word = column >> 6;
    const uint64_t bit = uint64_t{1} << (column & 63);
    // Neighbouring columns often share a word, so merging with the last entry keeps the list short
    // before it is sorted.
    if (list.empty() || list.back().first != word) {
      list.emplace_back(word, bit);
    } else {
      list.back().second |= bit;
    }
  });
  if (!walked) {
    list.clear();
    return false;
  }
  // The walk can return to a word it left earlier. Sorting brings such entries together, and the
  // loop folds them in place: (3,1), (0,4), (3,2) end as (0,4), (3,3).
  std::sort(list.begin(), list.end());
  size_t kept = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (kept != 0 && list[kept - 1].first == list[i].first) {
      list[kept - 1].second |= list[i].second;
    } else {
      // kept never passes i, so no unread entry is overwritten.
      list[kept++] = list[i];
    }
  }
  list.resize(kept);
  return true;
}
