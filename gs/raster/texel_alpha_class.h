#pragma once

#include <cstddef>
#include <cstdint>

enum class TexelAlphaClass : uint8_t {
  Mixed = 0,
  AllOpaque = 1,     // every alpha is 0x80
  ZeroOrOpaque = 2,  // every alpha is 0x00 or 0x80, not all 0x80
};

// Scans the texels once per key; later calls with the same key on the same
// thread answer from a small per-thread cache.
TexelAlphaClass classifyTexelAlpha(uint64_t word1, uint64_t word2, const uint32_t* texels, size_t count,
                                   uint64_t word4, uint64_t word5, uint64_t word6);
