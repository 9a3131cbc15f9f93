#include <cstdio>
#include <map>
#include <mutex>

#include "kernel/calls/ps2_syscalls.h"
#include "kernel/syscall_registers.h"

namespace ps2_syscalls {

namespace {

using namespace syscall_registers;

constexpr uint64_t kHitReportInterval = 5000;

struct UnservedHits {
  std::mutex mutex;
  std::map<uint32_t, uint64_t> hits;
};

UnservedHits& unservedHits() {
  static UnservedHits hits;
  return hits;
}

uint64_t countHit(uint32_t number) {
  UnservedHits& report = unservedHits();
  std::lock_guard<std::mutex> lock(report.mutex);
  return ++report.hits[number];
}

}  // namespace

void reportUnimplementedSyscall(uint8_t*, R5900Context* ctx, PS2Runtime*, int32_t encodedNumber) {
  const uint32_t encoded = static_cast<uint32_t>(encodedNumber);
  const uint32_t v0 = low32(ctx, kV0);
  const uint32_t v1 = low32(ctx, kV1);
  const uint32_t a0 = low32(ctx, kA0);
  const uint32_t a1 = low32(ctx, kA0 + 1);
  const uint32_t a2 = low32(ctx, kA0 + 2);
  const uint32_t a3 = low32(ctx, kA0 + 3);
  const uint32_t chosen = encoded != 0 ? encoded : v1;
  std::fprintf(stderr, "[Syscall TODO] encoded=0x%x v1=0x%x v0=0x%x a0=0x%x a1=0x%x a2=0x%x a3=0x%x pc=0x%x\n", encoded,
               v1, v0, a0, a1, a2, a3, ctx->pc);
  std::fprintf(stderr,
               "Warning: Unimplemented PS2 syscall called. PC=0x%x, RA=0x%x, Encoded=0x%x, v0=0x%x, v1=0x%x, "
               "Chosen=0x%x\n",
               ctx->pc, low32(ctx, kRa), encoded, v0, v1, chosen);
  std::fprintf(stderr, "  Args: $a0=0x%x, $a1=0x%x, $a2=0x%x, $a3=0x%x\n", a0, a1, a2, a3);
  const uint64_t hits = countHit(chosen);
  if (hits == 1 || hits % kHitReportInterval == 0) {
    std::fprintf(stderr, "  -> Unknown syscallId=0x%x hits=%llu\n", chosen, static_cast<unsigned long long>(hits));
  }
  setReturn32(ctx, 0);
}

}  // namespace ps2_syscalls
