// SPU2 DMA: plain transfers between IOP RAM and sound RAM, and auto-DMA, in
// which the game streams PCM blocks that a core plays as its input.

#include <algorithm>
#include <cstring>

#include "audio/spu2_machine.h"

namespace {

constexpr uint32_t kIopAddressMask = 0x1FFFFF;
constexpr uint32_t kAutoDmaBlockBytes = 1024;
constexpr uint32_t kAutoDmaBlockFrames = 256;

// Copying the bytes avoids a misaligned 16-bit read when the DMA address is odd.
int16_t sampleAt(const uint8_t* bytes, uint32_t index) {
  int16_t sample = 0;
  std::memcpy(&sample, bytes + index * sizeof sample, sizeof sample);
  return sample;
}

}  // namespace

void Spu2Core::pushAutoDma(Spu2StereoFrame frame) {
  if (autoDmaCount >= kAutoDmaRingFrames) {
    // In a full ring the read and write positions coincide, so the read position must move on
    // before the slot is overwritten. The mask wraps 65535 to 0 and relies on the ring size being
    // a power of two.
    autoDmaRead = (autoDmaRead + 1) & (kAutoDmaRingFrames - 1);
    --autoDmaCount;
  }
  autoDmaRing[autoDmaWrite] = frame;
  autoDmaWrite = (autoDmaWrite + 1) & (kAutoDmaRingFrames - 1);
  ++autoDmaCount;
}

bool Spu2Machine::dmaTransfer(uint32_t coreIndex, uint8_t* iopRam, uint32_t iopRamSize, uint32_t address,
                              uint32_t byteCount, bool toSpu) {
  Spu2Core& core = cores[coreIndex];
  // Set before the range check, so even a transfer that starts beyond IOP RAM leaves the core
  // ready.
  core.status |= kDmaReady;
  const uint32_t offset = address & kIopAddressMask;
  if (offset >= iopRamSize) return false;
  const uint32_t count = std::min(iopRamSize - offset, byteCount);
  uint8_t* const iop = iopRam + offset;
  // Core 0 is switched to auto-DMA by bit 0 of its own control register, core 1 by bit 1.
  if (toSpu && (core.autoDmaControl & (1u << coreIndex)) != 0) {
    // Each block holds 256 left samples, then 256 right ones; a partial block is dropped.
    for (uint32_t block = 0; block + kAutoDmaBlockBytes <= count; block += kAutoDmaBlockBytes) {
      const uint8_t* left = iop + block;
      const uint8_t* right = left + kAutoDmaBlockBytes / 2;
      for (uint32_t i = 0; i < kAutoDmaBlockFrames; ++i) core.pushAutoDma({sampleAt(left, i), sampleAt(right, i)});
    }
    // Makes advanceCycles mix rather than take its idle exit, even with no voice keyed on.
    if (core.autoDmaCount != 0) active.store(true, std::memory_order_release);
    autoDmaBytes += count;
    return true;
  }
  uint8_t* const ram = reinterpret_cast<uint8_t*>(soundRam->words.data());
  // The transfer address counts 16-bit words. From 0xFFFF0, 32 bytes remain before the end of
  // sound RAM, so a 100-byte transfer copies 32, wraps and copies 68 from the start, leaving the
  // address at 0x22.
  uint32_t ramOffset = 2 * (core.transferAddress & kSpu2AddressMask);
  for (uint32_t done = 0; done < count;) {
    const uint32_t piece = std::min(count - done, kSoundRamBytes - ramOffset);
    if (toSpu) {
      std::memcpy(ram + ramOffset, iop + done, piece);
    } else {
      std::memcpy(iop + done, ram + ramOffset, piece);
    }
    done += piece;
    ramOffset = (ramOffset + piece) % kSoundRamBytes;
  }
  core.transferAddress = (core.transferAddress + count / 2) & kSpu2AddressMask;
  if (toSpu) dmaBytes += count;
  return false;
}
