/*
 * Hands out guest address ranges, for the heap by first fit and for stacks by moving a top
 * downwards. The heap is a host-side list of free and used blocks in address order, so guest RAM
 * holds no bookkeeping. heapMutex guards the list and the heap bounds: functions ending in Locked,
 * and allocateGuestHeapBlock, expect the caller to hold it. The first malloc or free builds the
 * heap if no reset or configure did so before.
 */
#include <algorithm>
#include <cstring>
#include <mutex>

#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kMainRamMask = 0x1FFFFFF;
constexpr uint64_t kMainRamSize = 0x2000000;
constexpr uint32_t kMinimumAlignment = 16;
constexpr uint32_t kLargestRoundableSize = 0xFFFFFFF0;

uint32_t roundUp16(uint32_t value) { return (value + 15) & ~15u; }

// Keeps guest base addresses inside the heap's reach: main-RAM offset,
// 16-aligned, at most the heap limit.
uint32_t normaliseBase(uint32_t address) {
  // Addresses at or above kGuestStackTop are reduced to a main-RAM offset, so there 0x80100004
  // becomes 0x100004 and then rounds up to 0x100010. The sum is 64-bit so that rounding cannot
  // wrap before the clamp.
  uint64_t base = address >= kGuestStackTop ? (address & kMainRamMask) : address;
  base = (base + 15) & ~uint64_t{15};
  return base > kGuestHeapLimit ? kGuestHeapLimit : static_cast<uint32_t>(base);
}

uint32_t normaliseAlignment(uint32_t alignment) {
  const bool powerOfTwo = alignment != 0 && (alignment & (alignment - 1)) == 0;
  // The mask arithmetic of the callers needs a power of two. Zero, 8 and 24 all become 16, while
  // 64 stays 64.
  return powerOfTwo && alignment >= kMinimumAlignment ? alignment : kMinimumAlignment;
}

uint32_t configuredOrDefaultBase(uint32_t configured) {
  const uint32_t base = normaliseBase(configured);
  return base != 0 ? base : kGuestHeapDefaultBase;
}

}  // namespace

void PS2Runtime::resetGuestHeap(uint32_t base, uint32_t end) {
  std::lock_guard<std::mutex> lock(heapMutex);
  resetGuestHeapLocked(base, end);
}

void PS2Runtime::resetGuestHeapLocked(uint32_t base, uint32_t end) {
  base = normaliseBase(base);
  if (base == 0) {
    base = configuredOrDefaultBase(heapConfiguredBase);
  }
  if (end == 0 || end > kGuestHeapLimit) {
    end = kGuestHeapLimit;
  }
  // A crossed range falls back to the configured base and the full limit. If that is empty too,
  // the list stays empty and later allocations return 0.
  if (base >= end) {
    base = normaliseBase(heapConfiguredBase);
    end = kGuestHeapLimit;
  }
  heapBlocks.clear();
  if (base < end) {
    heapBlocks.push_back({base, end - base, 1});
  }
  heapBase = base;
  heapHighWater = base;
  heapEnd = end;
  heapInitialized = 1;
}

void PS2Runtime::configureGuestHeap(uint32_t base, uint32_t end) {
  std::lock_guard<std::mutex> lock(heapMutex);
  const uint32_t normalised = normaliseBase(base);
  // A base that normalises to zero keeps the earlier configured base, or takes the default if
  // there was none.
  if (normalised != 0) {
    heapConfiguredBase = normalised;
  } else if (heapConfiguredBase == 0) {
    heapConfiguredBase = kGuestHeapDefaultBase;
  }
  resetGuestHeapLocked(heapConfiguredBase, end);
}

void PS2Runtime::buildGuestHeapIfNeededLocked() {
  if (heapInitialized == 0) {
    resetGuestHeapLocked(heapConfiguredBase != 0 ? heapConfiguredBase : kGuestHeapDefaultBase, kGuestHeapLimit);
  }
}

uint32_t PS2Runtime::guestHeapBase() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return heapInitialized != 0 ? heapBase : heapConfiguredBase;
}

uint32_t PS2Runtime::guestHeapEnd() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return heapInitialized != 0 ? heapEnd : heapConfiguredBase;
}

uint32_t PS2Runtime::allocateGuestHeapBlock(uint32_t size, uint32_t alignment) {
  if (size == 0 || size > kLargestRoundableSize) {
    return 0;
  }
  size = roundUp16(size);
  alignment = normaliseAlignment(alignment);
  for (size_t i = 0; i < heapBlocks.size(); ++i) {
    const GuestHeapBlock block = heapBlocks[i];
    if (block.free == 0) {
      continue;
    }
    // A block at 0x100010 with alignment 0x40 starts at 0x100040, and the 0x30 bytes in front stay
    // behind as a free piece.
    const uint64_t alignedStart = (uint64_t{block.address} + alignment - 1) & ~uint64_t{alignment - 1};
    const uint64_t blockEnd = uint64_t{block.address} + block.size;
    if (alignedStart > 0xFFFFFFFF || alignedStart + size > blockEnd) {
      continue;
    }
    const uint32_t start = static_cast<uint32_t>(alignedStart);
    std::vector<GuestHeapBlock> pieces;
    if (start != block.address) {
      pieces.push_back({block.address, start - block.address, 1});
    }
    pieces.push_back({start, size, 0});
    if (alignedStart + size < blockEnd) {
      pieces.push_back({start + size, static_cast<uint32_t>(blockEnd - alignedStart - size), 1});
    }
    // The pieces go back at the same index, which keeps the address order that merging in
    // guestFree depends on.
    heapBlocks.erase(heapBlocks.begin() + static_cast<std::ptrdiff_t>(i));
    heapBlocks.insert(heapBlocks.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin(), pieces.end());
    heapHighWater = std::max(heapHighWater, start + size);
    return start;
  }
  return 0;
}

uint32_t PS2Runtime::guestMalloc(uint32_t size, uint32_t alignment) {
  std::lock_guard<std::mutex> lock(heapMutex);
  buildGuestHeapIfNeededLocked();
  return allocateGuestHeapBlock(size, alignment);
}

uint32_t PS2Runtime::guestCalloc(uint32_t count, uint32_t size, uint32_t alignment) {
  // The 64-bit product exposes overflow: 0x10000 items of 0x10000 bytes make 0x100000000 and are
  // refused instead of wrapping to 0.
  const uint64_t total = uint64_t{count} * size;
  if (count == 0 || size == 0 || total > 0xFFFFFFFF) {
    return 0;
  }
  const uint32_t address = guestMalloc(static_cast<uint32_t>(total), alignment);
  uint8_t* ram = memory.rdram();
  // heapMutex is already released here, but the block is marked used, so other allocations skip
  // it. Only the requested bytes are cleared, not the padding up to 16.
  if (address != 0 && ram != nullptr && uint64_t{address & kMainRamMask} + total <= kMainRamSize) {
    std::memset(ram + (address & kMainRamMask), 0, static_cast<size_t>(total));
  }
  return address;
}

void PS2Runtime::guestFree(uint32_t address) {
  if (address == 0) {
    return;
  }
  std::lock_guard<std::mutex> lock(heapMutex);
  buildGuestHeapIfNeededLocked();
  // Masking lets an address with segment bits find its block. An unknown address or a second free
  // matches no used block and is ignored.
  const uint32_t offset = address & kMainRamMask;
  bool freed = false;
  for (GuestHeapBlock& block : heapBlocks) {
    if (block.free == 0 && block.address == offset) {
      block.free = 1;
      freed = true;
      break;
    }
  }
  if (!freed) {
    return;
  }
  for (size_t i = 1; i < heapBlocks.size();) {
    GuestHeapBlock& previous = heapBlocks[i - 1];
    const GuestHeapBlock& current = heapBlocks[i];
    // The index stays put after a merge, so the grown block is tested against its next neighbour
    // and a run of free blocks collapses in one pass.
    if (previous.free != 0 && current.free != 0 && uint64_t{previous.address} + previous.size == current.address) {
      previous.size += current.size;
      heapBlocks.erase(heapBlocks.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

uint32_t PS2Runtime::allocGuestStack(uint32_t size, uint32_t alignment) {
  std::lock_guard<std::mutex> lock(stackMutex);
  if (size == 0) {
    return 0;
  }
  alignment = normaliseAlignment(alignment);
  const uint32_t rounded = size > kLargestRoundableSize ? 0xFFFFFFFF : roundUp16(size);
  const uint32_t top = stackTop > kGuestStackTop ? kGuestStackTop : (stackTop & ~15u);
  if (rounded >= top) {
    return 0;
  }
  // From a top of 0x1F00000, a size of 0x1008 rounds to 0x1010 and gives newTop 0x1EFEFF0. The
  // caller receives 0x1EFFFF0, 16 bytes under the old top, because the stack grows down.
  const uint32_t newTop = (top - rounded) & ~(alignment - 1);
  if (newTop < stackFloor || newTop >= top) {
    return 0;
  }
  stackTop = newTop;
  return top - 16;
}
