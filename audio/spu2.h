#pragma once
// The SPU2 sound processor: two cores of 24 ADPCM voices over 2 MiB of sound
// RAM, each with a reverb unit and an auto-DMA input, mixed to one 48 kHz
// stereo stream. The IOP memory bus owns it and drives it on the game thread;
// the host audio thread drains its output ring. Every operation takes the one
// SPU2 mutex, which is never held while calling out.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

struct Spu2StereoFrame {
  int16_t left = 0;
  int16_t right = 0;
};

struct Spu2Status {
  uint32_t activeVoices = 0;  // keyed on, both cores
  uint64_t keyOnCount = 0;
  uint64_t dmaBytes = 0;
  uint64_t autoDmaBytes = 0;
  uint32_t peakLeft = 0;
  uint32_t peakRight = 0;
  uint8_t reverbMask = 0;  // bits 0/1: core ran its reverb; bits 2/3: core had reverb writes on
  uint32_t reverbPeakLeft = 0;
  uint32_t reverbPeakRight = 0;
};

class Spu2Machine;

class Spu2 {
 public:
  Spu2();
  ~Spu2();
  Spu2(const Spu2&) = delete;
  Spu2& operator=(const Spu2&) = delete;

  // Power-on state; the host-pulled mark survives.
  void reset();

  // One 16-bit access; only the low 11 bits of the window offset count.
  uint16_t readRegister(uint32_t offset);
  void writeRegister(uint32_t offset, uint16_t value);

  // SPU2 DMA of one core (channel 4 drives core 0, channel 7 core 1). True
  // when the bytes went to the core's auto-DMA input rather than sound RAM.
  bool dmaTransfer(uint32_t core, uint8_t* iopRam, uint32_t iopRamSize, uint32_t address, uint32_t byteCount,
                   bool toSpu);

  // Elapsed IOP cycles: one output frame per 768.
  void advanceCycles(uint64_t cycles);
  // Writes the WAV dumps' final headers and closes them; the process ends
  // without the destructor that would otherwise do it.
  void closeWavDumps();

  // The host side. A pull always fills count frames: before the IOP first
  // drives the SPU2 it mixes them on demand, afterwards it takes them from the
  // ring and repeats a decaying last frame on an underrun.
  uint64_t pullFrames(Spu2StereoFrame* destination, uint64_t count);
  uint64_t bufferedFrames();
  // Drops the oldest frames and crossfades the next fade frames from them.
  uint64_t dropBufferedFrames(uint64_t maxDrop, uint64_t fade);
  // Drops at most maxDrop frames of the silence at the front of the ring:
  // frames it added while nothing sounded, which no one misses.
  uint64_t dropSilentFrames(uint64_t maxDrop);
  // Clears the peaks and activity bits it reports.
  Spu2Status takeStatusSnapshot();

  // The "2UPS" save-state record.
  void saveState(std::vector<uint8_t>& out);
  // Reads the record at offset and moves offset past it; false leaves both
  // the SPU2 and offset as they were.
  bool loadState(const uint8_t* data, size_t size, size_t& offset);

 private:
  std::mutex mutex;
  std::unique_ptr<Spu2Machine> machine;
};
