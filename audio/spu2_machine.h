#pragma once
// The SPU2 without its lock: sound RAM, the register block, both cores, the
// output ring, the statistics and the WAV dumps. Spu2 serialises every call
// into it; tests and benchmarks drive it directly.

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio/spu2.h"
#include "audio/spu2_core.h"
#include "audio/spu2_wav_dump.h"

struct Spu2VoiceBatch;

inline constexpr uint32_t kSoundRamWords = 0x100000;
inline constexpr uint32_t kSoundRamBytes = kSoundRamWords * 2;
inline constexpr uint32_t kRegisterBlockBytes = 2048;
inline constexpr uint32_t kOutputRingFrames = 0x8000;
inline constexpr uint64_t kCyclesPerFrame = 768;  // 36.864 MHz IOP clock over 48 kHz
inline constexpr uint32_t kWavStageFrames = 256;
inline constexpr uint32_t kReverbTailFrames = 144000;  // three seconds

struct alignas(32) Spu2SoundRam {
  std::array<int16_t, kSoundRamWords> words{};
};

struct alignas(32) Spu2OutputRing {
  std::array<Spu2StereoFrame, kOutputRingFrames> frames{};
  // Set for a frame pushed while nothing sounded: the host may leave it out.
  std::bitset<kOutputRingFrames> silent;
};

class Spu2Machine {
 public:
  Spu2Machine();
  ~Spu2Machine();
  Spu2Machine(const Spu2Machine&) = delete;
  Spu2Machine& operator=(const Spu2Machine&) = delete;

  void reset();
  uint16_t readRegister(uint32_t offset);
  void writeRegister(uint32_t offset, uint16_t value);
  void keyOn(Spu2Core& core, uint32_t mask);
  void keyOff(Spu2Core& core, uint32_t mask);
  Spu2Status takeStatusSnapshot();

  // Renders count frames into destination, or, without one, into the ring
  // (once the host pulls) and the dumps. False when nothing was active.
  bool mix(Spu2StereoFrame* destination, uint64_t count);
  // One 48 kHz step of a core's reverb unit for its wet input.
  Spu2StereoFrame processReverb(Spu2Core& core, int16_t left, int16_t right);

  // Adds elapsed IOP cycles and returns the whole frames they complete.
  uint64_t takeElapsedFrames(uint64_t cycles);
  // Into the output ring, dropping the oldest frame when it is full.
  void pushFrame(Spu2StereoFrame frame, bool silent = false);
  void clearOutputRing();
  uint64_t pullFrames(Spu2StereoFrame* destination, uint64_t count);
  uint64_t dropBufferedFrames(uint64_t maxDrop, uint64_t fade);
  // Drops at most maxDrop of the silent frames at the front of the ring.
  uint64_t dropSilentFrames(uint64_t maxDrop);

  bool dmaTransfer(uint32_t core, uint8_t* iopRam, uint32_t iopRamSize, uint32_t address, uint32_t byteCount,
                   bool toSpu);

  void saveState(std::vector<uint8_t>& out);
  bool loadState(const uint8_t* data, size_t size, size_t& offset);

  void openWavDumps();
  void flushWavDumpBuffer();
  void closeWavDumps();
  // Frames in which nothing sounds still pass on the output: the open dumps
  // receive them as silence, so that they run in step with what is heard.
  void dumpSilence(uint64_t frames);
  // Frames in which nothing sounds, into the caller's buffer or, while the
  // host pulls, into the ring: the console's output never stops, so a sound
  // is heard at its time after the one before it.
  void emitSilence(Spu2StereoFrame* destination, uint64_t frames);

  std::unique_ptr<Spu2SoundRam> soundRam = std::make_unique<Spu2SoundRam>();
  std::array<uint8_t, kRegisterBlockBytes> registerBlock{};
  std::array<Spu2Core, 2> cores{};

  std::unique_ptr<Spu2OutputRing> outputRing = std::make_unique<Spu2OutputRing>();
  uint64_t outputRead = 0;
  uint64_t outputWrite = 0;
  uint64_t outputCount = 0;
  uint64_t cycleAccumulator = 0;  // always below 768 between calls
  // Read outside the mutex by the early exits of advancing and pulling.
  std::atomic<bool> iopDriven{false};
  std::atomic<bool> active{false};
  std::atomic<bool> hostPulled{false};

  uint64_t keyOnCount = 0;
  uint64_t dmaBytes = 0;
  uint64_t autoDmaBytes = 0;
  int32_t peakLeft = 0;
  int32_t peakRight = 0;
  uint8_t reverbMask = 0;
  int32_t reverbPeakLeft = 0;
  int32_t reverbPeakRight = 0;
  int16_t lastLeft = 0;  // the last frame handed to the host, where an underrun decays from
  int16_t lastRight = 0;

  // Read outside the mutex by the early exit of advancing.
  std::atomic<bool> dumpEnabled{false};
  std::string dumpPrefix;
  Spu2WavDump dryDump;
  Spu2WavDump wetDump;
  std::array<Spu2StereoFrame, kWavStageFrames> dryStage{};
  std::array<Spu2StereoFrame, kWavStageFrames> wetStage{};
  uint32_t stagedFrames = 0;

  // One core's frame: its four voice sums, its output and its reverb return.
  struct CoreOutput;

 private:
  CoreOutput mixCoreFrame(uint32_t index, const Spu2VoiceBatch& voices, uint32_t frame, bool outputNeeded,
                          const CoreOutput& core0);
  void emitFrame(Spu2StereoFrame* destination, bool pushToRing, bool dumping, const CoreOutput& core0,
                 const CoreOutput& core1);
  void stageDumpFrames(Spu2StereoFrame dry, Spu2StereoFrame wet);
  bool hasWork(const std::array<uint32_t, 2>& playing) const;
  void writeCoreRegister(uint32_t offset, uint16_t value);
  uint16_t readCoreRegister(uint32_t offset) const;
  void writeVolumeRegister(uint32_t offset, uint16_t value);
  uint16_t readVolumeRegister(uint32_t offset) const;
  void storeRaw(uint32_t offset, uint16_t value);
  uint16_t loadRaw(uint32_t offset) const;
};
