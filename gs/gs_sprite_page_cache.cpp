#include "gs/gs_sprite_page_cache.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace {

struct Registry {
  std::mutex mutex;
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
