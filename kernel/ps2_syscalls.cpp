/*
 * Answers a few kernel calls by number and reports those that nobody serves. The dispatcher
 * returns false for an unknown number, which leaves the caller free to try elsewhere or to have it
 * reported; the report also gives the guest a zero result so that it can go on. Hit counts per
 * number are shared by all callers and guarded by a mutex.
 */
#include "kernel/ps2_syscalls.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "kernel/r5900_context.h"

namespace ps2_syscalls {

namespace {

constexpr int kGprV0 = 2;
constexpr int kGprV1 = 3;
constexpr int kGprA0 = 4;
constexpr int kGprRa = 31;
// Limits the repeated line: a number is printed at hits 1, 5000, 10000 and so on.
constexpr uint64_t kHitReportInterval = 5000;

uint32_t low32(const R5900Context* ctx, int reg) { return ctx->r[reg].u32[0]; }

// Clears the upper half too, so no stale bits of v0 survive in a 128-bit read.
void setReturn128(R5900Context* ctx, uint64_t value) {
  ctx->r[kGprV0].u64[0] = value;
  ctx->r[kGprV0].u64[1] = 0;
}

struct UnimplementedHits {
  std::mutex mutex;
  std::map<uint32_t, uint64_t> hits;
};

UnimplementedHits& unimplementedHits() {
  static UnimplementedHits hits;
  return hits;
}

}  // namespace

void returnZero(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn128(ctx, 0); }

void raiseDmacInterrupt(uint8_t*, PS2Runtime*, uint32_t) {
  // AddDmacHandler is what fills the DMAC handler table; until the kernel
  // serves it no handler can be waiting for a channel.
}

bool dispatchSyscall(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  switch (number) {
    case 1:
    case 120:
    case -120:
    case 133:
      returnZero(rdram, ctx, runtime);
      return true;
    // Served without touching the context, so v0 keeps the value it had before the call.
    case 124:
    case -124:
      return true;
    default:
      return false;
  }
}

void reportUnimplementedSyscall(uint8_t*, R5900Context* ctx, PS2Runtime*, int32_t encodedNumber) {
  const uint32_t encoded = static_cast<uint32_t>(encodedNumber);
  // The registers are read before v0 is overwritten at the end, so the report shows what the guest
  // passed.
  const uint32_t v0 = low32(ctx, kGprV0);
  const uint32_t v1 = low32(ctx, kGprV1);
  const uint32_t a0 = low32(ctx, kGprA0);
  const uint32_t a1 = low32(ctx, kGprA0 + 1);
  const uint32_t a2 = low32(ctx, kGprA0 + 2);
  const uint32_t a3 = low32(ctx, kGprA0 + 3);
  // Hits are counted under this number: encoded 0 with v1 = 0x20 counts as 0x20.
  const uint32_t chosen = encoded != 0 ? encoded : v1;
  std::fprintf(stderr, "[Syscall TODO] encoded=0x%x v1=0x%x v0=0x%x a0=0x%x a1=0x%x a2=0x%x a3=0x%x pc=0x%x\n", encoded,
               v1, v0, a0, a1, a2, a3, ctx->pc);
  std::fprintf(stderr,
               "Warning: Unimplemented PS2 syscall called. PC=0x%x, RA=0x%x, Encoded=0x%x, v0=0x%x, v1=0x%x, "
               "Chosen=0x%x\n",
               ctx->pc, low32(ctx, kGprRa), encoded, v0, v1, chosen);
  std::fprintf(stderr, "  Args: $a0=0x%x, $a1=0x%x, $a2=0x%x, $a3=0x%x\n", a0, a1, a2, a3);
  {
    UnimplementedHits& report = unimplementedHits();
    std::lock_guard<std::mutex> lock(report.mutex);
    const uint64_t hits = ++report.hits[chosen];
    if (hits == 1 || hits % kHitReportInterval == 0) {
      std::fprintf(stderr, "  -> Unknown syscallId=0x%x hits=%llu\n", chosen, static_cast<unsigned long long>(hits));
    }
  }
  setReturn128(ctx, 0);
}

}  // namespace ps2_syscalls
