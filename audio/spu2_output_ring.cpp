// The output ring between the IOP's schedule and the host audio device:
// frames mixed per 768 IOP cycles go in, the audio thread takes them out,
// leaves out surplus silence, trims a deep backlog with a crossfade and
// rides out underruns.

#include <algorithm>

#include "audio/spu2_machine.h"
#include "audio/spu2_samples.h"

namespace {

// The size 0x8000 is a power of two, so the mask takes index 32767 + 1 back to 0.
constexpr uint64_t kRingMask = kOutputRingFrames - 1;

// An underrun repeats the previous sample at 253/256 of its size; negative
// samples settle at -1, as the arithmetic shift rounds down.
int16_t decayed(int16_t sample) { return static_cast<int16_t>((int32_t{sample} * 253) >> 8); }

int16_t crossfaded(int16_t from, int16_t to, float toShare) {
  return roundToSample(static_cast<float>(from) * (1.0f - toShare) + static_cast<float>(to) * toShare);
}

}  // namespace

uint64_t Spu2Machine::takeElapsedFrames(uint64_t cycles) {
  if (cycles == 0) return 0;
  cycleAccumulator += cycles;
  if (cycleAccumulator < kCyclesPerFrame) return 0;
  // The remainder is carried into the next call: with 700 cycles left over, 100 more make 800,
  // which returns one frame and keeps 32.
  const uint64_t frames = cycleAccumulator / kCyclesPerFrame;
  cycleAccumulator %= kCyclesPerFrame;
  return frames;
}

void Spu2Machine::pushFrame(Spu2StereoFrame frame, bool silent) {
  // In a full ring the read and write positions are equal, and just outputCount tells it from an
  // empty one. Moving the read position first frees the oldest slot, which is the one written
  // next.
  if (outputCount >= kOutputRingFrames) {
    outputRead = (outputRead + 1) & kRingMask;
    --outputCount;
  }
  outputRing->frames[outputWrite] = frame;
  // Written on each push, since the slot may still carry the flag of an earlier frame.
  outputRing->silent[outputWrite] = silent;
  ++outputCount;
  outputWrite = (outputWrite + 1) & kRingMask;
}

void Spu2Machine::clearOutputRing() {
  outputRing->frames.fill(Spu2StereoFrame{});
  outputRing->silent.reset();
  outputRead = outputWrite = outputCount = 0;
}

void Spu2Machine::emitSilence(Spu2StereoFrame* destination, uint64_t frames) {
  if (destination != nullptr) {
    std::fill_n(destination, frames, Spu2StereoFrame{});
  } else if (hostPulled.load(std::memory_order_acquire)) {
    for (uint64_t i = 0; i < frames; ++i) pushFrame(Spu2StereoFrame{}, true);
  }
  dumpSilence(frames);
}

// Until the IOP drives the output, a pull mixes straight into the destination; after that it takes
// finished frames from the ring. Both ways fill all count frames.
uint64_t Spu2Machine::pullFrames(Spu2StereoFrame* destination, uint64_t count) {
  if (!iopDriven.load(std::memory_order_acquire)) {
    mix(destination, count);
    return count;
  }
  const uint64_t taken = std::min(outputCount, count);
  // The frames may wrap around the end of the ring: 20 frames from position 32760 are copied as 8
  // from the end and 12 from the start.
  const uint64_t firstPiece = std::min(taken, kOutputRingFrames - outputRead);
  std::copy_n(outputRing->frames.begin() + static_cast<std::ptrdiff_t>(outputRead), firstPiece, destination);
  std::copy_n(outputRing->frames.begin(), taken - firstPiece, destination + firstPiece);
  outputCount -= taken;
  outputRead = (outputRead + taken) & kRingMask;
  if (taken > 0) {
    lastLeft = destination[taken - 1].left;
    lastRight = destination[taken - 1].right;
  }
  // The decay starts from the last frame handed out and is kept between calls, so a long underrun
  // fades on instead of starting over.
  for (uint64_t i = taken; i < count; ++i) {
    lastLeft = decayed(lastLeft);
    lastRight = decayed(lastRight);
    destination[i] = Spu2StereoFrame{lastLeft, lastRight};
  }
  return count;
}

uint64_t Spu2Machine::dropBufferedFrames(uint64_t maxDrop, uint64_t fade) {
  const uint64_t dropped = std::min(outputCount, maxDrop);
  if (dropped == 0) return 0;
  if (fade > 0) {
    // The fade covers no more frames than remain after the drop; if all are dropped there is
    // nothing to blend into.
    const uint64_t faded = std::min(outputCount - dropped, fade);
    // The extra 1 leaves out both pure ends: three faded frames get shares of 1/4, 1/2 and 3/4.
    const float step = 1.0f / static_cast<float>(faded + 1);
    for (uint64_t i = 0; i < faded; ++i) {
      // When the fade is longer than the drop, the last dropped frame is held as the source.
      const Spu2StereoFrame from = outputRing->frames[(outputRead + std::min(dropped - 1, i)) & kRingMask];
      Spu2StereoFrame& to = outputRing->frames[(outputRead + dropped + i) & kRingMask];
      const float share = static_cast<float>(i + 1) * step;
      to = Spu2StereoFrame{crossfaded(from.left, to.left, share), crossfaded(from.right, to.right, share)};
    }
  }
  outputRead = (outputRead + dropped) & kRingMask;
  outputCount -= dropped;
  return dropped;
}

uint64_t Spu2Machine::dropSilentFrames(uint64_t maxDrop) {
  uint64_t dropped = 0;
  // The count is tested before the flag, because slots already taken keep their flags.
  while (dropped < maxDrop && outputCount > 0 && outputRing->silent[outputRead]) {
    outputRead = (outputRead + 1) & kRingMask;
    --outputCount;
    ++dropped;
  }
  return dropped;
}
