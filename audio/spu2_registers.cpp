// The SPU2 register map, key-on and key-off, the power-on state and the
// status snapshot.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "audio/spu2_machine.h"
#include "audio/spu2_samples.h"

namespace {

constexpr uint32_t kWindowMask = 0x7FF;
constexpr uint32_t kVolumeBlockStart = 0x760;
// Core 1 repeats the layout of core 0 at 0x400 higher. The volume block from 0x760 on is the
// exception and holds both cores.
constexpr uint32_t kCoreSelect = 0x400;
constexpr uint32_t kCoreRegisterMask = 0x3FF;
constexpr uint32_t kCore1VolumeBase = 0x788;
constexpr uint32_t kVolumeBlockSpan = 0x28;
constexpr uint32_t kVoiceRegisterEnd = 0x180;
constexpr uint32_t kVoiceAddressStart = 0x1C0;
constexpr uint32_t kVoiceAddressEnd = 0x2E0;
// Three addresses of two 16-bit registers make 12 bytes a voice, so 0x1C0 to 0x2E0 holds 288 / 12
// = 24 voices.
constexpr uint32_t kVoiceAddressStride = 12;
constexpr uint32_t kReverbAddressStart = 0x2E4;
constexpr uint32_t kReverbAddressEnd = 0x33C;
constexpr uint32_t kCoefficientStart = 0x14;
constexpr uint32_t kTraceLimit = 200;
// The same value that writeVolume works out for the power-on register 0x3FFF: shifted left by one
// it is 32766.
constexpr float kPowerOnMasterVolume = 32766.0f / 32768.0f;

// Register traces, on while VORLANE_SPU2_TRACE exists, whatever its value.
bool readTraceEnabled() {
  // The environment is looked at once, on the first access; a later change to it has no effect.
  static const bool enabled = std::getenv("VORLANE_SPU2_TRACE") != nullptr;
  return enabled;
}

bool writeTraceEnabled() {
  static const bool enabled = std::getenv("VORLANE_SPU2_TRACE") != nullptr;
  return enabled;
}

std::atomic<uint32_t> tracedReads{0};
std::atomic<uint32_t> tracedWrites{0};

void traceRead(uint32_t offset) {
  // The counter moves only while tracing is on. Reads and writes have separate counters, so a
  // flood of one does not use up the 200 lines of the other.
  if (readTraceEnabled() && tracedReads.fetch_add(1, std::memory_order_relaxed) < kTraceLimit) {
    std::fprintf(stderr, "[spu2:R] reg=0x%03X\n", offset);
  }
}

void traceWrite(uint32_t offset, uint16_t value) {
  if (writeTraceEnabled() && tracedWrites.fetch_add(1, std::memory_order_relaxed) < kTraceLimit) {
    std::fprintf(stderr, "[spu2:W] reg=0x%03X val=0x%04X\n", offset, value);
  }
}

// A plain volume (bit 15 clear) sets the current value at once; a sweep moves
// it frame by frame in the mixer.
void writeVolume(uint16_t value, uint16_t& volume, float& current) {
  volume = value;
  // Bits 0 to 14 are a signed value, and the shift brings bit 14 into the sign position: 0x3FFF
  // becomes 32766 / 32768, 0x4000 becomes -1.0. With bit 15 set, the current value stays and is
  // where the sweep starts.
  if ((value & 0x8000) == 0) current = static_cast<float>(static_cast<int16_t>(value << 1)) / 32768.0f;
}

uint16_t currentVolumeRead(float current) {
  return static_cast<uint16_t>(roundToSample(std::clamp(current, -1.0f, 1.0f) * 32767.0f));
}

// Truncates towards zero, so a level of 0.5 reads as 0x3FFF.
uint16_t envelopeRead(float level) {
  return static_cast<uint16_t>(std::clamp(static_cast<int32_t>(level * 32767.0f), 0, 0x7FFF));
}

// The setters below replace one half and keep the other, so the two registers of a pair can be
// written in either order.
void setLowHalf(uint32_t& word, uint16_t value) { word = (word & ~0xFFFFu) | value; }
// Eight bits above the low sixteen cover voices 16 to 23.
void setVoiceMaskHigh(uint32_t& mask, uint16_t value) { mask = (mask & 0xFFFF) | (uint32_t{value & 0xFFu} << 16); }
// Four bits above the low sixteen make a 20-bit word address, enough for the 0x100000 words of
// sound RAM.
void setAddressHigh(uint32_t& address, uint16_t value) {
  address = (address & 0xFFFF) | (uint32_t{value & 0xFu} << 16);
}
// Unlike setLowHalf, this clears the lowest three bits, so voice addresses fall on multiples of
// eight words: 0x1237 is stored as 0x1230.
void setBlockAddressLow(uint32_t& address, uint16_t value) { address = (address & 0xF0000) | (value & 0xFFF8u); }

uint16_t lowHalf(uint32_t word) { return static_cast<uint16_t>(word & 0xFFFF); }
uint16_t highHalf(uint32_t word) { return static_cast<uint16_t>(word >> 16); }

// The six routing masks at 0x180, each split into a low and a high register.
template <typename Core>
auto& voiceMask(Core& core, uint32_t f) {
  // Both halves of a mask give the same index: 0x18C and 0x18E are 12 and 14 bytes in, and both
  // select 3, wetLeftMask. Callers test isVoiceMaskRegister first, because the default case would
  // accept other offsets too.
  switch ((f - 0x180) >> 2) {
    case 0:
      return core.pitchModMask;
    case 1:
      return core.noiseMask;
    case 2:
      return core.dryLeftMask;
    case 3:
      return core.wetLeftMask;
    case 4:
      return core.dryRightMask;
    default:
      return core.wetRightMask;
  }
}

// Six masks of four bytes each end at 0x198.
bool isVoiceMaskRegister(uint32_t f) { return f >= 0x180 && f < 0x198 && (f & 1) == 0; }
bool isReverbAddressRegister(uint32_t f) { return f >= kReverbAddressStart && f < kReverbAddressEnd && (f & 1) == 0; }

void writeVoiceRegister(Spu2Voice& voice, uint32_t word, uint16_t value) {
  switch (word) {
    case 0x0:
      writeVolume(value, voice.volumeLeft, voice.currentVolumeLeft);
      break;
    case 0x2:
      writeVolume(value, voice.volumeRight, voice.currentVolumeRight);
      break;
    case 0x4:
      voice.pitch = value;
      break;
    case 0x6:
      voice.adsr1 = value;
      break;
    case 0x8:
      voice.adsr2 = value;
      break;
    // Words 0xA to 0xE report the envelope and the current volumes; writing them does not change
    // the voice.
    default:
      break;
  }
}

uint16_t readVoiceRegister(const Spu2Voice& voice, uint32_t word) {
  switch (word) {
    case 0x0:
      return voice.volumeLeft;
    case 0x2:
      return voice.volumeRight;
    case 0x4:
      return voice.pitch;
    case 0x6:
      return voice.adsr1;
    case 0x8:
      return voice.adsr2;
    case 0xA:
      return envelopeRead(voice.envelopeLevel);
    case 0xC:
      return currentVolumeRead(voice.currentVolumeLeft);
    // The caller masks the word with 0xE, so 0xE is the one value left for this case.
    default:
      return currentVolumeRead(voice.currentVolumeRight);
  }
}

// Words 0/2 start, 4/6 loop, 8/10 next address, each high half first.
void writeVoiceAddress(Spu2Voice& voice, uint32_t word, uint16_t value) {
  if ((word & 1) != 0) return;
  uint32_t* const addresses[] = {&voice.startAddress, &voice.loopAddress, &voice.nextAddress};
  // With word between 0 and 11, the index is 0 to 2, and bit 1 picks the half: word 6 is the low
  // half of the loop address.
  uint32_t& target = *addresses[word >> 2];
  if ((word & 2) == 0) {
    setAddressHigh(target, value);
  } else {
    setBlockAddressLow(target, value);
  }
  // Either half sets the flag. The next key-on then keeps this loop address instead of replacing
  // it with the start address.
  if (word >> 2 == 1) voice.loopAddressWritten = true;
}

uint16_t readVoiceAddress(const Spu2Voice& voice, uint32_t word) {
  if ((word & 1) != 0) return 0;
  const uint32_t addresses[] = {voice.startAddress, voice.loopAddress, voice.nextAddress};
  const uint32_t value = addresses[word >> 2];
  return (word & 2) == 0 ? highHalf(value) : lowHalf(value);
}

// Writing the reverb start or end restarts the unit at the top of its work area.
void restartReverb(Spu2Core& core) {
  core.reverbConfigured = true;
  // The position belongs to the old work area and would not fit a moved one.
  core.reverbPosition = 0;
}

}  // namespace

void Spu2Core::reset() {
  *this = Spu2Core{};
  // Assigning a fresh core comes first; from here on the fields that need another power-on value
  // are set, so a field not named below keeps its default.
  dryLeftMask = kSpu2VoiceMask;
  dryRightMask = kSpu2VoiceMask;
  mixControl = 0x0FFF;
  endFlags = kSpu2VoiceMask;
  masterVolumeLeft = 0x3FFF;
  masterVolumeRight = 0x3FFF;
  // The register and its current value are set separately here and have to agree, since this path
  // does not go through writeVolume.
  currentMasterLeft = kPowerOnMasterVolume;
  currentMasterRight = kPowerOnMasterVolume;
  externalVolumeLeft = 0x7FFF;
  externalVolumeRight = 0x7FFF;
  inputVolumeLeft = 0x7FFF;
  inputVolumeRight = 0x7FFF;
  noiseValue = 1;
  reverbEnd = 0x000F;
}

// Returns the machine to its power-on state, with sound RAM and the raw registers zeroed. The
// dumps are closed before the count of staged frames is cleared. The hostPulled flag is not set
// here.
void Spu2Machine::reset() {
  closeWavDumps();
  soundRam->words.fill(0);
  registerBlock.fill(0);
  for (Spu2Core& core : cores) core.reset();
  clearOutputRing();
  cycleAccumulator = 0;
  iopDriven.store(false, std::memory_order_release);
  active.store(false, std::memory_order_release);
  keyOnCount = dmaBytes = autoDmaBytes = 0;
  peakLeft = peakRight = reverbPeakLeft = reverbPeakRight = 0;
  reverbMask = 0;
  lastLeft = lastRight = 0;
  stagedFrames = 0;
}

// Keeps the written value with its low byte first, whatever the register does. Registers without a
// field of their own are read back from here through loadRaw. The offset must already be within
// the window; the second byte of 0x7FF wraps to 0.
void Spu2Machine::storeRaw(uint32_t offset, uint16_t value) {
  registerBlock[offset] = static_cast<uint8_t>(value);
  registerBlock[(offset + 1) & kWindowMask] = static_cast<uint8_t>(value >> 8);
}

uint16_t Spu2Machine::loadRaw(uint32_t offset) const {
  return static_cast<uint16_t>(registerBlock[offset] | (registerBlock[(offset + 1) & kWindowMask] << 8));
}

// Starts the voices in the mask from their start addresses, including those that are still
// sounding. An empty mask leaves the active flag alone; otherwise it is raised so that mixing
// resumes.
void Spu2Machine::keyOn(Spu2Core& core, uint32_t mask) {
  if (mask != 0) active.store(true, std::memory_order_release);
  for (uint32_t n = 0; n < kSpu2Voices; ++n) {
    if ((mask & (1u << n)) == 0) continue;
    Spu2Voice& voice = core.voices[n];
    voice.keyedOn = true;
    voice.nextAddress = voice.startAddress;
    if (!voice.loopAddressWritten) voice.loopAddress = voice.startAddress;
    // A loop address written ahead of the key-on counts for this note alone. Without a new write,
    // the next key-on falls back to the start address.
    voice.loopAddressWritten = false;
    voice.envelopeLevel = 0.0f;
    voice.pitchCounter = 0;
    // The index stands at the end of a block and not at 0, because no sample of the new sound has
    // been decoded yet.
    voice.sampleIndex = kSpu2BlockSamples;
    voice.history1 = voice.history2 = 0;
    voice.blockFlags = 0;
    voice.sampleRun.fill(0);
    voice.envelopePhase = kEnvelopeAttack;
    // The end flag belongs to the previous sound and must not be read as the end of this one.
    core.endFlags &= ~(1u << n);
    ++keyOnCount;
  }
}

// Changes the phase alone. The voice stays keyed on and audible until the release reaches its
// floor, where the envelope step clears keyedOn. Voices that are not playing are passed over.
void Spu2Machine::keyOff(Spu2Core& core, uint32_t mask) {
  for (uint32_t n = 0; n < kSpu2Voices; ++n) {
    Spu2Voice& voice = core.voices[n];
    if ((mask & (1u << n)) != 0 && voice.keyedOn && voice.envelopePhase != kEnvelopeOff) {
      voice.envelopePhase = kEnvelopeRelease;
    }
  }
}

void Spu2Machine::writeRegister(uint32_t offset, uint16_t value) {
  const uint32_t off = offset & kWindowMask;
  // The raw copy is kept before the decoding, so even a register that no branch handles reads back
  // what was written.
  storeRaw(off, value);
  traceWrite(off, value);
  // This test has to come before the core is selected: 0x760 has bit 0x400 set, so core 0's
  // volumes would otherwise be taken for registers of core 1.
  if (off >= kVolumeBlockStart) {
    writeVolumeRegister(off, value);
    return;
  }
  writeCoreRegister(off, value);
}

uint16_t Spu2Machine::readRegister(uint32_t offset) {
  const uint32_t off = offset & kWindowMask;
  traceRead(off);
  if (off >= kVolumeBlockStart) return readVolumeRegister(off);
  return readCoreRegister(off);
}

// The offset splits into a core and a register within it: 0x5A0 is core 1, register 0x1A0, a
// key-on. The ranges are tried first, and the switch takes the single registers between them.
void Spu2Machine::writeCoreRegister(uint32_t offset, uint16_t value) {
  const uint32_t coreIndex = (offset & kCoreSelect) != 0 ? 1 : 0;
  const uint32_t f = offset & kCoreRegisterMask;
  Spu2Core& core = cores[coreIndex];
  if (f < kVoiceRegisterEnd) {
    // The voice number sits above the low four bits: 0x34 is voice 3, word 4, its pitch. The mask
    // 0xE makes an odd offset act like the even one below it.
    writeVoiceRegister(core.voices[f >> 4], f & 0xE, value);
  } else if (isVoiceMaskRegister(f)) {
    uint32_t& mask = voiceMask(core, f);
    if ((f & 2) == 0) {
      setLowHalf(mask, value);
    } else {
      setVoiceMaskHigh(mask, value);
    }
  } else if (f >= kVoiceAddressStart && f < kVoiceAddressEnd) {
    // For 0x1D2 the distance is 18, which is voice 1, word 6: the low half of its loop address.
    const uint32_t relative = f - kVoiceAddressStart;
    writeVoiceAddress(core.voices[relative / kVoiceAddressStride], relative % kVoiceAddressStride, value);
  } else if (isReverbAddressRegister(f)) {
    // The range holds 22 addresses, high half first. Changing one does not restart the reverb,
    // unlike its start and end.
    uint32_t& address = core.reverbAddresses[(f - kReverbAddressStart) >> 2];
    if ((f & 2) == 0) {
      setAddressHigh(address, value);
    } else {
      setLowHalf(address, value);
    }
  } else {
    switch (f) {
      case 0x198:
        core.mixControl = value;
        break;
      case 0x19A:
        core.attributes = value;
        // The ready bit follows the mode bits: set while a DMA mode is chosen, cleared with mode
        // zero.
        core.status = (value & kDmaModeBits) != 0 ? (core.status | kDmaReady) : (core.status & ~kDmaReady);
        break;
      case 0x1A0:
        keyOn(core, value);
        break;
      case 0x1A2:
        // This register holds the upper voices, so bit 0 keys on voice 16.
        keyOn(core, uint32_t{value & 0xFFu} << 16);
        break;
      case 0x1A4:
        keyOff(core, value);
        break;
      case 0x1A6:
        keyOff(core, uint32_t{value & 0xFFu} << 16);
        break;
      case 0x1A8:
        setAddressHigh(core.transferAddress, value);
        break;
      case 0x1AA:
        setLowHalf(core.transferAddress, value);
        break;
      case 0x1AC:
        // Each write stores one word and moves the address on, wrapping by mask, so repeated
        // writes fill consecutive words. They count as DMA bytes as well.
        soundRam->words[core.transferAddress & kSpu2AddressMask] = static_cast<int16_t>(value);
        core.transferAddress = (core.transferAddress + 1) & kSpu2AddressMask;
        dmaBytes += 2;
        break;
      case 0x1B0:
        core.autoDmaControl = value;
        // The enable bit depends on the core: bit 0 for core 0, bit 1 for core 1.
        if ((value & (1u << coreIndex)) == 0) core.clearAutoDma();
        break;
      case 0x2E0:
        setAddressHigh(core.reverbStart, value);
        restartReverb(core);
        break;
      case 0x2E2:
        setLowHalf(core.reverbStart, value);
        restartReverb(core);
        break;
      case 0x33C:
        core.reverbEnd = value;
        restartReverb(core);
        break;
      default:
        break;
    }
  }
}

// Mirrors the write decoding without changing machine state. Registers that act when written, such
// as key-on at 0x1A0 or the data port at 0x1AC, have no case here and return the raw value last
// written.
uint16_t Spu2Machine::readCoreRegister(uint32_t offset) const {
  const uint32_t f = offset & kCoreRegisterMask;
  const Spu2Core& core = cores[(offset & kCoreSelect) != 0 ? 1 : 0];
  if (f < kVoiceRegisterEnd) return readVoiceRegister(core.voices[f >> 4], f & 0xE);
  if (isVoiceMaskRegister(f)) {
    const uint32_t mask = voiceMask(core, f);
    return (f & 2) == 0 ? lowHalf(mask) : static_cast<uint16_t>((mask >> 16) & 0xFF);
  }
  if (f >= kVoiceAddressStart && f < kVoiceAddressEnd) {
    const uint32_t relative = f - kVoiceAddressStart;
    return readVoiceAddress(core.voices[relative / kVoiceAddressStride], relative % kVoiceAddressStride);
  }
  if (isReverbAddressRegister(f)) {
    const uint32_t address = core.reverbAddresses[(f - kReverbAddressStart) >> 2];
    return (f & 2) == 0 ? highHalf(address) : lowHalf(address);
  }
  switch (f) {
    case 0x198:
      return core.mixControl;
    case 0x19A:
      return core.attributes;
    case 0x1A8:
      return highHalf(core.transferAddress);
    case 0x1AA:
      return lowHalf(core.transferAddress);
    case 0x1B0:
      return core.autoDmaControl;
    case 0x2E0:
      return highHalf(core.reverbStart);
    case 0x2E2:
      return lowHalf(core.reverbStart);
    case 0x33C:
      return core.reverbEnd;
    case 0x340:
      return lowHalf(core.endFlags);
    case 0x342:
      return static_cast<uint16_t>((core.endFlags >> 16) & 0xFF);
    case 0x344:
      // The low six bits come from the attributes and bits 7 to 15 from the status; bit 6 reads as
      // 0.
      return static_cast<uint16_t>((core.attributes & 0x3F) | (core.status & 0xFF80));
    default:
      // The full offset is used, not f, so that each core reads its own raw bytes.
      return loadRaw(offset);
  }
}

void Spu2Machine::writeVolumeRegister(uint32_t offset, uint16_t value) {
  const bool core1 = offset >= kCore1VolumeBase;
  // Core 0 occupies 0x760 to 0x787 and core 1 0x788 to 0x7AF. For 0x78C this gives core 1 and 0x4,
  // its left effect volume. Beyond both blocks, and at odd offsets, just the raw copy changes.
  const uint32_t relative = offset - (core1 ? kCore1VolumeBase : kVolumeBlockStart);
  if (relative >= kVolumeBlockSpan || (relative & 1) != 0) return;
  Spu2Core& core = cores[core1 ? 1 : 0];
  const int16_t signedValue = static_cast<int16_t>(value);
  switch (relative) {
    case 0x0:
      writeVolume(value, core.masterVolumeLeft, core.currentMasterLeft);
      return;
    case 0x2:
      writeVolume(value, core.masterVolumeRight, core.currentMasterRight);
      return;
    case 0x4:
      core.effectVolumeLeft = signedValue;
      return;
    case 0x6:
      core.effectVolumeRight = signedValue;
      return;
    case 0x8:
      core.externalVolumeLeft = signedValue;
      return;
    case 0xA:
      core.externalVolumeRight = signedValue;
      return;
    case 0xC:
      core.inputVolumeLeft = signedValue;
      return;
    case 0xE:
      core.inputVolumeRight = signedValue;
      return;
    default:
      // Offsets 0x10 and 0x12 report the current master volumes and ignore writes. From 0x14 on
      // follow ten coefficients, so 0x26 is index 9.
      if (relative >= kCoefficientStart) core.reverbCoefficients[(relative - kCoefficientStart) >> 1] = signedValue;
      return;
  }
}

uint16_t Spu2Machine::readVolumeRegister(uint32_t offset) const {
  const bool core1 = offset >= kCore1VolumeBase;
  const uint32_t relative = offset - (core1 ? kCore1VolumeBase : kVolumeBlockStart);
  if (relative >= kVolumeBlockSpan || (relative & 1) != 0) return loadRaw(offset);
  const Spu2Core& core = cores[core1 ? 1 : 0];
  switch (relative) {
    case 0x0:
      return core.masterVolumeLeft;
    case 0x2:
      return core.masterVolumeRight;
    case 0x4:
      return static_cast<uint16_t>(core.effectVolumeLeft);
    case 0x6:
      return static_cast<uint16_t>(core.effectVolumeRight);
    case 0x8:
      return static_cast<uint16_t>(core.externalVolumeLeft);
    case 0xA:
      return static_cast<uint16_t>(core.externalVolumeRight);
    case 0xC:
      return static_cast<uint16_t>(core.inputVolumeLeft);
    case 0xE:
      return static_cast<uint16_t>(core.inputVolumeRight);
    case 0x10:
      return currentVolumeRead(core.currentMasterLeft);
    case 0x12:
      return currentVolumeRead(core.currentMasterRight);
    default:
      // The even offsets below 0x14 all have their own case, so the subtraction cannot go below
      // zero.
      return static_cast<uint16_t>(core.reverbCoefficients[(relative - kCoefficientStart) >> 1]);
  }
}

// Counts the voices now keyed on and copies the statistics. The peaks and the reverb mask cover
// the time since the previous snapshot and are cleared by reading them; the key-on and byte totals
// run on until a reset.
Spu2Status Spu2Machine::takeStatusSnapshot() {
  Spu2Status status;
  for (const Spu2Core& core : cores) {
    status.activeVoices += static_cast<uint32_t>(
        std::count_if(core.voices.begin(), core.voices.end(), [](const Spu2Voice& voice) { return voice.keyedOn; }));
  }
  status.keyOnCount = keyOnCount;
  status.dmaBytes = dmaBytes;
  status.autoDmaBytes = autoDmaBytes;
  status.peakLeft = static_cast<uint32_t>(peakLeft);
  status.peakRight = static_cast<uint32_t>(peakRight);
  status.reverbMask = reverbMask;
  // Taken from the registers as they stand, so the bit shows even if no frame has been mixed since
  // the last snapshot.
  if ((cores[0].attributes & kReverbWritesEnabled) != 0) status.reverbMask |= 4;
  if ((cores[1].attributes & kReverbWritesEnabled) != 0) status.reverbMask |= 8;
  status.reverbPeakLeft = static_cast<uint32_t>(reverbPeakLeft);
  status.reverbPeakRight = static_cast<uint32_t>(reverbPeakRight);
  peakLeft = peakRight = reverbPeakLeft = reverbPeakRight = 0;
  reverbMask = 0;
  return status;
}
