// The sysmem heap: blocks in [0x120000, 0x1F0000) kept sorted by address.
// Allocated bytes count as written until their block is freed.

#include <algorithm>

#include "iop/iop_memory.h"

namespace zuno::iop {
namespace {

// Keeps one address-sorted list of blocks and works out free space by walking it. An allocation
// rounds its size, takes the lowest gap that fits or checks a requested address, inserts the block
// in order, marks its shadow bytes and recomputes the top; a free reverses those steps. Because
// the list stays sorted and free of overlaps, a placement search can stop early and one cursor is
// enough to measure the gaps.
constexpr uint32_t kMaximumAlignment = 0x1F0000;

uint64_t roundUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// At least 4; any other value becomes the next power of two.
uint64_t heapAlignment(uint32_t alignment) {
  uint64_t result = std::max<uint32_t>(alignment, 4);
  if ((result & (result - 1)) == 0) return result;
  // An alignment of 24 becomes 32. Doubling stops at 0x40000000, which is still above
  // kMaximumAlignment, so allocate refuses such a request.
  uint64_t power = 4;
  while (power < result && power < 0x40000000) power <<= 1;
  return power;
}

// Callers pass 64-bit sums, so an address near the top of the 32-bit range cannot wrap round and
// seem to fit.
bool fitsInHeap(uint64_t address, uint64_t size) { return address <= kIopHeapEnd && address + size <= kIopHeapEnd; }

}  // namespace

uint32_t IopMemory::allocate(uint32_t size, uint32_t alignment, std::optional<uint32_t> fixedAddress) {
  if (size > kIopMaxAllocation) return 0;
  // A request for 0 bytes still takes 16, and 17 bytes take 32, so no block in the list is empty.
  const uint64_t length = roundUp(std::max<uint32_t>(size, 1), 16);
  const uint64_t step = heapAlignment(alignment);
  if (step > kMaximumAlignment) return 0;

  uint64_t address = 0;
  if (fixedAddress) {
    // A fixed address is used as given, neither masked nor rounded to the alignment; it fails if
    // it lies outside the heap or touches a block.
    address = *fixedAddress;
    if (address < kIopHeapStart || !fitsInHeap(address, length)) return 0;
    for (const IopHeapBlock& block : heapBlocks) {
      if (block.address >= address + length) break;
      if (uint64_t{block.address} + block.size > address) return 0;
    }
  } else {
    address = roundUp(kIopHeapStart, step);
    for (const IopHeapBlock& block : heapBlocks) {
      if (!fitsInHeap(address, length)) return 0;
      if (address + length <= block.address) break;
      const uint64_t blockEnd = uint64_t{block.address} + block.size;
      // The candidate moves only if it still lies below this block's end. After a block ending at
      // 0x120020, a step of 0x100 gives 0x120100.
      if (address < blockEnd) address = roundUp(blockEnd, step);
    }
    if (!fitsInHeap(address, length)) return 0;
  }

  const IopHeapBlock block{static_cast<uint32_t>(address), static_cast<uint32_t>(length)};
  const auto place = std::lower_bound(heapBlocks.begin(), heapBlocks.end(), block.address,
                                      [](const IopHeapBlock& existing, uint32_t at) { return existing.address < at; });
  heapBlocks.insert(place, block);
  std::memset(shadowBytes + block.address, 1, block.size);
  noteHeapChange();
  return block.address;
}

bool IopMemory::free(uint32_t address) {
  const uint32_t physical = address & kIopPhysicalMask;
  // Only the exact start of a block frees it; an address inside one returns false and changes
  // nothing.
  const auto found = std::find_if(heapBlocks.begin(), heapBlocks.end(),
                                  [physical](const IopHeapBlock& block) { return block.address == physical; });
  if (found == heapBlocks.end()) return false;
  std::memset(shadowBytes + found->address, 0, found->size);
  heapBlocks.erase(found);
  noteHeapChange();
  return true;
}

void IopMemory::noteHeapChange() {
  // Recomputed from scratch because freeing the highest block lowers the top; an empty heap gives
  // kIopHeapStart.
  top = kIopHeapStart;
  for (const IopHeapBlock& block : heapBlocks) top = std::max(top, block.address + block.size);
}

std::optional<IopHeapBlock> IopMemory::findBlock(uint32_t address) const {
  const uint32_t physical = address & kIopPhysicalMask;
  for (const IopHeapBlock& block : heapBlocks) {
    // Comparing the offset with the size avoids computing the block's end; the first test keeps
    // the subtraction from going below zero.
    if (physical >= block.address && physical - block.address < block.size) return block;
  }
  return std::nullopt;
}

uint32_t IopMemory::largestFreeBlock() const {
  uint32_t cursor = kIopHeapStart;
  uint32_t largest = 0;
  for (const IopHeapBlock& block : heapBlocks) {
    if (block.address > cursor) largest = std::max(largest, block.address - cursor);
    cursor = std::max(cursor, block.address + block.size);
  }
  if (cursor < kIopHeapEnd) largest = std::max(largest, kIopHeapEnd - cursor);
  return largest;
}

uint32_t IopMemory::totalFreeBytes() const {
  uint32_t cursor = kIopHeapStart;
  uint32_t total = 0;
  for (const IopHeapBlock& block : heapBlocks) {
    if (block.address > cursor) total += block.address - cursor;
    cursor = std::max(cursor, block.address + block.size);
  }
  if (cursor < kIopHeapEnd) total += kIopHeapEnd - cursor;
  return total;
}

}  // namespace zuno::iop
