#include <algorithm>
#include <cstring>

#include "common/guest_address_map.h"
#include "kernel/calls/ps2_syscalls.h"
#include "kernel/ee_scheduler.h"
#include "kernel/guest_record_address.h"
#include "kernel/syscall_registers.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

using namespace syscall_registers;

namespace {

constexpr int kA1 = 5;
constexpr int kA2 = 6;
constexpr uint32_t kMainRamEnd = 0x2000000;
constexpr uint32_t kHeapLimit = 0x1FF8000;
constexpr uint32_t kSyscallTableMirror = 0x80000000u + 0x11F80u;

uint32_t roundDown16(uint32_t value) { return value & ~uint32_t{15}; }

// A 64-bit result: the whole value in v0, its high word zero-extended in v1.
void setReturn64(R5900Context* ctx, uint64_t value) {
  ctx->r[kV0].u64[0] = value;
  ctx->r[kV0].u64[1] = 0;
  ctx->r[kV1].u64[0] = value >> 32;
  ctx->r[kV1].u64[1] = 0;
}

struct MainThreadStack {
  uint32_t base = 0;
  uint32_t size = 0;
  uint32_t stackPointer = 0;
};

// With -1 the kernel places the stack at the top of main RAM and answers its
// base; otherwise the caller's area is taken and its top answered.
MainThreadStack mainThreadStack(uint32_t requested, int32_t size, uint32_t callerSp) {
  MainThreadStack stack;
  stack.size = size > 0 ? static_cast<uint32_t>(size) : 0;
  if (requested == 0xFFFFFFFFu) {
    stack.base = size > 0 && static_cast<uint32_t>(size) < kMainRamEnd
                     ? roundDown16(kMainRamEnd - static_cast<uint32_t>(size))
                     : kMainRamEnd;
    stack.stackPointer = stack.base;
  } else if (requested == 0) {
    stack.base = 0;
    stack.stackPointer = roundDown16(callerSp);
  } else {
    stack.base = requested;
    stack.stackPointer = roundDown16(size > 0 ? requested + static_cast<uint32_t>(size) : requested);
  }
  return stack;
}

}  // namespace

void InitMainThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
  if (scheduler != nullptr) {
    scheduler->enterKernelCall(ctx, rdram);
  }
  const uint32_t gp = low32(ctx, kA0);
  if (gp != 0) {
    ctx->r[kGp].s64[0] = static_cast<int32_t>(gp);
  }
  const MainThreadStack stack =
      mainThreadStack(low32(ctx, kA1), static_cast<int32_t>(low32(ctx, kA2)), low32(ctx, kSp));
  if (scheduler != nullptr) {
    scheduler->setCurrentThreadStack(stack.base, stack.size, ctx->r[kGp].u32[0]);
  }
  setReturn32(ctx, static_cast<int32_t>(stack.stackPointer));
}

void InitHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t start = roundDown16(low32(ctx, kA0) + 15);
  const uint32_t size = low32(ctx, kA1);
  uint64_t end = kHeapLimit;
  if (size != 0 && size != 0xFFFFFFFFu) {
    end = std::min<uint64_t>(uint64_t{start} + size, kHeapLimit);
  }
  if (end <= start) {
    end = kHeapLimit;
  }
  if (runtime == nullptr) {
    setReturn32(ctx, static_cast<int32_t>(start));
    return;
  }
  runtime->configureGuestHeap(start, static_cast<uint32_t>(end));
  setReturn32(ctx, static_cast<int32_t>(runtime->guestHeapBase()));
}

void EndOfHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  setReturn32(ctx, static_cast<int32_t>(runtime != nullptr ? runtime->guestHeapEnd() : kHeapLimit));
}

void GetMemorySize(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn32(ctx, static_cast<int32_t>(kMainRamEnd)); }

void SetGsCrt(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime != nullptr) {
    GSPrivilegedRegs& gs = runtime->memory.gsPrivileged;
    gsStorePrivileged(gs.smode2, (low32(ctx, kA0) & 1) | ((low32(ctx, kA2) & 1) << 1));
    if ((gs.pmode & 3) == 0) {
      gsStorePrivileged(gs.pmode, gs.pmode | 1);
    }
  }
  setReturn32(ctx, 0);
}

void GsGetIMR(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  setReturn64(ctx, runtime != nullptr ? runtime->memory.gsPrivileged.imr : 0);
}

void GsPutIMR(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  uint64_t previous = 0;
  if (runtime != nullptr) {
    previous = runtime->memory.gsPrivileged.imr;
    runtime->memory.gsPrivileged.imr = ctx->r[kA0].u64[0];
  }
  setReturn64(ctx, previous);
}

// Copies only when the whole range lies in the region each address lands in.
void memcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t count = low32(ctx, kA2);
  if (rdram != nullptr && count != 0) {
    uint8_t* destination = resolveGuestPointer(rdram, low32(ctx, kA0), count);
    const uint8_t* source = resolveGuestPointer(rdram, low32(ctx, kA1), count);
    if (destination != nullptr && source != nullptr) {
      std::memmove(destination, source, count);
    }
  }
  setReturn32(ctx, 0);
}

void GetEntryAddress(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t address = kSyscallTableMirror + 4 * low32(ctx, kA0);
  uint32_t word = 0;
  if (address % 4 == 0) {
    if (const uint8_t* slot = resolveGuestPointer(rdram, address, sizeof word)) {
      std::memcpy(&word, slot, sizeof word);
    }
  }
  setReturn32(ctx, static_cast<int32_t>(word));
}

void FlushCache(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime != nullptr && rdram != nullptr) {
    runtime->detectResidentOverlay(rdram);
  }
  setReturn32(ctx, 0);
}

void SetSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime != nullptr) {
    runtime->setSyscallOverride(rdram, static_cast<int32_t>(low32(ctx, kA0)), low32(ctx, kA1));
  }
  setReturn32(ctx, 0);
}

void SetVSyncFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t flag = low32(ctx, kA0);
  const uint32_t counter = low32(ctx, kA1);
  const bool flagAccepted = flag == 0 || guest_records::resolveRecord(rdram, flag, 4, 4) != nullptr;
  const bool counterAccepted = counter == 0 || guest_records::resolveRecord(rdram, counter, 8, 8) != nullptr;
  if (rdram == nullptr || !flagAccepted || !counterAccepted) {
    setReturn32(ctx, -1);
    return;
  }
  if (EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr) {
    scheduler->enterKernelCall(ctx, rdram);
    scheduler->setVsyncFlagAddresses(flag, counter);
  }
  setReturn32(ctx, 0);
}

void InitTLB(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  uint32_t entries = 0;
  if (runtime != nullptr) {
    entries = static_cast<uint32_t>(runtime->memory.tlb.size());
    for (uint32_t index = 0; index < entries; ++index) {
      runtime->memory.setTlbEntry(index, 0, 0, 0, false);
    }
  }
  ctx->cop0Index = 0;
  ctx->cop0Random = entries > 0 ? entries - 1 : 0;
  ctx->cop0EntryLo0 = 0;
  ctx->cop0EntryLo1 = 0;
  ctx->cop0Context = 0;
  ctx->cop0PageMask = 0;
  ctx->cop0EntryHi = 0;
  setReturn32(ctx, 0);
}

namespace {

uint32_t foldKernelSegment(uint32_t value) {
  return value >= 0x80000000u && value <= 0xBFFFFFFFu ? value & 0x1FFFFFFFu : value;
}

}  // namespace

void findGuestWord(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint64_t start = (uint64_t{low32(ctx, kA0)} + 3) & ~uint64_t{3};
  const uint32_t end = low32(ctx, kA1) & ~uint32_t{3};
  const uint32_t wanted = low32(ctx, kA2);
  uint32_t found = 0;
  if (rdram != nullptr) {
    for (uint64_t address = start; address < end; address += 4) {
      const uint8_t* word = resolveGuestPointer(rdram, static_cast<uint32_t>(address), 4);
      if (word == nullptr) {
        break;
      }
      uint32_t value = 0;
      std::memcpy(&value, word, sizeof value);
      if (value == wanted || foldKernelSegment(value) == foldKernelSegment(wanted)) {
        found = static_cast<uint32_t>(address);
        break;
      }
    }
  }
  setReturn32(ctx, static_cast<int32_t>(found));
}

}  // namespace ps2_syscalls
