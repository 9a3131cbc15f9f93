// The reverb unit of a core: its input is resampled to 24 kHz, the network of
// reflections, combs and all-pass filters runs in the work area of sound RAM
// on every second frame, and the result is resampled back to 48 kHz.

#include "audio/spu2_reverb.h"

#include "audio/spu2_machine.h"
#include "audio/spu2_samples.h"

namespace {

// The non-zero taps of the downsampler (the odd ones other than the centre
// are zero), from the newest sample back.
struct Tap {
  uint8_t delay;
  int32_t weight;
};
constexpr Tap kDownsampleTaps[] = {
    {0, -1},     {2, 2},      {4, -10},    {6, 35},     {8, -103},   {10, 266},  {12, -616},
    {14, 1332},  {16, -2960}, {18, 10246}, {19, 16384}, {20, 10246}, {22, -2960}, {24, 1332},
    {26, -616},  {28, 266},   {30, -103},  {32, 35},    {34, -10},   {36, 2},    {38, -1}};
constexpr int32_t kUpsampleWeights[] = {-1,    2,     -10,  35,   -103, 266,  -616, 1332, -2960, 10246,
                                        10246, -2960, 1332, -616, 266,  -103, 35,   -10,  2,     -1};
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
  ReverbNetwork(Spu2Core& core, Spu2SoundRam& ram)
      : core_(core), ram_(ram), writes_((core.attributes & kReverbWritesEnabled) != 0) {}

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
  int16_t read(int64_t value) const { return ram_.words[reverbAddress(core_, value)]; }
  void write(int64_t value, int16_t sample) {
    if (writes_) ram_.words[reverbAddress(core_, value)] = sample;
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
  bool writes_;
};

}  // namespace

uint32_t reverbAddress(const Spu2Core& core, int64_t value) {
  const int64_t start = core.reverbWorkStart();
  const int64_t size = int64_t{core.reverbWorkEnd()} - start + 1;
  int64_t offset = value + core.reverbPosition;
  if (offset < 0 || offset >= size) {
    offset %= size;
    if (offset < 0) offset += size;
  }
  return static_cast<uint32_t>(start + offset) & kSpu2AddressMask;
}

int16_t reverbDownsample(const std::array<int16_t, kReverbInputTaps>& ring, uint8_t position) {
  int64_t sum = 0;
  for (const Tap& tap : kDownsampleTaps) sum += int64_t{tap.weight} * ring[(position - tap.delay) & (kReverbInputTaps - 1)];
  return shiftedAndClamped(sum, 15);
}

int16_t reverbUpsample(const std::array<int16_t, kReverbOutputTaps>& ring, uint8_t position) {
  int64_t sum = 0;
  for (uint32_t j = 0; j < std::size(kUpsampleWeights); ++j) {
    sum += int64_t{kUpsampleWeights[j]} * ring[(position - j) & (kReverbOutputTaps - 1)];
  }
  return shiftedAndClamped(sum, 14);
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
    result = ReverbNetwork(core, *soundRam).run(downLeft, downRight);
    core.reverbPosition = core.reverbPosition + 1 == size ? 0 : core.reverbPosition + 1;
  }
  core.reverbOutputPos = (core.reverbOutputPos + 1) & (kReverbOutputTaps - 1);
  core.reverbOutputLeft[core.reverbOutputPos] = result.left;
  core.reverbOutputRight[core.reverbOutputPos] = result.right;
  const uint32_t delayed = (core.reverbOutputPos - kOutputDelay) & (kReverbOutputTaps - 1);
  core.reverbOddPhase = true;
  return {core.reverbOutputLeft[delayed], core.reverbOutputRight[delayed]};
}
