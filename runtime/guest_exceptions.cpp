/*
 * Turns failed guest loads and stores, breaks and traps into MIPS exception state inside the
 * R5900Context instead of host exceptions. Those paths end in raiseGuestException, which records
 * cause and return address, sets the exception level and moves pc to a vector. The load and store
 * entry points go through the shared memory object and raise only when it reports failure. They
 * return nothing that tells a failure from a result, so a caller has to look at ctx->pc
 * afterwards.
 */
#include <stdexcept>

#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kExcCodeAddressLoad = 4;
constexpr uint32_t kExcCodeAddressStore = 5;
constexpr uint32_t kExcCodeBreak = 9;
constexpr uint32_t kExcCodeTlbRefill = 2;
constexpr uint32_t kExcCodeTrap = 13;

constexpr uint32_t kStatusExl = 0x2;
constexpr uint32_t kStatusBev = 1u << 22;
constexpr uint32_t kCauseBranchDelay = 1u << 31;
constexpr uint32_t kCauseExcCodeMask = 0x1F << 2;

constexpr uint32_t kVectorTlbRefill = 0x80000000;
constexpr uint32_t kVectorGeneral = 0x80000080;
constexpr uint32_t kVectorBootstrap = 0xBFC00200;

}  // namespace

uint32_t raiseGuestException(R5900Context* ctx, uint32_t code, bool tlbRefill) {
  // Only the exception code and the branch-delay bit are replaced; the other cause bits survive.
  // Code 4 becomes 0x10, since the field starts at bit 2.
  const uint32_t cause = (ctx->cop0Cause & ~kCauseExcCodeMask & ~kCauseBranchDelay) | ((code & 0x1F) << 2);
  // An instruction in a delay slot reports the address of its branch, so the return runs the
  // branch again; resuming at the slot itself would lose the jump. The flag is cleared below,
  // after this test has used it.
  if (ctx->inDelaySlot != 0) {
    ctx->cop0Epc = ctx->branchPc;
    ctx->cop0Cause = cause | kCauseBranchDelay;
  } else {
    ctx->cop0Epc = ctx->pc;
    ctx->cop0Cause = cause;
  }
  ctx->cop0Status |= kStatusExl;
  ctx->inDelaySlot = 0;
  // With the bootstrap bit set, refill and general exceptions share one vector and tlbRefill has
  // no effect.
  if ((ctx->cop0Status & kStatusBev) != 0) {
    ctx->pc = kVectorBootstrap;
  } else {
    ctx->pc = tlbRefill ? kVectorTlbRefill : kVectorGeneral;
  }
  return ctx->pc;
}

// Register 0 reads as zero whatever its storage holds, and an index above 31 also gives 0 rather
// than reading past the array.
uint32_t getGprLow32(const R5900Context* ctx, uint32_t reg) {
  if (reg == 0 || reg > 31) {
    return 0;
  }
  return ctx->r[reg].u32[0];
}

void PS2Runtime::signalException(R5900Context* ctx, uint32_t code) {
  raiseGuestException(ctx, code, code == kExcCodeTlbRefill);
}

void PS2Runtime::handleBreak(uint8_t*, R5900Context* ctx) { raiseGuestException(ctx, kExcCodeBreak, false); }

void PS2Runtime::handleTrap(uint8_t*, R5900Context* ctx) { raiseGuestException(ctx, kExcCodeTrap, false); }

uint32_t PS2Runtime::onEret(R5900Context* ctx) {
  ctx->exceptionReturnWord[0] = 0;
  ctx->exceptionReturnWord[1] = 0;
  return 0;
}

namespace {

// A failed read is an address-error exception and answers 0.
template <typename T, typename Read>
T loadOrRaise(R5900Context* ctx, Read read) {
  T value{};
  if (!read(value)) {
    raiseGuestException(ctx, kExcCodeAddressLoad, false);
    // A fresh zero is returned, so whatever the reader left in value is dropped.
    return T{};
  }
  return value;
}

}  // namespace

uint8_t PS2Runtime::load8(uint8_t*, R5900Context* ctx, uint32_t address) {
  return loadOrRaise<uint8_t>(ctx, [&](uint8_t& value) { return memory.read8(address, value); });
}

uint16_t PS2Runtime::load16(uint8_t*, R5900Context* ctx, uint32_t address) {
  return loadOrRaise<uint16_t>(ctx, [&](uint16_t& value) { return memory.read16(address, value); });
}

uint32_t PS2Runtime::load32(uint8_t*, R5900Context* ctx, uint32_t address) {
  return loadOrRaise<uint32_t>(ctx, [&](uint32_t& value) { return memory.read32(address, value); });
}

uint64_t PS2Runtime::load64(uint8_t*, R5900Context* ctx, uint32_t address) {
  return loadOrRaise<uint64_t>(ctx, [&](uint64_t& value) { return memory.read64(address, value); });
}

GuestQuadword PS2Runtime::load128(uint8_t*, R5900Context* ctx, uint32_t address) {
  return loadOrRaise<GuestQuadword>(ctx, [&](GuestQuadword& value) { return memory.read128(address, value); });
}

void PS2Runtime::store8(uint8_t*, R5900Context* ctx, uint32_t address, uint8_t value) {
  if (!memory.write8(address, value)) {
    raiseGuestException(ctx, kExcCodeAddressStore, false);
  }
}

void PS2Runtime::store16(uint8_t*, R5900Context* ctx, uint32_t address, uint16_t value) {
  if (!memory.write16(address, value)) {
    raiseGuestException(ctx, kExcCodeAddressStore, false);
  }
}

void PS2Runtime::store32(uint8_t* rdram, R5900Context* ctx, uint32_t address, uint32_t value) {
  if (!memory.write32(address, value)) {
    raiseGuestException(ctx, kExcCodeAddressStore, false);
    // Leaving here skips the interrupt check, so no handler is entered on top of the exception
    // just raised.
    return;
  }
  // A register write that completes a DMA transfer enters the guest's DMAC
  // handlers before the store returns.
  if (memory.interruptsPending) {
    dispatchPendingInterrupts(rdram);
  }
}

void PS2Runtime::store64(uint8_t*, R5900Context* ctx, uint32_t address, uint64_t value) {
  if (!memory.write64(address, value)) {
    raiseGuestException(ctx, kExcCodeAddressStore, false);
  }
}

void PS2Runtime::store128(uint8_t*, R5900Context* ctx, uint32_t address, const GuestQuadword& value) {
  if (!memory.write128(address, value)) {
    raiseGuestException(ctx, kExcCodeAddressStore, false);
  }
}

void PS2Runtime::dispatchPendingInterrupts(uint8_t*) {
  // The list is taken out whole before the loop, so a channel queued by a handler lands in a new
  // list and does not disturb this iteration.
  for (uint32_t channel : memory.takePendingInterrupts()) {
    raiseDmacInterrupt(channel);
  }
}
