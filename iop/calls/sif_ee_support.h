#pragma once
// What the EE side's SIF calls share: guest records read and written a byte
// at a time, the clamped copy and clear of guest bytes, and their events.

#include <cstdint>

#include "iop/calls/sif_rpc_state.h"
#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"

class PS2Runtime;

namespace sif_ee {

// Guest memory as the SIF calls see it: an address has no host memory only
// inside the scratchpad window while no scratchpad exists, and every byte of
// a multi-byte access is translated on its own.
struct GuestRecords {
  uint8_t* rdram = nullptr;

  uint8_t* byte(uint32_t address) const;
  bool has(uint32_t address) const { return byte(address) != nullptr; }
  // Bytes without host memory read as 0 and are not written.
  uint32_t read32(uint32_t address) const;
  void write32(uint32_t address, uint32_t value) const;
  void zero(uint32_t address, uint32_t length) const;
  // Up to 16 bytes, stopping at the first without host memory; the count read.
  uint32_t preview(uint32_t address, uint32_t length, uint8_t* out) const;
};

// Byte copies inside EE memory of at most 1 MiB, with a capped warning when a
// size is cut; they stop at the first byte without host memory.
void copySifRpcBytes(uint8_t* rdram, uint32_t destination, uint32_t source, uint32_t size);
void zeroSifRpcBytes(uint8_t* rdram, uint32_t destination, uint32_t size);

// Fills tid, pc and ra, and hands the event to the ring.
void recordEvent(SifRpcEvent event, const R5900Context* ctx, PS2Runtime* runtime);
// A call whose guest record has no host memory: the event says so and v0 = -1.
void refuseRecordlessCall(SifRpcEvent event, R5900Context* ctx, PS2Runtime* runtime);

// The next SIF DMA id, under its own lock; a 0 put back becomes 1.
uint32_t sifDmaIdCounter();
void setSifDmaIdCounter(uint32_t next);

// Argument index (0 = a0) of a guest call, sign-extended, the upper half clear.
inline void setGuestArgument(R5900Context& context, uint32_t index, uint32_t value) {
  context.r[ps2_stubs::kRegA0 + index].s64[0] = static_cast<int32_t>(value);
  context.r[ps2_stubs::kRegA0 + index].u64[1] = 0;
}

}  // namespace sif_ee
