#include "audio/calls/mpeg_pixels.h"

#include <algorithm>
#include <mutex>

namespace {

// Enough for the pictures a stream queues ahead of the one shown.
constexpr size_t kKeptBlocks = 4;

struct KeptBlock {
  void* block = nullptr;
  size_t bytes = 0;
};

struct KeptBlocks {
  std::mutex mutex;
  std::vector<KeptBlock> blocks;  // oldest first
};

// Never destroyed: pictures of the process-wide movie state give their
// memory back while static objects are destroyed at exit.
KeptBlocks& keptBlocks() {
  static KeptBlocks& kept = *new KeptBlocks;
  return kept;
}

}  // namespace

void* takeMpegPixelBlock(size_t bytes) {
  KeptBlocks& kept = keptBlocks();
  {
    std::lock_guard lock(kept.mutex);
    const auto found = std::find_if(kept.blocks.rbegin(), kept.blocks.rend(),
                                    [bytes](const KeptBlock& block) { return block.bytes == bytes; });
    if (found != kept.blocks.rend()) {
      void* block = found->block;
      kept.blocks.erase(std::next(found).base());
      return block;
    }
  }
  return ::operator new(bytes);
}

void giveBackMpegPixelBlock(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  KeptBlocks& kept = keptBlocks();
  void* dropped = nullptr;
  {
    std::lock_guard lock(kept.mutex);
    if (kept.blocks.size() == kKeptBlocks) {
      dropped = kept.blocks.front().block;
      kept.blocks.erase(kept.blocks.begin());
    }
    kept.blocks.push_back({block, bytes});
  }
  ::operator delete(dropped);
}
