// The SPU2 save-state record "2UPS". One walk over the fields serves both
// directions; a load reads into scratch state and replaces the SPU2 only when
// the whole record has passed its checks.

#include <algorithm>
#include <cstring>

#include "audio/spu2_machine.h"
#include "common/state_reader.h"
#include "common/state_writer.h"

namespace {

constexpr uint32_t kRecordTag = 0x53505532;  // "2UPS"
constexpr uint32_t kRecordVersion = 3;
constexpr uint32_t kFirstVersionWithReverbFlag = 2;
constexpr uint32_t kFirstVersionWithNoise = 3;
constexpr size_t kRecordReserve = kSoundRamBytes + 16 * 1024;

// A voice's decoded samples: floats in the voice, 16-bit samples in the record.
using SampleRun = decltype(Spu2Voice::sampleRun);

class RecordWriter {
 public:
  explicit RecordWriter(std::vector<uint8_t>& out) : writer_(out) {}
  template <typename T>
  bool field(T& value) {
    writer_.writeValue(value);
    return true;
  }
  bool flag(bool& value) {
    writer_.writeBool(value);
    return true;
  }
  bool bytes(void* data, size_t count) {
    writer_.writeBytes(static_cast<const uint8_t*>(data), count);
    return true;
  }
  bool samples(SampleRun& run) {
    for (float sample : run) writer_.writeValue(static_cast<int16_t>(sample));
    return true;
  }

 private:
  StateWriter writer_;
};

class RecordReader {
 public:
  RecordReader(const uint8_t* data, size_t size, size_t position) : reader_(data, size, position) {}
  template <typename T>
  bool field(T& value) {
    return reader_.readValue(value);
  }
  // Any non-zero byte is a set flag.
  bool flag(bool& value) {
    uint8_t byte = 0;
    if (!reader_.readU8(byte)) return false;
    value = byte != 0;
    return true;
  }
  bool bytes(void* data, size_t count) { return reader_.readBytes(static_cast<uint8_t*>(data), count); }
  bool samples(SampleRun& run) {
    std::array<int16_t, std::tuple_size_v<SampleRun>> stored{};
    if (!bytes(stored.data(), sizeof stored)) return false;
    std::copy(stored.begin(), stored.end(), run.begin());
    return true;
  }
  size_t position() const { return reader_.position; }

 private:
  StateReader reader_;
};

// What follows the two cores, gathered so that saving and loading walk it alike.
struct RecordTrailer {
  uint64_t cycleAccumulator = 0;
  bool iopDriven = false;
  int16_t lastLeft = 0;
  int16_t lastRight = 0;
  uint64_t keyOnCount = 0;
  uint64_t dmaBytes = 0;
  uint64_t autoDmaBytes = 0;
};

template <typename Io>
bool walkVoice(Io& io, Spu2Voice& voice) {
  return io.field(voice.volumeLeft) && io.field(voice.currentVolumeLeft) && io.field(voice.volumeRight) &&
         io.field(voice.currentVolumeRight) && io.field(voice.pitch) && io.field(voice.adsr1) &&
         io.field(voice.adsr2) && io.field(voice.startAddress) && io.field(voice.loopAddress) &&
         io.field(voice.nextAddress) && io.flag(voice.loopAddressWritten) && io.flag(voice.keyedOn) &&
         io.field(voice.envelopePhase) && io.field(voice.envelopeLevel) && io.field(voice.pitchCounter) &&
         io.field(voice.sampleIndex) && io.field(voice.history1) && io.field(voice.history2) &&
         io.field(voice.blockFlags) && io.samples(voice.sampleRun);
}

template <typename Io>
bool walkReverb(Io& io, Spu2Core& core, uint32_t version) {
  if (!io.field(core.reverbStart) || !io.field(core.reverbEnd)) return false;
  if (version >= kFirstVersionWithReverbFlag && !io.flag(core.reverbConfigured)) return false;
  uint8_t oddPhase = core.reverbOddPhase ? 1 : 0;
  const bool ok = io.bytes(core.reverbAddresses.data(), sizeof core.reverbAddresses) &&
                  io.bytes(core.reverbCoefficients.data(), sizeof core.reverbCoefficients) &&
                  io.bytes(core.reverbInputLeft.data(), sizeof core.reverbInputLeft) &&
                  io.bytes(core.reverbInputRight.data(), sizeof core.reverbInputRight) &&
                  io.bytes(core.reverbOutputLeft.data(), sizeof core.reverbOutputLeft) &&
                  io.bytes(core.reverbOutputRight.data(), sizeof core.reverbOutputRight) &&
                  io.field(core.reverbInputPos) && io.field(core.reverbOutputPos) && io.field(oddPhase) &&
                  io.field(core.reverbPosition) && io.field(core.reverbTail);
  core.reverbOddPhase = (oddPhase & 1) != 0;
  return ok;
}

// A core up to its queued auto-DMA frames, which the two directions treat apart.
template <typename Io>
bool walkCore(Io& io, Spu2Core& core, uint32_t version) {
  for (Spu2Voice& voice : core.voices) {
    if (!walkVoice(io, voice)) return false;
  }
  return io.field(core.pitchModMask) && io.field(core.noiseMask) && io.field(core.dryLeftMask) &&
         io.field(core.wetLeftMask) && io.field(core.dryRightMask) && io.field(core.wetRightMask) &&
         io.field(core.mixControl) && io.field(core.attributes) && io.field(core.status) &&
         io.field(core.endFlags) && io.field(core.transferAddress) && io.field(core.autoDmaControl) &&
         io.field(core.masterVolumeLeft) && io.field(core.currentMasterLeft) && io.field(core.masterVolumeRight) &&
         io.field(core.currentMasterRight) && io.field(core.effectVolumeLeft) && io.field(core.effectVolumeRight) &&
         io.field(core.externalVolumeLeft) && io.field(core.externalVolumeRight) &&
         io.field(core.inputVolumeLeft) && io.field(core.inputVolumeRight) && walkReverb(io, core, version);
}

template <typename Io>
bool walkTrailer(Io& io, RecordTrailer& trailer) {
  return io.field(trailer.cycleAccumulator) && io.flag(trailer.iopDriven) && io.field(trailer.lastLeft) &&
         io.field(trailer.lastRight) && io.field(trailer.keyOnCount) && io.field(trailer.dmaBytes) &&
         io.field(trailer.autoDmaBytes);
}

template <typename Io>
bool walkNoise(Io& io, std::array<Spu2Core, 2>& cores) {
  for (Spu2Core& core : cores) {
    if (!io.field(core.noiseValue) || !io.field(core.noiseCounter)) return false;
  }
  return true;
}

void writeAutoDmaQueue(RecordWriter& io, const Spu2Core& core) {
  uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(core.autoDmaCount, kAutoDmaRingFrames));
  io.field(count);
  for (uint32_t i = 0; i < count; ++i) {
    Spu2StereoFrame frame = core.autoDmaRing[(core.autoDmaRead + i) & (kAutoDmaRingFrames - 1)];
    io.field(frame);
  }
}

// The queue comes back from the start of the ring, in play order.
bool readAutoDmaQueue(RecordReader& io, Spu2Core& core) {
  uint32_t count = 0;
  if (!io.field(count) || count > kAutoDmaRingFrames) return false;
  if (!io.bytes(core.autoDmaRing.data(), size_t{count} * sizeof(Spu2StereoFrame))) return false;
  core.autoDmaRead = 0;
  core.autoDmaWrite = count & (kAutoDmaRingFrames - 1);
  core.autoDmaCount = count;
  return true;
}

bool validVoice(Spu2Voice& voice) {
  voice.startAddress &= kSpu2AddressMask;
  voice.loopAddress &= kSpu2AddressMask;
  voice.nextAddress &= kSpu2AddressMask;
  return voice.envelopePhase <= kEnvelopeRelease && voice.sampleIndex <= kSpu2BlockSamples;
}

// Masks what the record may carry out of range and fills in what older
// versions lack; false for a value that no running SPU2 can have.
bool settleLoadedCore(Spu2Core& core, uint32_t version) {
  for (Spu2Voice& voice : core.voices) {
    if (!validVoice(voice)) return false;
  }
  core.transferAddress &= kSpu2AddressMask;
  core.reverbStart &= kSpu2AddressMask;
  if (version < kFirstVersionWithReverbFlag) {
    core.reverbConfigured = core.reverbStart != 0 || (core.attributes & kReverbWritesEnabled) != 0 ||
                            core.effectVolumeLeft != 0 || core.effectVolumeRight != 0;
  }
  for (uint32_t& address : core.reverbAddresses) address &= kSpu2AddressMask;
  core.reverbInputPos &= kReverbInputTaps - 1;
  core.reverbOutputPos &= kReverbOutputTaps - 1;
  if (version < kFirstVersionWithNoise) {
    core.noiseValue = 1;
    core.noiseCounter = 0;
  }
  return true;
}

bool anythingToPlay(const std::array<Spu2Core, 2>& cores) {
  for (const Spu2Core& core : cores) {
    if (core.autoDmaCount != 0 || core.reverbTail != 0) return true;
    for (const Spu2Voice& voice : core.voices) {
      if (voice.keyedOn) return true;
    }
  }
  return false;
}

}  // namespace

void Spu2Machine::saveState(std::vector<uint8_t>& out) {
  out.reserve(out.size() + kRecordReserve + (cores[0].autoDmaCount + cores[1].autoDmaCount) * 4);
  RecordWriter io(out);
  uint32_t tag = kRecordTag;
  uint32_t version = kRecordVersion;
  uint32_t ramSize = kSoundRamBytes;
  io.field(tag);
  io.field(version);
  io.field(ramSize);
  io.bytes(soundRam->words.data(), kSoundRamBytes);
  io.bytes(registerBlock.data(), registerBlock.size());
  for (Spu2Core& core : cores) {
    walkCore(io, core, version);
    writeAutoDmaQueue(io, core);
  }
  RecordTrailer trailer{cycleAccumulator, iopDriven.load(std::memory_order_acquire), lastLeft, lastRight,
                        keyOnCount,       dmaBytes,                                autoDmaBytes};
  walkTrailer(io, trailer);
  walkNoise(io, cores);
}

bool Spu2Machine::loadState(const uint8_t* data, size_t size, size_t& offset) {
  if (data == nullptr || offset > size) return false;
  RecordReader io(data, size, offset);
  uint32_t tag = 0;
  uint32_t version = 0;
  uint32_t ramSize = 0;
  if (!io.field(tag) || !io.field(version) || !io.field(ramSize)) return false;
  if (tag != kRecordTag || version < 1 || version > kRecordVersion || ramSize != kSoundRamBytes) return false;
  auto ram = std::make_unique<Spu2SoundRam>();
  std::array<uint8_t, kRegisterBlockBytes> registers{};
  if (!io.bytes(ram->words.data(), kSoundRamBytes) || !io.bytes(registers.data(), registers.size())) return false;
  std::array<Spu2Core, 2> loaded{};
  for (Spu2Core& core : loaded) {
    if (!walkCore(io, core, version) || !readAutoDmaQueue(io, core)) return false;
  }
  RecordTrailer trailer;
  if (!walkTrailer(io, trailer)) return false;
  if (version >= kFirstVersionWithNoise && !walkNoise(io, loaded)) return false;
  for (Spu2Core& core : loaded) {
    if (!settleLoadedCore(core, version)) return false;
  }

  soundRam = std::move(ram);
  registerBlock = registers;
  cores = std::move(loaded);
  cycleAccumulator = trailer.cycleAccumulator;
  iopDriven.store(trailer.iopDriven, std::memory_order_release);
  lastLeft = trailer.lastLeft;
  lastRight = trailer.lastRight;
  keyOnCount = trailer.keyOnCount;
  dmaBytes = trailer.dmaBytes;
  autoDmaBytes = trailer.autoDmaBytes;
  peakLeft = peakRight = reverbPeakLeft = reverbPeakRight = 0;
  reverbMask = 0;
  clearOutputRing();
  active.store(anythingToPlay(cores), std::memory_order_release);
  offset = io.position();
  return true;
}
