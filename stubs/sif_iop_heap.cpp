// The SIF calls on the IOP's sysmem heap, and the IOP reboot.

#include <cstdint>

#include "runtime/calling_convention.h"
#include "runtime/ps2_runtime.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {
namespace {

constexpr uint32_t kIopHeapAlignment = 64;

void answerAllocation(R5900Context* ctx, PS2Runtime* runtime, uint32_t size) {
  setResultU32(ctx, runtime != nullptr ? runtime->allocIopHeap(size, kIopHeapAlignment) : 0);
}

}  // namespace

void sceSifAllocIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  answerAllocation(ctx, runtime, argU32(ctx, 0));
}

// The type and the address asked for are not looked at.
void sceSifAllocSysMemory(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  answerAllocation(ctx, runtime, argU32(ctx, 1));
}

void sceSifFreeIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const bool freed = runtime != nullptr && runtime->freeIopHeap(argU32(ctx, 0));
  setResultS32(ctx, freed ? 0 : -1);
}

void sifRebootIop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime != nullptr) runtime->resetIop();
  setResultS32(ctx, 1);
}

}  // namespace ps2_stubs
