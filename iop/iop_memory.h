#pragma once
// IOP main RAM (2 MiB, also seen through its 0x80000000 and 0xA0000000
// views), the sysmem heap inside it, and the SPU2 on the IOP's bus.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "audio/spu2.h"

namespace zuno::iop {

inline constexpr uint32_t kIopRamSize = 0x200000;
inline constexpr uint32_t kIopHeapStart = 0x120000;
inline constexpr uint32_t kIopHeapEnd = 0x1F0000;
inline constexpr uint32_t kIopMaxAllocation = 0xD0000;

class IopMemory {
 public:
  IopMemory();

  // Inside one of the three views, offset + size at most 2 MiB.
  static bool isRamRange(uint32_t address, size_t size);
  bool read(uint32_t address, void* destination, size_t size) const;
  bool write(uint32_t address, const void* source, size_t size);
  bool zero(uint32_t address, size_t size);

  // First fit in the heap: size 0 counts as 16, sizes round up to 16 and may
  // not exceed 0xD0000; the alignment becomes a power of two of at least 4.
  // 0 when nothing fits.
  uint32_t allocate(uint32_t size, uint32_t alignment);
  // False when no block starts at the address.
  bool free(uint32_t address);

  // Empty heap, zeroed RAM, the SPU2 at power-on.
  void reset();

  // The one SPU2, built and reset with this memory.
  Spu2 spu2;

 private:
  std::vector<uint8_t> ram;
  std::map<uint32_t, uint32_t> blocks;  // start -> size of allocated blocks
};

}  // namespace zuno::iop
