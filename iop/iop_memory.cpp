#include "iop/iop_memory.h"

#include <algorithm>
#include <cstring>

namespace zuno::iop {
namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFF;

uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

uint32_t powerOfTwoAtLeast(uint32_t value) {
  uint32_t result = 4;
  while (result < value && result < 0x80000000u) result <<= 1;
  return result;
}

}  // namespace

IopMemory::IopMemory() : ram(kIopRamSize, 0) {}

bool IopMemory::isRamRange(uint32_t address, size_t size) {
  const uint32_t view = address >> 29;
  if (view != 0 && view != 4 && view != 5) return false;
  const uint64_t offset = address & kPhysicalMask;
  return offset < kIopRamSize && offset + size <= kIopRamSize;
}

bool IopMemory::read(uint32_t address, void* destination, size_t size) const {
  if (!isRamRange(address, size) || (destination == nullptr && size > 0)) return false;
  if (size > 0) std::memcpy(destination, ram.data() + (address & kPhysicalMask), size);
  return true;
}

bool IopMemory::write(uint32_t address, const void* source, size_t size) {
  if (!isRamRange(address, size) || (source == nullptr && size > 0)) return false;
  if (size > 0) std::memcpy(ram.data() + (address & kPhysicalMask), source, size);
  return true;
}

bool IopMemory::zero(uint32_t address, size_t size) {
  if (!isRamRange(address, size)) return false;
  std::fill_n(ram.begin() + (address & kPhysicalMask), size, 0);
  return true;
}

uint32_t IopMemory::allocate(uint32_t size, uint32_t alignment) {
  const uint64_t rounded = roundUp(size == 0 ? 16 : size, 16);
  if (rounded > kIopMaxAllocation) return 0;
  const uint32_t step = powerOfTwoAtLeast(alignment);
  uint64_t candidate = roundUp(kIopHeapStart, step);
  for (const auto& [start, length] : blocks) {
    if (candidate + rounded <= start) break;
    candidate = std::max<uint64_t>(candidate, roundUp(uint64_t{start} + length, step));
  }
  if (candidate + rounded > kIopHeapEnd) return 0;
  blocks.emplace(static_cast<uint32_t>(candidate), static_cast<uint32_t>(rounded));
  return static_cast<uint32_t>(candidate);
}

bool IopMemory::free(uint32_t address) { return blocks.erase(address & kPhysicalMask) != 0; }

void IopMemory::reset() {
  std::fill(ram.begin(), ram.end(), 0);
  blocks.clear();
  spu2.reset();
}

}  // namespace zuno::iop
