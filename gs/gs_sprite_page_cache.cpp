/*
 * Keeps one direct-mapped cache of page copies per backend in a process-wide list, looked up by
 * the backend's address. The list functions take the registry mutex themselves, while emptying
 * slots through a cache reference takes no lock here. A stale copy is dropped by setting its tag
 * to -1; the page bytes stay as they are.
 */
#include "gs/gs_sprite_page_cache.h"

#include <bit>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Registry {
  std::mutex mutex;
  // Held by pointer, so a reference returned by cacheFor stays good when the vector grows or
  // another backend's pair is erased.
  std::vector<std::pair<const void*, std::unique_ptr<GSSpritePageCache>>> caches;

  GSSpritePageCache* find(const void* backend) {
    for (auto& [owner, cache] : caches) {
      if (owner == backend) {
        return cache.get();
      }
    }
    return nullptr;
  }
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void GSSpritePageCache::invalidate() {
  for (Slot& slot : slots) {
    slot.tag = -1;
  }
}

void GSSpritePageCache::dropWritten(uint64_t* writtenPages) {
  for (uint32_t word = 0; word < kGSPageCount / 64; ++word) {
    for (uint64_t bits = writtenPages[word]; bits != 0; bits &= bits - 1) {
      const uint32_t page = word * 64 + static_cast<uint32_t>(std::countr_zero(bits));
      Slot& slot = slots[page % kSlots];
      // Pages 44 and 300 share slot 44, so the tag is compared first: a write to page 300 leaves a
      // copy of page 44 in place.
      if (slot.tag == static_cast<int32_t>(page * kGSPageBytes)) {
        slot.tag = -1;
      }
    }
    writtenPages[word] = 0;
  }
}

namespace gs_sprite_page_cache {

GSSpritePageCache& cacheFor(const void* backend) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (GSSpritePageCache* cache = r.find(backend)) {
    return *cache;
  }
  auto cache = std::make_unique<GSSpritePageCache>();
  GSSpritePageCache& result = *cache;
  r.caches.emplace_back(backend, std::move(cache));
  return result;
}

void invalidate(const void* backend) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (GSSpritePageCache* cache = r.find(backend)) {
    cache->invalidate();
  }
}

void release(const void* backend) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::erase_if(r.caches, [backend](const auto& entry) { return entry.first == backend; });
}

size_t cacheCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.caches.size();
}

}  // namespace gs_sprite_page_cache
