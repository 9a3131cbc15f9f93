/*
 * Decodes every IOP bus access and routes it to RAM, scratchpad, SPU2 registers, the interrupt
 * controller, register words or a sparse map. Narrow register stores are widened to a whole word
 * and pass through writeRegisterWord, where side effects such as an SPU2 DMA start happen. RAM
 * stores also update the written shadow and the code-page marks, and touching a marked page drops
 * all marks and raises the generation. A DMA start performs the transfer immediately and leaves a
 * delayed interrupt in dmaCompletion for the emulator core.
 */
#include "iop/iop_memory.h"

#include <algorithm>
#include <cstdio>

#include "iop/iop_host.h"

namespace zuno::iop {
namespace {

// On both channels the word 4 below the control register is the block control and the word 8 below
// is the memory address; startSpu2Dma relies on this layout.
constexpr uint32_t kChannel4Control = 0x1F8010C8;  // SPU2 core 0
constexpr uint32_t kChannel7Control = 0x1F801508;  // SPU2 core 1
constexpr uint32_t kDmaStartBit = 1u << 24;
constexpr uint32_t kChannel4Interrupt = 36;
constexpr uint32_t kChannel7Interrupt = 40;
constexpr uint64_t kCyclesPerSample = 768;
constexpr uint64_t kMinimumCopyDelay = 64;

bool inScratchpad(uint32_t physical, uint32_t width) {
  // Taking the width off the limit keeps the whole access inside: a 4-byte access fits at offset
  // 0x3FC but not at 0x3FD.
  return physical >= kIopScratchpadStart && physical - kIopScratchpadStart <= kIopScratchpadSize - width;
}
// Unsigned subtraction wraps for addresses below the start, so one comparison tests both ends:
// 0x1F8FFFFF gives 0xFFFFFFFF and fails.
bool inSpu2Window(uint32_t physical) { return physical - kIopSpu2Start < kIopSpu2Size; }
bool inHardware(uint32_t physical) { return physical - kIopHardwareStart < kIopHardwareSize; }
bool inSif(uint32_t physical) { return physical - kIopSifStart < kIopSifSize; }

bool isRamBlock(uint32_t address, size_t length) {
  const uint32_t physical = address & kIopPhysicalMask;
  // Comparing the length with the space left avoids an overflowing sum. Offset 0x1FFFF0 takes 0x10
  // bytes but not 0x11, and an empty block may sit exactly at the end of RAM.
  return physical <= kIopRamSize && length <= kIopRamSize - physical;
}

}  // namespace

bool isIopRamRange(uint32_t address, size_t size) {
  // The top three bits select the view: 0x80000000 gives 4 and 0xA0000000 gives 5. Unlike
  // isRamBlock, this refuses other views and an empty range at the end of RAM.
  const uint32_t view = address >> 29;
  if (view != 0 && view != 4 && view != 5) return false;
  const uint32_t physical = address & kIopPhysicalMask;
  return physical < kIopRamSize && size <= kIopRamSize - physical;
}

// arrays is declared before the three raw pointers, so it exists when they are taken from it.
// reset() clears that block in place, which keeps them valid.
IopMemory::IopMemory(IopHost* hostRef)
    : host(hostRef),
      arrays(std::make_unique<Arrays>()),
      ramBytes(arrays->ram),
      shadowBytes(arrays->writtenShadow),
      pageBits(arrays->codePageBits) {
  reset();
}

IopMemory::~IopMemory() = default;

void IopMemory::reset() {
  std::memset(arrays.get(), 0, sizeof(Arrays));
  sparseRegisters.clear();
  sparseFullReported = false;
  heapBlocks.clear();
  // The counter rises instead of restarting, so a holder of an earlier codeGeneration() value can
  // tell that the marks are gone.
  ++generation;
  top = kIopHeapStart;
  iStat = 0;
  iMask = 0;
  iCtrl = 1;
  dmaCompletion = IopDmaCompletion{};
  spu2.reset();
}

// Expects a word-aligned address. The three interrupt registers live in their own fields, so their
// slots in hwRegisters are never consulted here.
uint32_t IopMemory::readContainingWord(uint32_t wordAddress) const {
  switch (wordAddress) {
    case kIopInterruptStatus:
      return iStat;
    case kIopInterruptMask:
      return iMask;
    case kIopInterruptControl:
      return iCtrl;
    default:
      return loadRegisterWord(wordAddress);
  }
}

uint8_t IopMemory::read8(uint32_t address) {
  const uint32_t physical = address & kIopPhysicalMask;
  if (physical < kIopRamSize) return ramBytes[physical];
  if (inScratchpad(physical, 1)) return arrays->scratchpad[physical - kIopScratchpadStart];
  if (inSpu2Window(physical)) return static_cast<uint8_t>(spu2.readRegister(physical & ~1u) >> (physical & 1) * 8);
  // Byte n of a register is bits 8n and up of its word: 0x1F801071 reads the word at 0x1F801070
  // shifted right by 8.
  return static_cast<uint8_t>(readContainingWord(physical & ~3u) >> (physical & 3) * 8);
}

uint16_t IopMemory::read16(uint32_t address) {
  const uint32_t physical = address & kIopPhysicalMask;
  // An SPU2 halfword must be a single register read; going through read8 would read the register
  // twice.
  if (inSpu2Window(physical)) return spu2.readRegister(physical & ~1u);
  return static_cast<uint16_t>(read8(address) | read8(address + 1) << 8);
}

uint32_t IopMemory::read32(uint32_t address) {
  const uint32_t physical = address & kIopPhysicalMask;
  if ((physical & 3) == 0) {
    if (physical < kIopRamSize) {
      uint32_t word;
      // The copy matches the byte-by-byte result below on a little-endian host.
      std::memcpy(&word, ramBytes + physical, 4);
      return word;
    }
    if (inScratchpad(physical, 4)) {
      uint32_t word;
      std::memcpy(&word, arrays->scratchpad + physical - kIopScratchpadStart, 4);
      return word;
    }
    if (inSpu2Window(physical)) {
      return spu2.readRegister(physical) | static_cast<uint32_t>(spu2.readRegister(physical + 2)) << 16;
    }
    // This range runs up to the SPU2 window, well past the 0x3000 bytes that hwRegisters covers;
    // the remainder is answered from the sparse store.
    if ((physical >= kIopHardwareStart && physical < kIopSpu2Start) || inSif(physical)) {
      return readContainingWord(physical);
    }
  }
  // Handles unaligned and sparse addresses. Each byte is decoded separately, so a word crossing a
  // region boundary takes each byte from its own region.
  return read8(address) | read8(address + 1) << 8 | read8(address + 2) << 16 |
         static_cast<uint32_t>(read8(address + 3)) << 24;
}

void IopMemory::write8(uint32_t address, uint8_t value) {
  const uint32_t physical = address & kIopPhysicalMask;
  if (physical < kIopRamSize) {
    storeRam(physical, value);
  } else if (inScratchpad(physical, 1)) {
    arrays->scratchpad[physical - kIopScratchpadStart] = value;
  } else if (inSpu2Window(physical)) {
    const uint32_t shift = (physical & 1) * 8;
    const uint16_t old = spu2.readRegister(physical & ~1u);
    spu2.writeRegister(physical & ~1u, static_cast<uint16_t>((old & ~(0xFFu << shift)) | uint32_t{value} << shift));
  } else {
    const uint32_t wordAddress = physical & ~3u;
    const uint32_t shift = (physical & 3) * 8;
    // The untouched bytes are merged from the current word. For the status register this leaves
    // their bits alone: with iStat 0x105, storing 0xFE at its lowest byte writes 0x1FE and leaves
    // 0x104.
    const uint32_t old = readContainingWord(wordAddress);
    writeRegisterWord(wordAddress, (old & ~(0xFFu << shift)) | uint32_t{value} << shift);
  }
}

void IopMemory::write16(uint32_t address, uint16_t value) {
  const uint32_t physical = address & kIopPhysicalMask;
  if (inSpu2Window(physical)) {
    spu2.writeRegister(physical & ~1u, value);
    return;
  }
  // The low byte goes first. When the upper half of a DMA control word is stored this way, bits 16
  // to 23 are in place before the top byte brings the start bit.
  write8(address, static_cast<uint8_t>(value));
  write8(address + 1, static_cast<uint8_t>(value >> 8));
}

void IopMemory::write32(uint32_t address, uint32_t value) {
  const uint32_t physical = address & kIopPhysicalMask;
  const bool aligned = (physical & 3) == 0;
  // Alignment matters beyond speed: storeRam checks only the page of the first byte, and an
  // aligned word cannot cross a 256-byte page. Unaligned words are split so that write8 checks
  // each byte's page.
  if (aligned && physical < kIopRamSize) {
    storeRam(physical, value);
  } else if (aligned && inScratchpad(physical, 4)) {
    std::memcpy(arrays->scratchpad + physical - kIopScratchpadStart, &value, 4);
  } else if (inSpu2Window(physical)) {
    spu2.writeRegister(physical & ~1u, static_cast<uint16_t>(value));
    spu2.writeRegister((physical + 2) & ~1u, static_cast<uint16_t>(value >> 16));
  } else if (!aligned) {
    for (uint32_t i = 0; i < 4; ++i) write8(address + i, static_cast<uint8_t>(value >> i * 8));
  } else {
    writeRegisterWord(physical, value);
  }
}

void IopMemory::writeRegisterWord(uint32_t address, uint32_t value) {
  switch (address) {
    case kIopInterruptStatus:
      iStat &= value;
      return;
    case kIopInterruptMask:
      iMask = value;
      return;
    case kIopInterruptControl:
      iCtrl = value & 1;
      return;
    default:
      storeRegisterWord(address, value);
      if ((address == kChannel4Control || address == kChannel7Control) && (value & kDmaStartBit) != 0) {
        startSpu2Dma(address, value);
      }
  }
}

void IopMemory::storeRegisterWord(uint32_t address, uint32_t value) {
  // Interrupt controller addresses stored here land in hwRegisters and leave iStat, iMask and
  // iCtrl alone. Unaligned addresses go to the sparse map under their exact value.
  if ((address & 3) == 0 && inHardware(address)) {
    arrays->hwRegisters[(address - kIopHardwareStart) / 4] = value;
  } else if ((address & 3) == 0 && inSif(address)) {
    arrays->sifRegisters[(address - kIopSifStart) / 4] = value;
  } else if (const auto found = sparseRegisters.find(address); found != sparseRegisters.end()) {
    // An address already present is updated even when the map is full.
    found->second = value;
  } else if (sparseRegisters.size() < kIopSparseRegisterLimit) {
    sparseRegisters.emplace(address, value);
  } else if (!sparseFullReported) {
    // Set even without a host; reset() and a successful loadState() clear it, so the warning can
    // appear again.
    sparseFullReported = true;
    if (host != nullptr) {
      char line[112];
      std::snprintf(line, sizeof line, "[IOP] unmapped register store full; dropping writes such as 0x%08x", address);
      host->log(2, line);
    }
  }
}

uint32_t IopMemory::loadRegisterWord(uint32_t address) const {
  if ((address & 3) == 0 && inHardware(address)) return arrays->hwRegisters[(address - kIopHardwareStart) / 4];
  if ((address & 3) == 0 && inSif(address)) return arrays->sifRegisters[(address - kIopSifStart) / 4];
  // find() adds nothing, so reading unknown addresses yields 0 without using up the sparse limit.
  const auto found = sparseRegisters.find(address);
  return found == sparseRegisters.end() ? 0 : found->second;
}

// The transfer counts as finished at once; its interrupt waits one sample
// period per stereo word fed to the auto-DMA ring, or two cycles per word
// copied.
void IopMemory::startSpu2Dma(uint32_t channelControl, uint32_t value) {
  // The stored word loses its start bit, so the guest reads the channel as idle and a later byte
  // store merging the old word does not start it again.
  storeRegisterWord(channelControl, value & ~kDmaStartBit);
  const uint32_t blockControl = loadRegisterWord(channelControl - 4);
  // A zero half counts as 1. Block control 0x00080010 means 8 blocks of 16 words: 128 words or 512
  // bytes, due after 98304 cycles into the ring or 256 as a copy.
  const uint64_t blockSize = std::max<uint32_t>(blockControl & 0xFFFF, 1);
  const uint64_t blockCount = std::max<uint32_t>(blockControl >> 16, 1);
  const uint64_t words = blockSize * blockCount;
  // The byte count is capped at the size of RAM. The ring delay follows the capped count, the copy
  // delay the full word count.
  const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(words * 4, kIopRamSize));
  const uint32_t address = loadRegisterWord(channelControl - 8);
  const bool core1 = channelControl == kChannel7Control;
  const bool intoRing = spu2.dmaTransfer(core1 ? 1 : 0, ramBytes, kIopRamSize, address, bytes, (value & 1) != 0);
  dmaCompletion.interrupt = core1 ? kChannel7Interrupt : kChannel4Interrupt;
  dmaCompletion.delay = intoRing ? std::max<uint64_t>(bytes / 4 * kCyclesPerSample, kCyclesPerSample)
                                 : std::max<uint64_t>(words * 2, kMinimumCopyDelay);
  dmaCompletion.pending = true;
}

bool IopMemory::readBlock(uint32_t address, void* destination, size_t length) const {
  if (!isRamBlock(address, length) || (destination == nullptr && length > 0)) return false;
  // A null buffer is accepted with length 0, and memcpy must not be given one.
  if (length > 0) std::memcpy(destination, ramBytes + (address & kIopPhysicalMask), length);
  return true;
}

bool IopMemory::writeBlock(uint32_t address, const void* source, size_t length) {
  if (!isRamBlock(address, length) || (source == nullptr && length > 0)) return false;
  if (length == 0) return true;
  const uint32_t physical = address & kIopPhysicalMask;
  std::memcpy(ramBytes + physical, source, length);
  std::memset(shadowBytes + physical, 1, length);
  // Checks every page of the block, where storeRam checks just one.
  invalidateRange(physical, length);
  return true;
}

bool IopMemory::zeroBlock(uint32_t address, size_t length) {
  if (!isRamBlock(address, length)) return false;
  if (length == 0) return true;
  const uint32_t physical = address & kIopPhysicalMask;
  std::memset(ramBytes + physical, 0, length);
  // Zeroed bytes count as written, so isWritten() accepts them.
  std::memset(shadowBytes + physical, 1, length);
  invalidateRange(physical, length);
  return true;
}

std::string IopMemory::readString(uint32_t address, size_t maximumLength) {
  std::string text;
  for (size_t i = 0; i < maximumLength; ++i) {
    // read8 serves any region, so the string need not be in RAM. Without a zero byte the result
    // has maximumLength characters.
    const char byte = static_cast<char>(read8(address + static_cast<uint32_t>(i)));
    if (byte == 0) break;
    text.push_back(byte);
  }
  return text;
}

bool IopMemory::isWritten(uint32_t address, size_t length) const {
  if (!isRamBlock(address, length)) return false;
  const uint8_t* shadow = shadowBytes + (address & kIopPhysicalMask);
  // An empty range inside RAM counts as written.
  return std::all_of(shadow, shadow + length, [](uint8_t byte) { return byte != 0; });
}

void IopMemory::markCodeRange(uint32_t start, uint32_t end) {
  if (start >= kIopRamSize || end <= start) return;
  end = std::min(end, kIopRamSize);
  // end is exclusive, hence end - 1: the range 0x1F0 to 0x210 marks pages 1 and 2. Page 72 is bit
  // 8 of the second 64-bit word.
  for (uint32_t page = start >> kIopCodePageShift; page <= (end - 1) >> kIopCodePageShift; ++page) {
    pageBits[page >> 6] |= uint64_t{1} << (page & 63);
  }
}

void IopMemory::invalidateRange(uint32_t address, size_t length) {
  if (length == 0 || address >= kIopRamSize) return;
  // The 64-bit sum cannot wrap for a start inside RAM. The address must be a RAM offset; an
  // unmasked kseg0 address is ignored by the check above.
  const uint64_t end = std::min<uint64_t>(uint64_t{address} + length, kIopRamSize);
  for (uint32_t page = address >> kIopCodePageShift; page <= (end - 1) >> kIopCodePageShift; ++page) {
    if ((pageBits[page >> 6] >> (page & 63) & 1) != 0) {
      // One marked page is enough to drop every mark, so the search ends here.
      discardCodePages();
      return;
    }
  }
}

void IopMemory::discardCodePages() {
  std::memset(pageBits, 0, kIopCodePageWords * sizeof(uint64_t));
  ++generation;
}

}  // namespace zuno::iop
