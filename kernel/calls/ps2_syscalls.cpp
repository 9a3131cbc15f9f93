/*
 * Takes a guest syscall instruction to the code that serves it. handleSyscall settles the number
 * and passes it to dispatchSyscall, which tries a guest override first and the built-in table
 * second; a number that neither takes ends in reportUnimplementedSyscall. An override runs as a
 * nested guest invocation on its own stack, and of its registers only v0 is copied back to the
 * caller.
 */
#include "kernel/calls/ps2_syscalls.h"

#include <stdexcept>

#include "kernel/ee_scheduler.h"
#include "kernel/syscall_registers.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

using namespace syscall_registers;

bool dispatchSyscallOverride(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (runtime == nullptr || ctx == nullptr) {
    return false;
  }
  uint32_t handler = 0;
  if (!runtime->findSyscallOverride(number, handler) || handler == 0) {
    return false;
  }
  EeScheduler* scheduler = runtime->scheduler();
  if (scheduler == nullptr) {
    return false;
  }
  scheduler->enterKernelCall(ctx, rdram);
  // Going through uint32_t keeps the sign out of the upper half: -67 becomes tag 0xFFFFFFBD.
  const uint64_t tag = static_cast<uint32_t>(number);
  // An override that calls its own number gets false here, so dispatchSyscall goes on to the
  // built-in handler instead of starting the override again.
  if (scheduler->hasActiveInvocation(GuestInvocationKind::SyscallOverride, tag)) {
    return false;
  }
  if (!runtime->hasGuestFunction(handler)) {
    setReturn32(ctx, -1);
    return true;
  }
  GuestInvocation call;
  call.kind = GuestInvocationKind::SyscallOverride;
  call.tag = tag;
  call.context = *ctx;
  call.context.inDelaySlot = 0;
  call.context.pc = handler;
  call.context.r[kSp].s64[0] = static_cast<int32_t>(scheduler->allocateInvocationStack());
  call.context.r[kRa] = GuestQuadword{};
  call.completion = [](R5900Context& finished, R5900Context& resumed) { resumed.r[kV0] = finished.r[kV0]; };
  scheduler->runNestedInvocation(std::move(call));
}

bool dispatchSyscall(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (dispatchSyscallOverride(number, rdram, ctx, runtime)) {
    return true;
  }
  const SyscallEntry* entry = findSyscallEntry(number);
  if (entry == nullptr || entry->handler == nullptr) {
    return false;
  }
  entry->handler(rdram, ctx, runtime);
  return true;
}

void returnZero(uint8_t*, R5900Context* ctx, PS2Runtime*) { setReturn32(ctx, 0); }

}  // namespace ps2_syscalls

// The syscall instruction of generated code enters the kernel here.
bool PS2Runtime::handleSyscall(uint8_t* rdram, R5900Context* ctx, int32_t number) {
  if (ctx->inDelaySlot != 0) {
    throw std::runtime_error(
        "Attempted to execute a syscall inside a branch delay slot! This breaks the atomic basic block model and is "
        "structurally unsupported by the emulator.");
  }
  // An encoded 0 means the number is in v1: 0 with v1 = 64 runs CreateSema.
  const int32_t effective = number != 0 ? number : static_cast<int32_t>(getGprLow32(ctx, syscall_registers::kV1));
  if (ps2_syscalls::dispatchSyscall(effective, rdram, ctx, this)) {
    return true;
  }
  ps2_syscalls::reportUnimplementedSyscall(rdram, ctx, this, number);
  return true;
}

