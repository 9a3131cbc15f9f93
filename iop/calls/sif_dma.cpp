// SIF DMA on the EE side: the kernel's transfers from EE memory into IOP RAM,
// and sceSifGetOtherData's copy the other way. Each copy is done at once and
// reported to the IOP before and after.

#include <cstdio>
#include <mutex>
#include <vector>

#include "common/capped_lines.h"
#include "iop/calls/sif_ee_support.h"
#include "iop/calls/sif_stubs.h"
#include "iop/iop_system.h"
#include "runtime/ps2_runtime.h"

namespace {

using ps2_stubs::argU32;
using ps2_stubs::setResultS32;

// At 16 bytes each, a full array of descriptors spans 512 bytes.
constexpr uint32_t kDescriptorLimit = 32;
constexpr uint32_t kDescriptorBytes = 16;
constexpr uint32_t kTransferLimit = 0x2000000;
constexpr uint32_t kSifDmaChannel = 5;
constexpr uint32_t kOversizeLineLimit = 32;

struct DmaIdCounter {
  std::mutex mutex;
  // Starts at 1 because 0 is what SifSetDma answers on failure.
  uint32_t next = 1;
};

DmaIdCounter& dmaIdCounter() {
  static DmaIdCounter counter;
  return counter;
}

// Never 0: a counter that wrapped skips it.
uint32_t takeDmaId() {
  DmaIdCounter& counter = dmaIdCounter();
  std::lock_guard<std::mutex> guard(counter.mutex);
  // At 0xFFFFFFFF that id is handed out and the counter wraps to 0; the next call then returns 1
  // and leaves 2.
  uint32_t id = counter.next;
  if (id == 0) id = 1;
  counter.next = id + 1;
  return id;
}

}  // namespace

namespace sif_ee {

// Looks at the next id without using it up, for the save state.
uint32_t sifDmaIdCounter() {
  DmaIdCounter& counter = dmaIdCounter();
  std::lock_guard<std::mutex> guard(counter.mutex);
  return counter.next;
}

void setSifDmaIdCounter(uint32_t next) {
  DmaIdCounter& counter = dmaIdCounter();
  std::lock_guard<std::mutex> guard(counter.mutex);
  counter.next = next == 0 ? 1 : next;
}

}  // namespace sif_ee

namespace {

struct Descriptor {
  uint32_t source = 0;
  uint32_t destination = 0;
  // Signed, so a size with the top bit set counts as negative and the descriptor is skipped.
  int32_t size = 0;
};

bool readDescriptor(const sif_ee::GuestRecords& guest, uint32_t address, Descriptor& descriptor) {
  // All 16 bytes must be readable, although only the first three words are used.
  for (uint32_t i = 0; i < kDescriptorBytes; ++i) {
    if (!guest.has(address + i)) return false;
  }
  descriptor = {guest.read32(address), guest.read32(address + 4), static_cast<int32_t>(guest.read32(address + 8))};
  return true;
}

// The caller sizes the vector, and that size is the length read. Going byte by byte avoids
// assuming that the guest range is contiguous in host memory. On false the vector is partly
// filled.
bool readEeBytes(const sif_ee::GuestRecords& guest, uint32_t address, std::vector<uint8_t>& bytes) {
  for (uint32_t i = 0; i < bytes.size(); ++i) {
    const uint8_t* host = guest.byte(address + i);
    if (host == nullptr) return false;
    bytes[i] = *host;
  }
  return true;
}

void notify(uint8_t* rdram, PS2Runtime& runtime, zuno::iop::SifDmaEvent event) {
  runtime.notifyIopSifTransfer(rdram, event);
}

// Checks every descriptor before anything moves; the ones with a size.
bool acceptDescriptors(const sif_ee::GuestRecords& guest, PS2Runtime& runtime, uint32_t array, uint32_t count,
                       std::vector<Descriptor>& accepted) {
  for (uint32_t i = 0; i < count; ++i) {
    Descriptor descriptor;
    if (!readDescriptor(guest, array + i * kDescriptorBytes, descriptor)) return false;
    // Skipped before the range checks, so bad addresses in a descriptor without a size do not fail
    // the batch.
    if (descriptor.size <= 0) continue;
    const auto size = static_cast<uint32_t>(descriptor.size);
    if (size > kTransferLimit || !isGuestRangeValid(guest.rdram, descriptor.source, size) ||
        !runtime.isIopRangeValid(descriptor.destination, size)) {
      return false;
    }
    accepted.push_back(descriptor);
  }
  return true;
}

// Descriptors written before a failing one stay written.
bool transferToIop(const sif_ee::GuestRecords& guest, PS2Runtime& runtime, const std::vector<Descriptor>& accepted) {
  for (const Descriptor& descriptor : accepted) {
    const auto size = static_cast<uint32_t>(descriptor.size);
    // The first value is the direction, 0 towards the IOP and 1 from it; the second is 0 before
    // the copy and 1 after it.
    notify(guest.rdram, runtime, {0, 0, descriptor.source, descriptor.destination, size});
    std::vector<uint8_t> bytes(size);
    if (!readEeBytes(guest, descriptor.source, bytes) ||
        !runtime.writeIopMemory(descriptor.destination, bytes.data(), bytes.size())) {
      return false;
    }
    notify(guest.rdram, runtime, {0, 1, descriptor.source, descriptor.destination, size});
  }
  return true;
}

bool takeOversizeLine() {
  static CappedLines lines(kOversizeLineLimit);
  return lines.take();
}

}  // namespace

// Judges the address range alone; the memory pointer is not used.
bool isGuestRangeValid(uint8_t*, uint32_t address, uint32_t size) {
  // An empty range is valid at any address, and size - 1 below would wrap for it.
  if (size == 0) return true;
  // Computed in 64 bits so that a range past the top is seen: 0xFFFFFFF0 with size 0x20 ends at
  // 0x10000000F and is refused instead of wrapping to 0xF.
  const uint64_t last = uint64_t{address} + size - 1;
  if (last > 0xFFFFFFFFu) return false;
  // The whole range must lie in one window. From 0x3FFFFFF0, size 0x10 fits the first one and size
  // 0x11 does not.
  const auto inside = [&](uint64_t start, uint64_t end) { return address >= start && last < end; };
  if (inside(0x00000000, 0x40000000) || inside(0x80000000, 0xC0000000)) return true;
  // The scratchpad counts only once its memory has been published.
  return publishedScratchpad() != nullptr &&
         inside(guest_map::kScratchpadBase, uint64_t{guest_map::kScratchpadBase} + guest_map::kScratchpadSize);
}

namespace ps2_syscalls {

// SifSetDma finishes its copies before it returns, so no id is ever still in progress.
void SifDmaStat(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResultS32(ctx, -1); }

void SifSetDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const sif_ee::GuestRecords guest{rdram};
  const uint32_t array = argU32(ctx, 0);
  const uint32_t count = argU32(ctx, 1);
  std::vector<Descriptor> accepted;
  // The order matters: the runtime is tested before it is dereferenced, and the count before the
  // loop over the array. A batch whose sizes are all 0 passes, and still raises the interrupt and
  // gets an id.
  if (runtime == nullptr || array == 0 || count == 0 || count > kDescriptorLimit ||
      !acceptDescriptors(guest, *runtime, array, count, accepted) || !transferToIop(guest, *runtime, accepted)) {
    setResultS32(ctx, 0);
    return;
  }
  // Raised once for the whole batch, after the last byte is in IOP memory.
  runtime->raiseDmacInterrupt(kSifDmaChannel);
  ps2_stubs::setResultU32(ctx, takeDmaId());
}

}  // namespace ps2_syscalls

namespace ps2_stubs {

void sceSifGetOtherData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const sif_ee::GuestRecords guest{rdram};
  const uint32_t record = argU32(ctx, 0);
  const uint32_t source = argU32(ctx, 1);
  const uint32_t destination = argU32(ctx, 2);
  const int32_t signedSize = argS32(ctx, 3);
  // Nothing to copy counts as success, and the IOP is not notified.
  if (signedSize <= 0) {
    setResultS32(ctx, 0);
    return;
  }
  const auto size = static_cast<uint32_t>(signedSize);
  if (size > kTransferLimit) {
    if (takeOversizeLine()) std::fprintf(stderr, "sceSifGetOtherData rejected oversized transfer size=0x%x\n", size);
    setResultS32(ctx, -1);
    return;
  }
  if (runtime == nullptr) {
    setResultS32(ctx, -1);
    return;
  }
  // Sent ahead of the range checks, so the IOP is told even of a transfer that is then refused.
  notify(rdram, *runtime, {1, 0, source, destination, size});
  std::vector<uint8_t> bytes;
  if (!runtime->isIopRangeValid(source, size) || !isGuestRangeValid(rdram, destination, size)) {
    setResultS32(ctx, -1);
    return;
  }
  // Sized only after both ranges have passed. The guest's memory is not touched until the whole
  // read has succeeded.
  bytes.resize(size);
  if (!runtime->readIopMemory(source, bytes.data(), size)) {
    setResultS32(ctx, -1);
    return;
  }
  for (uint32_t i = 0; i < size; ++i) {
    if (uint8_t* host = guest.byte(destination + i)) *host = bytes[i];
  }
  // The record is optional: without memory behind it the copy still succeeds and only these three
  // words are left out.
  if (guest.has(record)) {
    guest.write32(record + 16, source);
    guest.write32(record + 20, destination);
    guest.write32(record + 24, size);
  }
  notify(rdram, *runtime, {1, 1, source, destination, size});
  setResultS32(ctx, 0);
}

}  // namespace ps2_stubs
