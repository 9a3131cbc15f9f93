/*
 * Finds or builds the decoded texels for the texture a draw state names, in 512 entries chained by
 * key hash. lookupTexture makes the key, including a hash of the CLUT contents, and tries the last
 * hit and then the chain; on a miss it drops dirty entries, picks a victim and decodes into it.
 * Each entry records the memory blocks it reads, which are compared with the dirty bitmap to
 * detect overwritten textures. One clock orders the uses of entries and palettes. fetchTexture
 * takes the backend mutex, and the other methods here expect their caller to deal with locking.
 */
#include "gs/gs_texture_cache.h"

#include <algorithm>
#include <iterator>

#include "gs/gs_cpu_backend.h"
#include "gs/gs_profile.h"
#include "gs/gs_texture_decode.h"
#include "gs/gs_worker_pool.h"

namespace {

constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr uint32_t kPoolTexels = 65536;
constexpr uint32_t kPoolRows = 32;

// FNV-1a fed with whole 64-bit words instead of bytes, so its results differ from the usual
// byte-wise hash.
uint64_t fnvStep(uint64_t h, uint64_t value) { return (h ^ value) * kFnvPrime; }

bool isFourBitFormat(uint32_t psm) { return psm == gs_psm::T4 || psm == gs_psm::T4HL || psm == gs_psm::T4HH; }
bool isIndexedFormat(uint32_t psm) { return isFourBitFormat(psm) || psm == gs_psm::T8 || psm == gs_psm::T8H; }
bool endsChain(uint16_t link) { return (link & 0x8000u) != 0; }

uint64_t texaWordOf(const GSTexa& texa) {
  return uint64_t{texa.ta0} | (texa.aem != 0 ? 0x100u : 0u) | (uint64_t{texa.ta1} << 16);
}

// The closing shifts and multiplication fold the high bits into the low ones, because the bucket
// is taken from the low 10 bits. A hash match alone is not enough for a hit; lookupTexture also
// compares the full key.
uint64_t keyHashOf(const GSTexCacheKey& key) {
  uint64_t h = kFnvOffsetBasis;
  h = fnvStep(h, (uint64_t{key.tbw} << 32) | key.tbp0);
  h = fnvStep(h, (uint64_t{key.height} << 32) | (uint64_t{key.width} << 16) | key.psm);
  h = fnvStep(h, (uint64_t{key.csa} << 32) | (uint64_t{key.csm} << 16) | key.cpsm);
  h = fnvStep(h, key.texaWord);
  h = fnvStep(h, key.generation);
  h = fnvStep(h, key.clutHash);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

GSTextureProfileCounters::MissClass missClassOf(uint32_t psm) {
  switch (psm) {
    case gs_psm::T8:
    case gs_psm::T8H: return GSTextureProfileCounters::MissT8;
    case gs_psm::T4:
    case gs_psm::T4HL:
    case gs_psm::T4HH: return GSTextureProfileCounters::MissT4;
    case gs_psm::CT32:
    case gs_psm::CT24: return GSTextureProfileCounters::Miss32;
    case gs_psm::CT16:
    case gs_psm::CT16S: return GSTextureProfileCounters::Miss16;
    default: return GSTextureProfileCounters::MissOther;
  }
}

struct BlockGeometry {
  uint32_t blockWidth;
  uint32_t blockHeight;
  uint32_t unitShift;  // unit address to 256-byte block number
};

// A 256-byte block holds 64 words, 128 halfwords, 256 bytes or 512 nibbles, which gives the shifts
// 6, 7, 8 and 9. T8H, T4HL and T4HH take the default because their indices lie inside 32-bit
// words.
BlockGeometry blockGeometryOf(uint32_t psm) {
  switch (psm) {
    case gs_psm::CT16:
    case gs_psm::CT16S:
    case gs_psm::Z16:
    case gs_psm::Z16S: return {16, 8, 7};
    case gs_psm::T8: return {16, 16, 8};
    case gs_psm::T4: return {32, 16, 9};
    default: return {8, 8, 6};
  }
}

// Records one block, at 32 blocks to a page: block 70 is bit 6 of page 2. Up to 16 pages are
// listed with a mask of their blocks. The 17th distinct page switches the entry to a bitmap of
// whole pages, which is coarser but has room for all 512.
void addTextureBlock(GSTexCacheEntry& entry, uint32_t block) {
  const uint16_t page = static_cast<uint16_t>(block >> 5);
  const uint32_t bit = 1u << (block & 31);
  if (entry.pageCount <= 16) {
    for (uint32_t i = 0; i < entry.pageCount; ++i) {
      if (entry.pages[i] == page) {
        entry.blockMasks[i] |= bit;
        return;
      }
    }
  }
  if (entry.pageCount < 16) {
    entry.pages[entry.pageCount] = page;
    entry.blockMasks[entry.pageCount] = bit;
    ++entry.pageCount;
    return;
  }
  if (entry.pageCount == 16) {
    // The slot may have held another large texture, so its old bitmap is cleared before the listed
    // pages move over. This happens once per recording, as pageCount then becomes 17.
    std::fill(std::begin(entry.pageBitmap), std::end(entry.pageBitmap), 0);
    for (const uint16_t listed : entry.pages) {
      entry.pageBitmap[listed >> 6] |= uint64_t{1} << (listed & 63);
    }
    entry.pageCount = kGSTexCacheManyPages;
  }
  entry.pageBitmap[page >> 6] |= uint64_t{1} << (page & 63);
}

// One texel per block rectangle, addressed through the format's swizzled
// layout, so the blocks found are exactly the ones the decode reads.
void recordTexturePages(GSTexCacheEntry& entry, uint32_t psm, uint32_t tbp0, uint32_t tbw, uint32_t width,
                        uint32_t height) {
  entry.pageCount = 0;
  const BlockGeometry geometry = blockGeometryOf(psm);
  for (uint32_t y = 0; y < height; y += geometry.blockHeight) {
    uint32_t x = 0;
    while (x < width) {
      const GSRowAddress row = gsPixelRowAddress(psm, tbp0, tbw, x, y);
      if (row.row == nullptr) {
        // A format without a row layout ends the walk; an entry with no page listed is not
        // reported dirty.
        return;
      }
      // A row address covers one page width, so the span stops at that boundary: with a row width
      // of 64 and a texture width of 100, the spans are 0 to 63 and 64 to 99.
      const uint32_t spanEnd = std::min((x / row.width) * row.width + row.width, width);
      for (; x < spanEnd; x += geometry.blockWidth) {
        // The mask wraps block numbers at 16384, which keeps the page below 512 and so inside the
        // eight bitmap words.
        addTextureBlock(entry, ((row.base + row.row[x % row.width]) >> geometry.unitShift) & 0x3FFFu);
      }
      x = spanEnd;
    }
  }
}

// Rehashes the 16 blocks of the CLUT buffer, but only after a change, and then clears the flag.
// Each step joins slot j with slot j + 256, so a block's hash covers both halves of the buffer.
void hashClutBlocks(GSClutBuffer& clut, GSTextureCache& cache) {
  if (clut.changed == 0) {
    return;
  }
  for (uint32_t block = 0; block < 16; ++block) {
    uint64_t h = kFnvOffsetBasis;
    for (uint32_t j = 0; j < 16; ++j) {
      const uint32_t slot = 16 * block + j;
      h = fnvStep(h, (uint64_t{clut.entries[256 + slot]} << 16) | clut.entries[slot]);
    }
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    cache.clutBlockHashes[block] = h;
  }
  clut.changed = 0;
}

}  // namespace

GSTextureProfileCounters& gsTextureProfileCounters() {
  static GSTextureProfileCounters counters;
  return counters;
}

void GSTextureCache::freeAll() {
  for (GSTexCacheEntry& entry : entries) {
    entry.valid = 0;
    entry.next = kGSTexCacheEndOfChain;
    entry.lastUse = 0;
  }
  std::fill(std::begin(heads), std::end(heads), kGSTexCacheEndOfChain);
  for (GSPaletteCacheEntry& palette : palettes) {
    palette.valid = 0;
    palette.lastUse = 0;
  }
}

// The clock can restart because freeAll zeroes each lastUse. texCacheSerial is left running, so a
// serial handed out before the reset is not given to a later decode.
void GSCpuBackend::resetTextureCache() {
  texCache_->freeAll();
  texCache_->lastHitEntry = 0;
  texCache_->texCacheClock = 0;
}

// Hashes the CLUT contents the key depends on. A 4-bit texture uses one block, so with csa 3 only
// slots 48 to 63 (and their upper halves) count, and changes elsewhere keep it cached. An 8-bit
// texture combines all 16 block hashes, remembered until clut_.version changes. The caller's
// csm2Palette is written only when csm is not 0 and must have room for 256 colours.
uint64_t GSCpuBackend::clutHashFor(const GSDrawState& state, const GSTexCacheKey& key, uint32_t* csm2Palette) {
  GSTextureCache& cache = *texCache_;
  hashClutBlocks(clut_, cache);
  const bool fourBit = isFourBitFormat(key.psm);
  uint64_t h;
  if (fourBit) {
    h = cache.clutBlockHashes[key.csa & 15];
  } else if (cache.memoClutVersion == clut_.version) {
    h = cache.memoClutHash;
  } else {
    h = kFnvOffsetBasis;
    for (const uint64_t blockHash : cache.clutBlockHashes) {
      h = fnvStep(h, blockHash);
    }
    cache.memoClutVersion = clut_.version;
    cache.memoClutHash = h;
  }
  if (key.csm == 0) {
    return h;
  }
  // CSM2 palettes come straight from the CLUT buffer; they are hashed by colour.
  h = kFnvOffsetBasis;
  const uint32_t count = fourBit ? 16 : 256;
  for (uint32_t i = 0; i < count; ++i) {
    csm2Palette[i] = clutLookup(state, static_cast<uint8_t>(i), static_cast<uint8_t>(key.cpsm),
                                static_cast<uint8_t>(key.csm), static_cast<uint8_t>(key.csa),
                                static_cast<uint8_t>(key.psm));
    h = fnvStep(h, csm2Palette[i]);
  }
  return h;
}

// Returns the converted palette for a CSM 0 key, from the cache or newly built in an empty or
// least recently used slot. csm is not compared, since lookupTexture calls this for csm 0 only.
// The pointer refers to the slot itself and holds until that slot is refilled.
const uint32_t* GSCpuBackend::cachedPalette(const GSDrawState& state, const GSTexCacheKey& key) {
  GSTextureCache& cache = *texCache_;
  const uint8_t is4Bit = isFourBitFormat(key.psm) ? 1 : 0;
  for (GSPaletteCacheEntry& palette : cache.palettes) {
    if (palette.valid != 0 && palette.clutHash == key.clutHash && palette.cpsm == key.cpsm &&
        palette.csa == key.csa && palette.is4Bit == is4Bit && palette.texaWord == key.texaWord) {
      palette.lastUse = ++cache.texCacheClock;
      return palette.colors;
    }
  }
  GSPaletteCacheEntry* slot = &cache.palettes[0];
  for (GSPaletteCacheEntry& palette : cache.palettes) {
    if (palette.valid == 0) {
      slot = &palette;
      break;
    }
    if (palette.lastUse < slot->lastUse) {
      slot = &palette;
    }
  }
  // For a 4-bit palette the colours from 16 up keep whatever the slot held before; 4-bit indices
  // do not reach them.
  const uint32_t count = is4Bit != 0 ? 16 : 256;
  for (uint32_t i = 0; i < count; ++i) {
    slot->colors[i] = clutLookup(state, static_cast<uint8_t>(i), static_cast<uint8_t>(key.cpsm), 0,
                                 static_cast<uint8_t>(key.csa), static_cast<uint8_t>(key.psm));
  }
  slot->valid = 1;
  slot->clutHash = key.clutHash;
  slot->cpsm = key.cpsm;
  slot->csa = key.csa;
  slot->is4Bit = is4Bit;
  slot->texaWord = key.texaWord;
  slot->lastUse = ++cache.texCacheClock;
  return slot->colors;
}

// Tells whether memory the entry was decoded from has been written since the bitmap was last
// cleared. Listed pages need a common block, so a write to block 3 spares a texture reading only
// block 5 of that page. In bitmap form a write anywhere in a shared page counts.
bool GSCpuBackend::isTextureDirty(const GSTexCacheEntry& entry) const {
  if (dirty_.dirty == 0) {
    return false;
  }
  const GSDirtyBitmap& rects = dirty_.rects;
  if (entry.pageCount == kGSTexCacheManyPages) {
    for (uint32_t word = 0; word < 8; ++word) {
      if ((entry.pageBitmap[word] & rects.pages[word]) != 0) {
        return true;
      }
    }
    return false;
  }
  for (uint32_t i = 0; i < entry.pageCount && i < 16; ++i) {
    if (rects.page(entry.pages[i]) && (entry.blockMasks[i] & rects.blocks[entry.pages[i]]) != 0) {
      return true;
    }
  }
  return false;
}

// Takes the entry out of its bucket's chain by walking the links themselves, so the head needs no
// special case. The bucket comes from the stored keyHash, so this must run before that is
// overwritten. valid is left to the caller.
void GSCpuBackend::unlinkEntry(uint32_t index) {
  GSTextureCache& cache = *texCache_;
  GSTexCacheEntry& entry = cache.entries[index];
  uint16_t* link = &cache.heads[entry.keyHash & (GSTextureCache::kBucketCount - 1)];
  while (!endsChain(*link)) {
    if (*link == index) {
      *link = entry.next;
      break;
    }
    link = &cache.entries[*link].next;
  }
  entry.next = kGSTexCacheEndOfChain;
  entry.lastUse = 0;
}

void GSCpuBackend::dropDirtyTextures() {
  if (dirty_.dirty == 0) {
    return;
  }
  GSTextureCache& cache = *texCache_;
  for (uint32_t i = 0; i < GSTextureCache::kEntryCount; ++i) {
    if (cache.entries[i].valid != 0 && isTextureDirty(cache.entries[i])) {
      unlinkEntry(i);
      cache.entries[i].valid = 0;
    }
  }
  // Cleared only after all entries have been tested; clearing earlier would let the remaining
  // stale ones pass as current.
  dirty_.rects.clear();
  dirty_.dirty = 0;
}

// Takes the first invalid entry, or else the one with the smallest lastUse. An entry still in use
// by its chain may be returned, and the caller has to unlink it.
uint32_t GSCpuBackend::chooseVictim() {
  const GSTextureCache& cache = *texCache_;
  uint32_t victim = 0;
  for (uint32_t i = 0; i < GSTextureCache::kEntryCount; ++i) {
    if (cache.entries[i].valid == 0) {
      return i;
    }
    if (cache.entries[i].lastUse < cache.entries[victim].lastUse) {
      victim = i;
    }
  }
  return victim;
}

void GSCpuBackend::decodeInto(GSTexCacheEntry& entry, const GSDrawState& state, const uint32_t* palette) {
  const GSTex0& tex0 = state.context.tex0;
  GSTextureDecodeJob job;
  job.texels = entry.texels.data();
  job.width = entry.key.width;
  job.tbp0 = tex0.tbp0;
  job.tbw = tex0.tbw;
  job.psm = tex0.psm;
  job.vram = vram_;
  job.palette = palette;
  // Alpha is moved to the top byte once here, so the row decoders can simply OR it in: 0x80
  // becomes 0x80000000.
  job.ta0 = uint32_t{state.texa.ta0} << 24;
  job.ta1 = uint32_t{state.texa.ta1} << 24;
  job.aem = state.texa.aem != 0;
  const int32_t lastRow = static_cast<int32_t>(entry.key.height) - 1;
  auto decodeBand = [&job](int32_t firstRow, int32_t bandLastRow) { gsDecodeTextureRows(job, firstRow, bandLastRow); };
  const int64_t texels = int64_t{entry.key.width} * entry.key.height;
  // Both limits must be met: 256 by 256 qualifies with 65536 texels, while 4096 by 16 has as many
  // texels but too few rows to share out.
  const bool large = texels >= kPoolTexels && entry.key.height >= kPoolRows;
  if (large && gsTextureDecodesInBands(tex0.psm)) {
    workerPool().parallelRows(0, lastRow, texels, decodeBand);
  } else {
    decodeBand(0, lastRow);
  }
}

// Returns the decoded texels, or null without memory or with a zero dimension. The pointer leads
// into the entry's own storage, so it holds only until that slot is refilled. On success
// lastHitEntry names the entry returned, which fetchTexture relies on.
const uint32_t* GSCpuBackend::lookupTexture(const GSDrawState& state) {
  if (vram_ == nullptr || state.texWidth == 0 || state.texHeight == 0) {
    return nullptr;
  }
  GSTextureCache& cache = *texCache_;
  GSTextureProfileCounters& profile = gsTextureProfileCounters();
  const bool profiling = gsCpuProfilingEnabled();
  const GSTex0& tex0 = state.context.tex0;
  const bool indexed = isIndexedFormat(tex0.psm);

  GSTexCacheKey key;
  key.tbp0 = tex0.tbp0;
  key.tbw = tex0.tbw;
  key.psm = tex0.psm;
  key.width = state.texWidth;
  key.height = state.texHeight;
  // Direct-colour formats ignore the CLUT fields; zeroing them keeps leftover CLUT settings from
  // giving one texture several entries.
  key.cpsm = indexed ? tex0.cpsm : 0;
  key.csm = indexed ? tex0.csm : 0;
  key.csa = indexed ? tex0.csa : 0;
  key.texaWord = texaWordOf(state.texa);
  key.generation = cacheGeneration_;
  uint32_t csm2Palette[256];
  if (indexed) {
    // Comes last because the hash is computed from the format and CLUT fields already in the key.
    key.clutHash = clutHashFor(state, key, csm2Palette);
  }

  auto hit = [&](GSTexCacheEntry& entry) {
    entry.lastUse = ++cache.texCacheClock;
    if (profiling) {
      profile.hits.fetch_add(1, std::memory_order_relaxed);
    }
    return entry.texels.data();
  };

  GSTexCacheEntry& last = cache.entries[cache.lastHitEntry % GSTextureCache::kEntryCount];
  bool known = false;
  if (last.valid != 0 && last.key == key) {
    // A key has at most one valid entry, so when the last hit matches but is dirty, searching the
    // chain could only find it again and is skipped.
    known = true;
    if (!isTextureDirty(last)) {
      return hit(last);
    }
  }
  const uint64_t keyHash = keyHashOf(key);
  const uint32_t bucket = keyHash & (GSTextureCache::kBucketCount - 1);
  for (uint16_t index = cache.heads[bucket]; !known && !endsChain(index); index = cache.entries[index].next) {
    GSTexCacheEntry& entry = cache.entries[index];
    if (entry.valid != 0 && entry.keyHash == keyHash && entry.key == key) {
      if (isTextureDirty(entry)) {
        break;
      }
      cache.lastHitEntry = index;
      return hit(entry);
    }
  }
  // Runs before a victim is chosen, so the slots it frees are taken first. It also empties the
  // dirty bitmap, so the new entry is not judged by writes made before its decode.
  dropDirtyTextures();

  const uint32_t* palette = nullptr;
  if (indexed) {
    palette = key.csm == 0 ? cachedPalette(state, key) : csm2Palette;
  }
  const int64_t decodeStart = profiling ? gs_profile_detail::nowNanoseconds() : 0;
  if (profiling) {
    profile.misses.fetch_add(1, std::memory_order_relaxed);
    profile.missesByClass[missClassOf(key.psm)].fetch_add(1, std::memory_order_relaxed);
    profile.decodedTexels.fetch_add(uint64_t{key.width} * key.height, std::memory_order_relaxed);
  }

  const uint32_t victim = chooseVictim();
  GSTexCacheEntry& entry = cache.entries[victim];
  if (entry.valid != 0) {
    // Has to happen while the entry still holds its old hash, which selects the chain it is in.
    unlinkEntry(victim);
  }
  cache.lastHitEntry = victim;
  entry.key = key;
  entry.keyHash = keyHash;
  entry.valid = 1;
  entry.next = cache.heads[bucket];
  cache.heads[bucket] = static_cast<uint16_t>(victim);
  entry.lastUse = ++cache.texCacheClock;
  entry.serial = ++cache.texCacheSerial;
  recordTexturePages(entry, key.psm, key.tbp0, std::max(key.tbw, 1u), key.width, key.height);
  entry.texels.resize(size_t{key.width} * key.height);
  decodeInto(entry, state, palette);

  if (profiling) {
    profile.decodeMicros.fetch_add(static_cast<uint64_t>((gs_profile_detail::nowNanoseconds() - decodeStart) / 1000),
                                   std::memory_order_relaxed);
  }
  return entry.texels.data();
}

// Wraps lookupTexture in the backend mutex and reports the entry's identity with the texels.
// serial is new for each decode, so it tells two fillings of a slot apart. On null, serial and
// keyHash are 0 and the size is the one the state asked for.
const uint32_t* GSCpuBackend::fetchTexture(const GSDrawState& state, uint64_t& serial, uint64_t& keyHash,
                                           int32_t& width, int32_t& height) {
  std::lock_guard<std::mutex> lock(mutex_);
  serial = 0;
  keyHash = 0;
  width = state.texWidth;
  height = state.texHeight;
  const uint32_t* texels = lookupTexture(state);
  if (texels != nullptr) {
    const GSTexCacheEntry& entry = texCache_->entries[texCache_->lastHitEntry];
    serial = entry.serial;
    keyHash = entry.keyHash;
    width = static_cast<int32_t>(entry.key.width);
    height = static_cast<int32_t>(entry.key.height);
  }
  return texels;
}
