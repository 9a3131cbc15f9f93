#pragma once
// The IOP's physical address space: 2 MiB of RAM with its written-shadow and
// code-page marks, the scratchpad, the hardware registers with the interrupt
// controller and the SPU2 DMA channels, the SPU2 register window, the SIF
// registers and a sparse store for every other address; the sysmem heap in
// RAM; and the SPU2 on the bus. Every address is masked to 29 bits first, so
// the kuseg, kseg0 and kseg1 views reach the same byte.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/spu2.h"

namespace zuno::iop {

class IopHost;

inline constexpr uint32_t kIopPhysicalMask = 0x1FFFFFFF;
inline constexpr uint32_t kIopRamSize = 0x200000;
inline constexpr uint32_t kIopScratchpadStart = 0x1F800000;
inline constexpr uint32_t kIopScratchpadSize = 0x400;
inline constexpr uint32_t kIopHardwareStart = 0x1F801000;
inline constexpr uint32_t kIopHardwareSize = 0x3000;
inline constexpr uint32_t kIopSpu2Start = 0x1F900000;
inline constexpr uint32_t kIopSpu2Size = 0x100000;
inline constexpr uint32_t kIopSifStart = 0x1D000000;
inline constexpr uint32_t kIopSifSize = 0x1000;
inline constexpr uint32_t kIopInterruptStatus = 0x1F801070;
inline constexpr uint32_t kIopInterruptMask = 0x1F801074;
inline constexpr uint32_t kIopInterruptControl = 0x1F801078;

inline constexpr uint32_t kIopHeapStart = 0x120000;
inline constexpr uint32_t kIopHeapEnd = 0x1F0000;
inline constexpr uint32_t kIopMaxAllocation = 0xD0000;

// One mark per 256-byte page of RAM.
inline constexpr uint32_t kIopCodePageShift = 8;
inline constexpr size_t kIopCodePageWords = kIopRamSize >> kIopCodePageShift >> 6;
// Unmapped addresses the guest stores to; past this many, new ones are dropped
// so that every saved record stays loadable.
inline constexpr size_t kIopSparseRegisterLimit = 0x10000;

struct IopHeapBlock {
  uint32_t address = 0;
  uint32_t size = 0;
};

// The completion of the last SPU2 DMA start, taken by the emulator core.
struct IopDmaCompletion {
  uint32_t interrupt = 0;
  uint64_t delay = 0;  // IOP cycles
  bool pending = false;
};

class IopMemory {
 public:
  // The host, when given, hears the one warning of a full sparse store.
  explicit IopMemory(IopHost* host = nullptr);
  ~IopMemory();
  IopMemory(const IopMemory&) = delete;
  IopMemory& operator=(const IopMemory&) = delete;

  // Accesses of every width; results zero-extended.
  uint8_t read8(uint32_t address);
  uint16_t read16(uint32_t address);
  uint32_t read32(uint32_t address);
  void write8(uint32_t address, uint8_t value);
  void write16(uint32_t address, uint16_t value);
  void write32(uint32_t address, uint32_t value);
  // A register store with its side effects: the interrupt controller, the
  // SPU2 DMA start.
  void writeRegisterWord(uint32_t address, uint32_t value);
  // Raw register words without side effects.
  void storeRegisterWord(uint32_t address, uint32_t value);
  uint32_t loadRegisterWord(uint32_t address) const;

  // RAM only: false, and nothing done, for a range that leaves RAM or a null
  // buffer with a length.
  bool readBlock(uint32_t address, void* destination, size_t length) const;
  bool writeBlock(uint32_t address, const void* source, size_t length);
  bool zeroBlock(uint32_t address, size_t length);
  // Up to maximumLength bytes, stopping before the first zero byte.
  std::string readString(uint32_t address, size_t maximumLength);
  // True when every byte of the RAM range was stored or allocated.
  bool isWritten(uint32_t address, size_t length) const;

  // The sysmem heap in [0x120000, 0x1F0000): first fit, or the fixed address
  // unaligned; 0 when nothing fits.
  uint32_t allocate(uint32_t size, uint32_t alignment, std::optional<uint32_t> fixedAddress = std::nullopt);
  // False when no block starts at the address.
  bool free(uint32_t address);
  std::optional<IopHeapBlock> findBlock(uint32_t address) const;
  uint32_t largestFreeBlock() const;
  uint32_t totalFreeBytes() const;
  // The end of the highest block, the heap start when empty.
  uint32_t heapTop() const { return top; }

  // RAM offsets [start, end) hold translated code.
  void markCodeRange(uint32_t start, uint32_t end);
  // Discards the marks when the RAM range touches a marked page.
  void invalidateRange(uint32_t address, size_t length);
  void discardCodePages();

  // The RAM store rule that the interpreter and the translator repeat inline:
  // store, mark the bytes written, discard the marks when the page of the
  // first byte holds translated code. offset + sizeof(T) must lie inside RAM.
  template <typename T>
  void storeRam(uint32_t offset, T value) {
    std::memcpy(ramBytes + offset, &value, sizeof(T));
    std::memset(shadowBytes + offset, 1, sizeof(T));
    if (isCodePage(offset)) discardCodePages();
  }
  bool isCodePage(uint32_t offset) const {
    const uint32_t page = offset >> kIopCodePageShift;
    return (pageBits[page >> 6] >> (page & 63) & 1) != 0;
  }
  uint8_t* ram() { return ramBytes; }
  const uint8_t* ram() const { return ramBytes; }
  const uint8_t* writtenShadow() const { return shadowBytes; }
  uint8_t* writtenShadow() { return shadowBytes; }
  const uint64_t* codePageBits() const { return pageBits; }
  uint64_t codeGeneration() const { return generation; }

  // Zeroed memory, empty heap and stores, the interrupt controller enabled,
  // the SPU2 at power-on.
  void reset();
  // The bus record with the SPU2's inside.
  void saveState(std::vector<uint8_t>& out);
  // Reads the record at cursor and moves cursor past it; false leaves both
  // unchanged.
  bool loadState(const uint8_t* data, size_t size, size_t& cursor);

  // The interrupt controller: status (1 keeps a bit, 0 acknowledges it),
  // mask, and control (bit 0).
  uint32_t iStat = 0;
  uint32_t iMask = 0;
  uint32_t iCtrl = 1;
  IopDmaCompletion dmaCompletion;
  Spu2 spu2;

 private:
  struct Arrays {
    alignas(32) uint8_t ram[kIopRamSize];
    uint8_t writtenShadow[kIopRamSize];
    uint8_t scratchpad[kIopScratchpadSize];
    uint64_t codePageBits[kIopCodePageWords];
    uint32_t hwRegisters[kIopHardwareSize / 4];
    uint32_t sifRegisters[kIopSifSize / 4];
  };

  uint32_t readContainingWord(uint32_t wordAddress) const;
  void startSpu2Dma(uint32_t channelControl, uint32_t value);
  void noteHeapChange();

  IopHost* host;
  std::unique_ptr<Arrays> arrays;
  uint8_t* ramBytes;
  uint8_t* shadowBytes;
  uint64_t* pageBits;
  std::map<uint32_t, uint32_t> sparseRegisters;
  bool sparseFullReported = false;
  std::vector<IopHeapBlock> heapBlocks;  // sorted by address, never overlapping
  uint64_t generation = 1;
  uint32_t top = kIopHeapStart;
};

// In one of the three 2 MiB RAM views (from 0, 0x80000000 and 0xA0000000)
// with the whole range inside RAM.
bool isIopRamRange(uint32_t address, size_t size);

}  // namespace zuno::iop
