#pragma once
// Eight-pixel colour helpers of the vector row kernels. Only for files built
// with -mavx2 -mfma.

#include <immintrin.h>

#include <cstdint>

// The ALPHA register's selectors: A, B and D pick 0 Cs, 1 Cd, else zero; C
// picks 0 As, 1 Ad, else FIX.
struct BlendSelectors {
  uint8_t a = 0;
  uint8_t b = 0;
  uint8_t c = 0;
  uint8_t d = 0;
  uint8_t fix = 0;
};

// Eight source colours as one 0..255 channel per 32-bit lane.
struct SourceChannels8 {
  __m256i r;
  __m256i g;
  __m256i b;
  __m256i a;
};

inline SourceChannels8 splitChannels8(__m256i rgba) {
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  return {_mm256_and_si256(rgba, byteMask), _mm256_and_si256(_mm256_srli_epi32(rgba, 8), byteMask),
          _mm256_and_si256(_mm256_srli_epi32(rgba, 16), byteMask), _mm256_srli_epi32(rgba, 24)};
}

inline __m256i blendOperand8(uint8_t selector, __m256i source, __m256i destination) {
  if (selector == 0) return source;
  if (selector == 1) return destination;
  return _mm256_setzero_si256();
}

// One channel of ((A - B) * C >> 7) + D, a 32-bit product shifted arithmetically, clamped to 0..255.
inline __m256i blendChannel8(const BlendSelectors& alpha, __m256i source, __m256i destination, __m256i factor) {
  const __m256i difference =
      _mm256_sub_epi32(blendOperand8(alpha.a, source, destination), blendOperand8(alpha.b, source, destination));
  const __m256i scaled = _mm256_srai_epi32(_mm256_mullo_epi32(difference, factor), 7);
  const __m256i value = _mm256_add_epi32(scaled, blendOperand8(alpha.d, source, destination));
  return _mm256_min_epi32(_mm256_max_epi32(value, _mm256_setzero_si256()), _mm256_set1_epi32(0xFF));
}

// The general blend of eight pixels; the result keeps the source alpha.
inline __m256i blendPixels8(const SourceChannels8& source, __m256i destination, const BlendSelectors& alpha) {
  const __m256i byteMask = _mm256_set1_epi32(0xFF);
  const __m256i factor = alpha.c == 0   ? source.a
                         : alpha.c == 1 ? _mm256_srli_epi32(destination, 24)
                                        : _mm256_set1_epi32(alpha.fix);
  const __m256i red = blendChannel8(alpha, source.r, _mm256_and_si256(destination, byteMask), factor);
  const __m256i green =
      blendChannel8(alpha, source.g, _mm256_and_si256(_mm256_srli_epi32(destination, 8), byteMask), factor);
  const __m256i blue =
      blendChannel8(alpha, source.b, _mm256_and_si256(_mm256_srli_epi32(destination, 16), byteMask), factor);
  const __m256i redGreen = _mm256_or_si256(red, _mm256_slli_epi32(green, 8));
  const __m256i blueAlpha = _mm256_or_si256(_mm256_slli_epi32(blue, 16), _mm256_slli_epi32(source.a, 24));
  return _mm256_or_si256(redGreen, blueAlpha);
}
