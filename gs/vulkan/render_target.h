#pragma once
// The GPU images that stand for GS frame and depth buffers, with the
// bookkeeping that says which of them holds newer data than GS memory.

#include <cstdint>
#include <unordered_map>

#include "gs/vulkan/frame_slot.h"
#include "gs/vulkan/gs_memory_geometry.h"

// A target stands for at least this many rows once drawn.
inline constexpr uint32_t kMinimumTargetRows = 32;
inline constexpr uint32_t kNoGuideDepthPage = ~0u;

// FBP page in bits 0-8, FBW (0 taken as 1) in 9-18, PSM in 19-26.
using RenderTargetKey = uint32_t;

inline RenderTargetKey renderTargetKeyOf(uint32_t page, uint32_t fbw, uint32_t psm) {
  const uint32_t width = fbw == 0 ? 1 : fbw;
  return (page & 0x1FF) | (width & 0x3FF) << 9 | (psm & 0xFF) << 19;
}

// The largest rectangle marked since the target last became the one drawn.
struct MarkedRect {
  uint8_t valid = 0;
  uint32_t x0 = 0;
  uint32_t y0 = 0;
  uint32_t x1 = 0;
  uint32_t y1 = 0;
  uint32_t fbw = 0;
  uint8_t psm = 0;
};

struct RenderTarget {
  uint32_t page = 0;  // FBP & 0x1FF, the first page of its range
  uint32_t fbw = 1;
  uint8_t psm = 0;
  // GS pixels; the images are these times scaleX by scaleY.
  uint32_t allocatedWidth = 0;
  uint32_t allocatedHeight = 0;
  uint32_t frameWidth = 0;
  uint32_t frameHeight = 0;  // 448..512
  uint32_t rows = 0;         // 32..frameHeight: the rows the target stands for
  uint32_t pageCount = 0;

  VulkanImage colorImage;
  VulkanImage msaaImage;  // only while MSAA is above 1
  VulkanImage snapshotImage;

  uint8_t initialized = 0;
  // GS memory holds newer data for some of its pages; the next use reloads it.
  uint8_t cpuInvalidated = 0;
  uint32_t validRows = 0;  // rows from the top still good while cpuInvalidated; 0 = no limit
  uint8_t msaaUnresolved = 0;
  uint8_t msaaNeedsSeed = 0;
  uint8_t msaaNeedsClear = 0;

  PageSet ownedPages;
  ColumnSet ownedColumns;
  // Owned columns the CPU overwrote in part: bit i = byte i of the column.
  std::unordered_map<uint32_t, uint64_t> partialColumns;
  MarkedRect markedRect;

  uint64_t contentSequence = 0;  // 0 = never drawn
  uint64_t recordedSequence = 0;
  uint64_t invalidatedSequence = 0;
  uint64_t syncedSequence = 0;
  uint64_t loadedSequence = 0;
  uint64_t markStamp = 0;
  uint64_t lastDrawnBatch = 0;
  uint32_t fullInitRows = 0;
  uint8_t maxAlpha = 0;

  // The frame-interpolation guide at GS resolution, at least 64 x 64: R the
  // curved depth, B where depth was drawn, G where draws pass their alpha test.
  VulkanImage guideImage;
  VkFramebuffer guideFramebuffer = VK_NULL_HANDLE;
  uint32_t guideDepthPage = kNoGuideDepthPage;  // the depth buffer the guide shows
  uint8_t hadDepthDraws = 0;
  uint8_t guideDepthPending = 0;  // the depth part must be rendered before use
  uint8_t guideNeedsClear = 1;
  uint8_t guideValid = 0;

  uint32_t endPage() const { return page + pageCount; }
  bool valid() const { return contentSequence != 0 && contentSequence >= invalidatedSequence; }
  bool dirty() const { return contentSequence > syncedSequence; }
  bool overlaps(uint32_t first, uint32_t end) const { return pageRangesOverlap(page, endPage(), first, end); }
  bool overlaps(const RenderTarget& other) const { return overlaps(other.page, other.endPage()); }
  bool ownsPageInRange() const { return testPageRange(ownedPages, page, endPage()); }
  // Cleared before the next draw, nothing pending.
  void resetGuide() {
    guideDepthPage = kNoGuideDepthPage;
    hadDepthDraws = 0;
    guideDepthPending = 0;
    guideNeedsClear = 1;
    guideValid = 0;
  }
};

struct DepthTarget {
  uint32_t page = 0;
  uint32_t width = 0;  // GS pixels
  uint32_t height = 0;
  VulkanImage depthImage;
  VkFramebuffer depthCopyFramebuffer = VK_NULL_HANDLE;
  uint8_t initialized = 0;
  uint8_t sampleable = 0;
  int64_t guideOwnerKey = -1;  // the RenderTargetKey whose guide uses it
};

// A framebuffer over a target's colour (or MSAA) view and a depth view.
struct TargetFramebuffer {
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  VkImageView colorView = VK_NULL_HANDLE;
  VkImageView depthView = VK_NULL_HANDLE;
  uint32_t width = 0;
  uint32_t height = 0;
};
