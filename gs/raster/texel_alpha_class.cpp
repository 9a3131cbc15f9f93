/*
 * Sorts a run of texels by the alpha values it holds and remembers the answers per thread.
 * classifyTexelAlpha checks one cache slot and calls scan only when that slot holds another key or
 * count, so a hit does not read the texels.
 */
#include "gs/raster/texel_alpha_class.h"

#include <array>

namespace {

struct ClassCacheEntry {
  std::array<uint64_t, 6> key{};
  uint64_t count = 0;
  TexelAlphaClass alphaClass = TexelAlphaClass::Mixed;
  uint8_t used = 0;
};

TexelAlphaClass scan(const uint32_t* texels, size_t count) {
  bool anyZero = false;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t alpha = texels[i] >> 24;
    if (alpha == 0) {
      anyZero = true;
    } else if (alpha != 0x80) {
      return TexelAlphaClass::Mixed;
    }
  }
  return anyZero ? TexelAlphaClass::ZeroOrOpaque : TexelAlphaClass::AllOpaque;
}

}  // namespace

TexelAlphaClass classifyTexelAlpha(uint64_t word1, uint64_t word2, const uint32_t* texels, size_t count,
                                   uint64_t word4, uint64_t word5, uint64_t word6) {
  if (texels == nullptr || count == 0) {
    return TexelAlphaClass::Mixed;
  }
  thread_local std::array<ClassCacheEntry, 1024> cache;
  const std::array<uint64_t, 6> key{word1, word2, reinterpret_cast<uintptr_t>(texels), word4, word5, word6};
  // Keys that share these 10 bits replace each other in the slot, so the whole key and the count
  // must match before its answer is used.
  ClassCacheEntry& entry = cache[((word1 >> 6) ^ word2) & 0x3FF];
  if (entry.used != 0 && entry.key == key && entry.count == count) {
    return entry.alphaClass;
  }
  entry.key = key;
  entry.count = count;
  entry.alphaClass = scan(texels, count);
  entry.used = 1;
  return entry.alphaClass;
}
