// The reverb unit of a core: its input is resampled to 24 kHz, the network of
// reflections, combs and all-pass filters runs in the work area of sound RAM
// on every second frame, and the result is resampled back to 48 kHz.

#include "audio/spu2_reverb.h"

#include <emmintrin.h>

#include <algorithm>

#include "audio/spu2_machine.h"
#include "audio/spu2_samples.h"

namespace {

// Both filters are symmetric, so their taps read the same oldest-first as
// newest-first; the windows are padded with zero taps to whole vectors of
// eight. The products and their sums stay well inside 32 bits.
constexpr uint32_t kDownsampleTaps = 39;
constexpr uint32_t kUpsampleTaps = 20;
alignas(16) constexpr int16_t kDownsampleWeights[40] = {
    -1, 0, 2,     0, -10,   0, 35,    0, -103, 0, 266, 0, -616, 0, 1332, 0, -2960, 0, 10246, 16384,
    10246, 0, -2960, 0, 1332, 0, -616, 0, 266, 0, -103, 0, 35, 0, -10, 0, 2, 0, -1, 0};
alignas(16) constexpr int16_t kUpsampleWeights[24] = {-1,   2,   -10, 35,   -103, 266, -616, 1332,
                                                      -2960, 10246, 10246, -2960, 1332, -616, 266, -103,
                                                      35,   -10, 2,   -1,   0,    0,   0,    0};

// The taps oldest first: the count samples of the ring that end at position.
template <size_t RingSize, size_t Padded>
std::array<int16_t, Padded> windowEndingAt(const std::array<int16_t, RingSize>& ring, uint8_t position, size_t count) {
  std::array<int16_t, Padded> window{};
  const size_t start = (position + RingSize + 1 - count) % RingSize;
  const size_t firstPiece = std::min(count, RingSize - start);
  std::copy_n(ring.begin() + static_cast<std::ptrdiff_t>(start), firstPiece, window.begin());
  std::copy_n(ring.begin(), count - firstPiece, window.begin() + static_cast<std::ptrdiff_t>(firstPiece));
  return window;
}

template <size_t Padded>
int32_t dotProduct(const std::array<int16_t, Padded>& window, const int16_t* weights) {
  __m128i sum = _mm_setzero_si128();
  for (size_t i = 0; i < Padded; i += 8) {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window.data() + i));
    sum = _mm_add_epi32(sum, _mm_madd_epi16(samples, _mm_load_si128(reinterpret_cast<const __m128i*>(weights + i))));
  }
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(sum);
}
constexpr uint32_t kOutputDelay = 10;

// A coefficient times a sample in the network: the product shifted right by 15.
int32_t scaled(int32_t coefficient, int32_t sample) {
  return static_cast<int32_t>((int64_t{coefficient} * sample) >> 15);
}

int16_t shiftedAndClamped(int64_t sum, uint32_t shift) { return clampToSample(sum >> shift); }

// The network over one core's work area; reads always, writes only while the
// core's reverb writes are enabled.
class ReverbNetwork {
 public:
  ReverbNetwork(Spu2Core& core, Spu2SoundRam& ram, uint32_t size)
      : core_(core),
        ram_(ram),
        start_(core.reverbWorkStart()),
        size_(size),
        writes_((core.attributes & kReverbWritesEnabled) != 0) {}

  Spu2StereoFrame run(int16_t left, int16_t right) {
    const auto& c = core_.reverbCoefficients;
    const int32_t leftIn = scaled(c[8], left);
    const int32_t rightIn = scaled(c[9], right);
    const int16_t sameLeft = clampToSample(leftIn + scaled(c[5], read(reg(8))));
    const int16_t crossLeft = clampToSample(leftIn + scaled(c[5], read(reg(17))));
    const int16_t sameRight = clampToSample(rightIn + scaled(c[5], read(reg(9))));
    const int16_t crossRight = clampToSample(rightIn + scaled(c[5], read(reg(16))));
    reflect(sameLeft, sameRight, crossLeft, crossRight);
    const int16_t combLeft = comb(4, 6, 12, 14);
    const int16_t combRight = comb(5, 7, 13, 15);
    return {allPass(combLeft, 18, 20), allPass(combRight, 19, 21)};
  }

 private:
  int64_t reg(uint32_t index) const { return core_.reverbAddresses[index]; }
  uint32_t address(int64_t value) const { return wrapIntoWorkArea(start_, size_, core_.reverbPosition, value); }
  int16_t read(int64_t value) const { return ram_.words[address(value)]; }
  void write(int64_t value, int16_t sample) {
    if (writes_) ram_.words[address(value)] = sample;
  }

  // The same-side and cross reflections, all four read before any is written.
  void reflect(int16_t sameLeft, int16_t sameRight, int16_t crossLeft, int16_t crossRight) {
    const int32_t filter = core_.reverbCoefficients[0];
    const int32_t history = 0x8000 - filter;
    const int16_t newSameLeft = clampToSample(scaled(sameLeft, filter) + scaled(history, read(reg(2) - 1)));
    const int16_t newSameRight = clampToSample(scaled(sameRight, filter) + scaled(history, read(reg(3) - 1)));
    const int16_t newCrossLeft = clampToSample(scaled(crossLeft, filter) + scaled(history, read(reg(10) - 1)));
    const int16_t newCrossRight = clampToSample(scaled(crossRight, filter) + scaled(history, read(reg(11) - 1)));
    write(reg(2), newSameLeft);
    write(reg(3), newSameRight);
    write(reg(10), newCrossLeft);
    write(reg(11), newCrossRight);
  }

  int16_t comb(uint32_t first, uint32_t second, uint32_t third, uint32_t fourth) const {
    const auto& c = core_.reverbCoefficients;
    return clampToSample(int64_t{scaled(c[1], read(reg(first)))} + scaled(c[2], read(reg(second))) +
                         scaled(c[3], read(reg(third))) + scaled(c[4], read(reg(fourth))));
  }

  // Two all-pass filters in a row, delays from registers 0 and 1.
  int16_t allPass(int16_t input, uint32_t firstDestination, uint32_t secondDestination) {
    const auto& c = core_.reverbCoefficients;
    const int16_t firstDelayed = read(reg(firstDestination) - reg(0));
    const int16_t a = clampToSample(input - scaled(c[6], firstDelayed));
    write(reg(firstDestination), a);
    const int16_t firstOut = clampToSample(scaled(c[6], a) + firstDelayed);
    const int16_t secondDelayed = read(reg(secondDestination) - reg(1));
    const int16_t b = clampToSample(firstOut - scaled(c[7], secondDelayed));
    write(reg(secondDestination), b);
    return clampToSample(scaled(c[7], b) + secondDelayed);
  }

  Spu2Core& core_;
  Spu2SoundRam& ram_;
  uint32_t start_;
  uint32_t size_;
  bool writes_;
};

}  // namespace

int16_t reverbDownsample(const std::array<int16_t, kReverbInputTaps>& ring, uint8_t position) {
  return shiftedAndClamped(dotProduct(windowEndingAt<kReverbInputTaps, 40>(ring, position, kDownsampleTaps),
                                      kDownsampleWeights),
                           15);
}

int16_t reverbUpsample(const std::array<int16_t, kReverbOutputTaps>& ring, uint8_t position) {
  return shiftedAndClamped(dotProduct(windowEndingAt<kReverbOutputTaps, 24>(ring, position, kUpsampleTaps),
                                      kUpsampleWeights),
                           14);
}

Spu2StereoFrame Spu2Machine::processReverb(Spu2Core& core, int16_t left, int16_t right) {
  core.reverbInputPos = (core.reverbInputPos + 1) & (kReverbInputTaps - 1);
  core.reverbInputLeft[core.reverbInputPos] = left;
  core.reverbInputRight[core.reverbInputPos] = right;
  if (core.reverbOddPhase) {
    core.reverbOddPhase = false;
    return {reverbUpsample(core.reverbOutputLeft, core.reverbOutputPos),
            reverbUpsample(core.reverbOutputRight, core.reverbOutputPos)};
  }
  const int16_t downLeft = reverbDownsample(core.reverbInputLeft, core.reverbInputPos);
  const int16_t downRight = reverbDownsample(core.reverbInputRight, core.reverbInputPos);
  Spu2StereoFrame result{};
  if (core.reverbInRange()) {
    const uint32_t size = core.reverbWorkEnd() - core.reverbWorkStart() + 1;
    if (core.reverbPosition >= size) core.reverbPosition %= size;
    result = ReverbNetwork(core, *soundRam, size).run(downLeft, downRight);
    core.reverbPosition = core.reverbPosition + 1 == size ? 0 : core.reverbPosition + 1;
  }
  core.reverbOutputPos = (core.reverbOutputPos + 1) & (kReverbOutputTaps - 1);
  core.reverbOutputLeft[core.reverbOutputPos] = result.left;
  core.reverbOutputRight[core.reverbOutputPos] = result.right;
  const uint32_t delayed = (core.reverbOutputPos - kOutputDelay) & (kReverbOutputTaps - 1);
  core.reverbOddPhase = true;
  return {core.reverbOutputLeft[delayed], core.reverbOutputRight[delayed]};
}
