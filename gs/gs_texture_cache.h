#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

// The identity of a decoded texture. Sampling state (CLAMP, TFX, TCC, filter)
// is not part of it; the generation is, so nothing survives a reset.
struct GSTexCacheKey {
  uint32_t tbp0 = 0;
  uint32_t tbw = 0;
  uint32_t psm = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t cpsm = 0;  // cpsm, csm and csa are 0 for direct-colour formats
  uint32_t csm = 0;
  uint32_t csa = 0;
  uint64_t texaWord = 0;  // TA0 | 0x100 with AEM | TA1 << 16
  uint64_t generation = 0;
  uint64_t clutHash = 0;  // 0 for direct-colour formats

  bool operator==(const GSTexCacheKey&) const = default;
};

inline constexpr uint16_t kGSTexCacheEndOfChain = 0xFFFF;
// pageCount of an entry that reads more pages than it can list.
inline constexpr uint16_t kGSTexCacheManyPages = 17;

struct GSTexCacheEntry {
  uint8_t valid = 0;
  GSTexCacheKey key;
  std::vector<uint32_t> texels;  // kept across refills of the slot
  uint64_t lastUse = 0;
  uint64_t serial = 0;
  uint64_t keyHash = 0;
  uint16_t next = kGSTexCacheEndOfChain;
  uint16_t pageCount = 0;
  uint16_t pages[16] = {};
  uint32_t blockMasks[16] = {};  // bit b: block b of pages[i] is read
  uint64_t pageBitmap[8] = {};   // every page read, once there are more than 16
};

// A CLUT converted to RGBA8 with TEXA applied.
struct GSPaletteCacheEntry {
  uint8_t valid = 0;
  uint64_t clutHash = 0;
  uint32_t cpsm = 0;
  uint32_t csa = 0;
  uint64_t texaWord = 0;
  uint8_t is4Bit = 0;
  uint64_t lastUse = 0;
  uint32_t colors[256] = {};
};

struct GSTextureCache {
  static constexpr uint32_t kEntryCount = 512;
  static constexpr uint32_t kBucketCount = 1024;
  static constexpr uint32_t kPaletteCount = 64;

  GSTexCacheEntry entries[kEntryCount];
  uint16_t heads[kBucketCount];
  GSPaletteCacheEntry palettes[kPaletteCount];
  uint64_t lastHitEntry = 0;
  uint64_t texCacheClock = 0;
  uint64_t texCacheSerial = 0;
  uint64_t clutBlockHashes[16] = {};  // per CSA block of the CLUT buffer
  uint64_t memoClutVersion = ~uint64_t{0};
  uint64_t memoClutHash = 0;

  GSTextureCache() { freeAll(); }
  // Every entry, chain and converted palette empty; texel storage is kept.
  void freeAll();
};

// Process-wide counters, changed only while profiling; the host loop's report
// exchanges each with 0.
struct GSTextureProfileCounters {
  enum MissClass : uint32_t { MissT8, MissT4, Miss32, Miss16, MissOther, MissClassCount };

  std::atomic<uint64_t> decodeMicros{0};
  std::atomic<uint64_t> hits{0};
  std::atomic<uint64_t> misses{0};
  std::atomic<uint64_t> missesByClass[MissClassCount] = {};
  std::atomic<uint64_t> decodedTexels{0};
};

GSTextureProfileCounters& gsTextureProfileCounters();
