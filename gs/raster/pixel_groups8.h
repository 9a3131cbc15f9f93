#pragma once
// Eight pixels of one row in 256-bit registers, shared by the vector row
// kernels: block-row loads and stores, lane masks, channel pairs, texture
// function, normal blend and alpha test. Only for files built with -mavx2 -mfma.

#include <immintrin.h>

#include <cstdint>

// Lane i set when i >= n, and lane i set when i <= n.
struct SpanMasks {
  alignas(32) int32_t start[8][8];
  alignas(32) int32_t end[8][8];

  constexpr SpanMasks() : start{}, end{} {
    for (int n = 0; n < 8; ++n) {
      for (int lane = 0; lane < 8; ++lane) {
        start[n][lane] = lane >= n ? -1 : 0;
        end[n][lane] = lane <= n ? -1 : 0;
      }
    }
  }
};

inline constexpr SpanMasks kSpanMasks;

// The eight pixels of a group are words +0, 1, 4, 5, 8, 9, 12 and 13 of its
// first: one row of an 8x8 PSMCT32 or PSMZ32 block, read as four pairs.
inline __m256i loadGroup(const uint8_t* vram, uint32_t address) {
  const uint8_t* at = vram + address * 4u;
  const __m128i low = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)),
                                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 16)));
  const __m128i high = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 32)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 48)));
  return _mm256_set_m128i(high, low);
}

inline void storeGroup(uint8_t* vram, uint32_t address, __m256i words) {
  uint8_t* at = vram + address * 4u;
  const __m128i low = _mm256_castsi256_si128(words);
  const __m128i high = _mm256_extracti128_si256(words, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), low);
  _mm_storeh_pd(reinterpret_cast<double*>(at + 16), _mm_castsi128_pd(low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 32), high);
  _mm_storeh_pd(reinterpret_cast<double*>(at + 48), _mm_castsi128_pd(high));
}

inline void prefetchGroup(const uint8_t* vram, uint32_t address) {
  _mm_prefetch(reinterpret_cast<const char*>(vram + address * 4u), _MM_HINT_T0);
}

inline bool allLanes(__m256i mask) { return _mm256_movemask_ps(_mm256_castsi256_ps(mask)) == 0xFF; }
inline bool noLane(__m256i mask) { return _mm256_testz_si256(mask, mask) != 0; }

inline __m256i selectLanes(__m256i mask, __m256i ifSet, __m256i ifClear) {
  return _mm256_blendv_epi8(ifClear, ifSet, mask);
}

// R and B, and G and A, of each pixel as 16-bit lanes.
inline __m256i redBlue(__m256i rgba) { return _mm256_and_si256(rgba, _mm256_set1_epi32(0x00FF00FF)); }
inline __m256i greenAlpha(__m256i rgba) {
  return _mm256_and_si256(_mm256_srli_epi32(rgba, 8), _mm256_set1_epi32(0x00FF00FF));
}
inline __m256i joinChannels(__m256i redBlue, __m256i greenAlpha) {
  return _mm256_or_si256(redBlue, _mm256_slli_epi32(greenAlpha, 8));
}
// A 32-bit lane value (0..256) in both of its 16-bit halves.
inline __m256i bothHalves(__m256i value) { return _mm256_or_si256(value, _mm256_slli_epi32(value, 16)); }
inline __m256i withAlphaOf(__m256i rgb, __m256i alphaSource) {
  const __m256i alphaMask = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  return _mm256_or_si256(_mm256_andnot_si256(alphaMask, rgb), _mm256_and_si256(alphaSource, alphaMask));
}

// A texel coordinate truncated toward zero, kept inside +-2^24 like the scalar
// sampler; NaN counts as 0 there too.
inline __m256i texelCoordinates(__m256 value) {
  const __m256 limit = _mm256_set1_ps(16777216.0f);
  const __m256 ordered = _mm256_and_ps(value, _mm256_cmp_ps(value, value, _CMP_ORD_Q));
  const __m256 clamped = _mm256_min_ps(_mm256_max_ps(ordered, _mm256_sub_ps(_mm256_setzero_ps(), limit)), limit);
  return _mm256_cvttps_epi32(clamped);
}

// A texel coordinate under REPEAT (a power-of-two mask) or CLAMP (0..mask).
inline __m256i wrapAxis(__m256i coordinate, __m256i mask, bool clamp) {
  if (clamp) {
    return _mm256_min_epi32(_mm256_max_epi32(coordinate, _mm256_setzero_si256()), mask);
  }
  return _mm256_and_si256(coordinate, mask);
}

// Per lane, one value for each of the four texels at (u, v), (u + 1, v),
// (u, v + 1) and (u + 1, v + 1): the texels themselves or their weights.
struct Corners8 {
  __m256i c00;
  __m256i c10;
  __m256i c01;
  __m256i c11;
};

// Each channel (t00 w00 + t10 w10 + t01 w01 + t11 w11) >> 8 in 16-bit lanes.
[[gnu::always_inline]] inline __m256i weightTexels(const Corners8& texels, const Corners8& weights) {
  const auto weighted = [](__m256i channels, __m256i weight) {
    return _mm256_mullo_epi16(channels, bothHalves(weight));
  };
  const __m256i sumRedBlue = _mm256_add_epi16(
      _mm256_add_epi16(weighted(redBlue(texels.c00), weights.c00), weighted(redBlue(texels.c10), weights.c10)),
      _mm256_add_epi16(weighted(redBlue(texels.c01), weights.c01), weighted(redBlue(texels.c11), weights.c11)));
  const __m256i sumGreenAlpha = _mm256_add_epi16(
      _mm256_add_epi16(weighted(greenAlpha(texels.c00), weights.c00), weighted(greenAlpha(texels.c10), weights.c10)),
      _mm256_add_epi16(weighted(greenAlpha(texels.c01), weights.c01), weighted(greenAlpha(texels.c11), weights.c11)));
  return joinChannels(_mm256_srli_epi16(sumRedBlue, 8), _mm256_srli_epi16(sumGreenAlpha, 8));
}

// The 8-bit fraction of a coordinate above its floor, and the floor itself.
[[gnu::always_inline]] inline __m256i bilinearFraction(__m256 coordinate, __m256i& base) {
  const __m256 shifted = _mm256_sub_ps(coordinate, _mm256_set1_ps(0.5f));
  const __m256 floor = _mm256_round_ps(shifted, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  base = texelCoordinates(floor);
  const __m256i fraction = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_sub_ps(shifted, floor), _mm256_set1_ps(256.0f)));
  return _mm256_min_epi32(_mm256_max_epi32(fraction, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// min((texel * vertex) >> 7, 255) per channel; the vertex alpha unless TCC.
[[gnu::always_inline]] inline __m256i modulate8(__m256i texel, __m256i vertex, bool textureAlpha) {
  const __m256i limit = _mm256_set1_epi16(255);
  const __m256i rb = _mm256_min_epu16(_mm256_srli_epi16(_mm256_mullo_epi16(redBlue(texel), redBlue(vertex)), 7), limit);
  const __m256i ga =
      _mm256_min_epu16(_mm256_srli_epi16(_mm256_mullo_epi16(greenAlpha(texel), greenAlpha(vertex)), 7), limit);
  const __m256i product = joinChannels(rb, ga);
  return textureAlpha ? product : withAlphaOf(product, vertex);
}

// (((Cs - Cd) * factor) >> 7) + Cd clamped, from the full 32-bit product of 16-bit lanes.
[[gnu::always_inline]] inline __m256i blendNormalChannels(__m256i source, __m256i destination, __m256i factor) {
  const __m256i difference = _mm256_sub_epi16(source, destination);
  const __m256i low = _mm256_mullo_epi16(difference, factor);
  const __m256i high = _mm256_mulhi_epi16(difference, factor);
  const __m256i shifted = _mm256_or_si256(_mm256_srli_epi16(low, 7), _mm256_slli_epi16(high, 9));
  const __m256i value = _mm256_add_epi16(shifted, destination);
  return _mm256_min_epi16(_mm256_max_epi16(value, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

[[gnu::always_inline]] inline __m256i blendNormal8(__m256i source, __m256i destination, __m256i factor) {
  const __m256i weight = bothHalves(factor);
  const __m256i rb = blendNormalChannels(redBlue(source), redBlue(destination), weight);
  const __m256i ga = blendNormalChannels(greenAlpha(source), greenAlpha(destination), weight);
  return withAlphaOf(joinChannels(rb, ga), source);
}

[[gnu::always_inline]] inline __m256i alphaPasses8(__m256i alpha, uint32_t atst, __m256i reference) {
  const __m256i all = _mm256_set1_epi32(-1);
  switch (atst) {
    case 0: return _mm256_setzero_si256();
    case 1: return all;
    case 2: return _mm256_cmpgt_epi32(reference, alpha);
    case 3: return _mm256_xor_si256(_mm256_cmpgt_epi32(alpha, reference), all);
    case 4: return _mm256_cmpeq_epi32(alpha, reference);
    case 5: return _mm256_xor_si256(_mm256_cmpgt_epi32(reference, alpha), all);
    case 6: return _mm256_cmpgt_epi32(alpha, reference);
    default: return _mm256_xor_si256(_mm256_cmpeq_epi32(alpha, reference), all);
  }
}

