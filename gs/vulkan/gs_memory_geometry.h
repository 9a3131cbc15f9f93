#pragma once
// GS local memory as the GPU renderer tracks it: 512 pages of 8 KiB, each of
// 128 columns of 64 bytes. Page ranges are [first, end) with an end above
// 512 wrapping to page 0; every overlap test goes through these functions.

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gs/gs_local_memory.h"
#include "gs/gs_records.h"

inline constexpr uint32_t kColumnsPerPage = 128;
inline constexpr uint32_t kColumnCount = 65536;
inline constexpr uint32_t kColumnBytes = 64;

struct PageSet {
  std::array<uint64_t, 8> words{};

  bool test(uint32_t page) const { return (words[(page >> 6) & 7] >> (page & 63)) & 1; }
  void set(uint32_t page) { words[(page >> 6) & 7] |= uint64_t{1} << (page & 63); }
  void clear(uint32_t page) { words[(page >> 6) & 7] &= ~(uint64_t{1} << (page & 63)); }
  void clearAll() { words.fill(0); }
  bool any() const;
  bool operator==(const PageSet&) const = default;
};

// 65,536 column bits; words 2p and 2p + 1 are page p.
struct ColumnSet {
  std::array<uint64_t, kColumnCount / 64> words{};

  bool test(uint32_t column) const { return (words[(column >> 6) & 1023] >> (column & 63)) & 1; }
  void set(uint32_t column) { words[(column >> 6) & 1023] |= uint64_t{1} << (column & 63); }
  void clear(uint32_t column) { words[(column >> 6) & 1023] &= ~(uint64_t{1} << (column & 63)); }
  bool pageEmpty(uint32_t page) const { return (words[2 * page] | words[2 * page + 1]) == 0; }
  void setPage(uint32_t page) { words[2 * page] = words[2 * page + 1] = ~uint64_t{0}; }
  void clearPage(uint32_t page) { words[2 * page] = words[2 * page + 1] = 0; }
  void clearAll() { words.fill(0); }
};

// Column -> bit i set for byte i of the column.
using ColumnByteMasks = std::unordered_map<uint32_t, uint64_t>;
// (column word, 64-bit mask) pairs, sorted by word.
using ColumnMaskList = std::vector<std::pair<uint32_t, uint64_t>>;

void setPageRange(PageSet& set, uint32_t first, uint32_t count);
bool testPageRange(const PageSet& set, uint32_t first, uint32_t end);
bool pageRangesOverlap(uint32_t aFirst, uint32_t aEnd, uint32_t bFirst, uint32_t bEnd);

struct PageSize {
  uint32_t width;
  uint32_t height;
};
PageSize pageSizeForPsm(uint32_t psm);
uint32_t pagesForRows(uint32_t bw, uint32_t rows, uint32_t psm);

// The pages a rectangle of a buffer touches.
struct GSPageSpan {
  uint8_t valid = 0;
  uint8_t pageExact = 0;  // exactly a run of whole pages
  uint32_t firstPage = 0;
  uint32_t endPage = 0;  // may exceed 512
  uint32_t bp = 0;
  uint32_t bw = 0;
  uint32_t w = 0;
  uint32_t h = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint8_t psm = 0;
};
GSPageSpan computePageSpan(uint32_t bp, uint32_t bw, uint32_t w, uint32_t h, uint32_t psm, uint32_t x, uint32_t y);
// The CLUT area a TEX0 loads from; not valid for formats without a palette.
GSPageSpan clutPageSpan(const GSTex0& tex0, const GSTexClut& texclut);

// A rectangle of a buffer, in pixels of its format.
struct GSRect {
  uint32_t bp = 0;
  uint32_t bw = 1;
  uint32_t psm = 0;
  uint32_t x = 0;
  uint32_t y = 0;
  uint32_t w = 0;
  uint32_t h = 0;
};
inline GSRect rectOf(const GSPageSpan& span) { return {span.bp, span.bw, span.psm, span.x, span.y, span.w, span.h}; }

bool isColumnAligned(uint32_t psm, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
bool isByteTrackable(const GSPageSpan& span, bool wholeWrite);
// True for the formats whose columns can be walked.
bool isColumnWalkable(uint32_t psm);

// The pixel rectangle one column covers and the bits of a stored pixel; all
// zero for a format whose columns cannot be walked.
struct ColumnGeometry {
  uint32_t width;
  uint32_t height;
  uint32_t bits;
};
ColumnGeometry columnGeometryOf(uint32_t psm);

// Calls visit(column) for the column of the first pixel of every
// column-sized step over the rectangle, so an unaligned rectangle visits
// every column it touches. False for a format without a walk.
template <typename Visit>
bool forEachColumn(const GSRect& rect, Visit&& visit) {
  const ColumnGeometry geometry = columnGeometryOf(rect.psm);
  if (geometry.bits == 0) return false;
  const uint32_t right = rect.x + rect.w;
  for (uint32_t y = rect.y; y < rect.y + rect.h; y = (y / geometry.height + 1) * geometry.height) {
    for (uint32_t x = rect.x; x < right;) {
      const GSRowAddress row = gsPixelRowAddress(rect.psm, rect.bp, rect.bw, x, y);
      if (row.row == nullptr || row.width == 0) return false;
      const uint32_t segmentEnd = std::min(right, (x / row.width + 1) * row.width);
      for (; x < segmentEnd; x = (x / geometry.width + 1) * geometry.width) {
        visit(((geometry.bits * (row.base + row.row[x % row.width])) >> 9) & (kColumnCount - 1));
      }
    }
  }
  return true;
}

bool collectByteMasks(const GSRect& rect, ColumnByteMasks& masks);
bool collectColumnMasks(const GSRect& rect, ColumnMaskList& list);
