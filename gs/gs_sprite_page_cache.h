#pragma once

#include <cstddef>
#include <cstdint>

#include "gs/gs_local_memory.h"

// Page copies the sprite rasteriser reads textures through, one cache per backend.
struct GSSpritePageCache {
  static constexpr uint32_t kSlots = 256;
  struct Slot {
    int32_t tag = -1;  // byte offset of the copied page, -1 = empty
    alignas(64) uint8_t page[kGSPageBytes];
  };
  Slot slots[kSlots];

  void invalidate();
  // Empties the slots of the pages set in the 512-bit written set and clears it.
  void dropWritten(uint64_t* writtenPages);
};

// The process-wide list of (backend, cache) pairs under its own mutex, which is
// taken inside a backend's mutex and never the other way round.
namespace gs_sprite_page_cache {

// The backend's cache, created empty on first use.
GSSpritePageCache& cacheFor(const void* backend);
// All tags of the backend's cache to -1, when it has one.
void invalidate(const void* backend);
// Drops and frees the backend's cache; a destroyed backend calls it.
void release(const void* backend);
size_t cacheCount();

}  // namespace gs_sprite_page_cache
