/*
 * Hashes a texture's size and texels into the number that names its dump and finds its
 * replacement, so changing any constant or step orphans existing pack files.
 */
#include "gs/vulkan/texture_content_hash.h"

#include <cinttypes>
#include <cstdio>

namespace {

constexpr uint64_t kFnvPrime = 0x100000001b3ull;

}  // namespace

TextureContentHash textureContentHash(uint32_t width, uint32_t height, const uint32_t* texels) {
  uint64_t h = ((uint64_t{width} << 32) | height) ^ 0xcbf29ce484222325ull;
  h *= kFnvPrime;
  const uint64_t count = uint64_t{width} * height;
  uint64_t j = 0;
  for (; j + 1 < count; j += 2) h = (h ^ ((uint64_t{texels[j + 1]} << 32) | texels[j])) * kFnvPrime;
  // With three texels the loop takes 0 and 1 as a pair, leaving 2 to be mixed in alone.
  if (count % 2 != 0) h = (h ^ texels[count - 1]) * kFnvPrime;
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  return h ^ (h >> 31);
}

std::string textureDumpFileName(TextureContentHash hash, uint32_t width, uint32_t height) {
  char name[64];
  std::snprintf(name, sizeof(name), "%016" PRIx64 "_%ux%u.png", hash, width, height);
  return name;
}
