/*
 * Carries out the guest's TLB instructions by moving entries between the COP0 registers and the
 * TLB in PS2Memory. A failed read or write raises a guest exception, whereas a failed probe is
 * reported only through the top bit of the index register.
 */
#include <algorithm>

#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kExcCodeTlb = 10;
constexpr uint32_t kIndexProbeFailure = 0x80000000;
constexpr uint32_t kIndexMask = 0x3F;
constexpr uint32_t kPageMaskBits = 0x1FFE000;
constexpr uint32_t kEntryLoValid = 0x2;

struct TlbWrite {
  uint32_t vpn;
  uint32_t pfn;
  uint32_t pageMask;
  bool valid;
};

// For example, EntryLo0 0x1042 gives frame number 0x41 with the valid bit set.
TlbWrite tlbWriteFromCop0(const R5900Context* ctx) {
  return {ctx->cop0EntryHi & ~0xFFFu, (ctx->cop0EntryLo0 >> 6) & 0xFFFFF, ctx->cop0PageMask & kPageMaskBits,
          (ctx->cop0EntryLo0 & kEntryLoValid) != 0};
}

bool writeTlbEntry(PS2Memory& memory, uint32_t index, const TlbWrite& entry) {
  return memory.setTlbEntry(index, entry.vpn, entry.pfn, entry.pageMask, entry.valid);
}

}  // namespace

void PS2Runtime::tlbProbe(uint8_t*, R5900Context* ctx) {
  const int32_t entry = memory.probeTlb(ctx->cop0EntryHi & ~0xFFFu);
  if (entry < 0) {
    ctx->cop0Index |= kIndexProbeFailure;
  } else {
    // The mask clears both the old index and an earlier failure bit: 0x80000005 with entry 3 found
    // becomes 3.
    ctx->cop0Index = (ctx->cop0Index & 0x7FFFFFC0) | (static_cast<uint32_t>(entry) & kIndexMask);
  }
}

void PS2Runtime::tlbRead(uint8_t*, R5900Context* ctx) {
  uint32_t vpn = 0;
  uint32_t pfn = 0;
  uint32_t pageMask = 0;
  bool valid = false;
  if (!memory.getTlbEntry(ctx->cop0Index & kIndexMask, vpn, pfn, pageMask, valid)) {
    raiseGuestException(ctx, kExcCodeTlb, false);
    return;
  }
  ctx->cop0EntryHi = (vpn & ~0xFFFu) | (ctx->cop0EntryHi & 0xFFF);
  // The mask keeps the EntryLo0 bits that the TLB entry doesn't supply, clearing just the frame
  // number and the valid bit.
  ctx->cop0EntryLo0 = (ctx->cop0EntryLo0 & 0xFC00003D) | ((pfn & 0xFFFFF) << 6) | (valid ? kEntryLoValid : 0);
  ctx->cop0PageMask = pageMask & kPageMaskBits;
}

void PS2Runtime::tlbWriteIndexed(uint8_t*, R5900Context* ctx) {
  if (!writeTlbEntry(memory, ctx->cop0Index & kIndexMask, tlbWriteFromCop0(ctx))) {
    raiseGuestException(ctx, kExcCodeTlb, false);
  }
}

void PS2Runtime::tlbWriteRandom(uint8_t*, R5900Context* ctx) {
  const uint32_t count = static_cast<uint32_t>(memory.tlb.size());
  if (count == 0) {
    raiseGuestException(ctx, kExcCodeTlb, false);
    return;
  }
  // Wired is capped at the last entry so that the choice below stays inside the TLB. With 48
  // entries and Wired 8, Random 3 is raised to entry 8 and Random restarts at 47; Random 20 writes
  // entry 20 and leaves 19.
  const uint32_t wired = std::min(ctx->cop0Wired, count - 1);
  const uint32_t entry = std::max(ctx->cop0Random % count, wired);
  if (!writeTlbEntry(memory, entry, tlbWriteFromCop0(ctx))) {
    raiseGuestException(ctx, kExcCodeTlb, false);
    return;
  }
  ctx->cop0Index = (ctx->cop0Index & ~kIndexMask) | entry;
  ctx->cop0Random = entry > wired ? entry - 1 : count - 1;
}
