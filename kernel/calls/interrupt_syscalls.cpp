/*
 * Turns the guest's interrupt-handler, alarm and vertical-blank calls into calls on the EE
 * scheduler, which owns the tables behind them. The exported INTC and DMAC calls differ only in
 * the table and the on/off flag they pass to four shared helpers. Every call first opens the
 * kernel call through enterKernel, then reads its arguments from the guest registers and, except
 * for the vertical-blank wait, puts its result in the return register. No state is kept here.
 */
#include <stdexcept>

#include "kernel/calls/ps2_syscalls.h"
#include "kernel/calls/system_syscalls.h"
#include "kernel/ee_scheduler.h"
#include "kernel/syscall_registers.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

using namespace syscall_registers;

namespace {

// The argument registers are consecutive, so these follow a0, which is register 4 in the MIPS
// numbering.
constexpr int kA1 = 5;
constexpr int kA2 = 6;
constexpr int kA3 = 7;

// Opens the kernel call; null without a scheduler.
EeScheduler* enterKernel(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // A missing runtime and a runtime without a scheduler look the same to callers: both give null,
  // and no kernel call is opened.
  EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
  if (scheduler != nullptr) {
    scheduler->enterKernelCall(ctx, rdram);
  }
  return scheduler;
}

void addHandler(uint8_t table, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    setReturn32(ctx, -1);
    return;
  }
  // The caller's gp and sp go along with the handler's own arguments. Register a2 counts only as
  // zero or nonzero, so 1 and 8 mean the same.
  const int32_t id = scheduler->addHandler(table, static_cast<int32_t>(low32(ctx, kA0)), low32(ctx, kA1),
                                           low32(ctx, kA2) != 0, low32(ctx, kA3), low32(ctx, kGp), low32(ctx, kSp));
  setReturn32(ctx, id);
}

void removeHandler(uint8_t table, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    scheduler->removeHandler(table, static_cast<int32_t>(low32(ctx, kA0)), static_cast<int32_t>(low32(ctx, kA1)));
  }
  // The guest gets 0 whether or not there is a scheduler, unlike addHandler, which answers -1
  // without one.
  setReturn32(ctx, 0);
}

void setCauseEnabled(uint8_t table, bool enabled, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    scheduler->setCauseEnabled(table, low32(ctx, kA0), enabled);
  }
  setReturn32(ctx, 0);
}

void setHandlerEnabled(uint8_t table, bool enabled, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    // The handler is chosen by the id in a1 alone; a0 is not read here, whereas setCauseEnabled
    // takes its cause from a0.
    scheduler->setHandlerEnabled(table, static_cast<int32_t>(low32(ctx, kA1)), enabled);
  }
  setReturn32(ctx, 0);
}

}  // namespace

void AddIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  addHandler(EeScheduler::kIntcTable, rdram, ctx, runtime);
}
void AddDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  addHandler(EeScheduler::kDmacTable, rdram, ctx, runtime);
}
void RemoveIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  removeHandler(EeScheduler::kIntcTable, rdram, ctx, runtime);
}
void RemoveDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  removeHandler(EeScheduler::kDmacTable, rdram, ctx, runtime);
}
void EnableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setCauseEnabled(EeScheduler::kIntcTable, true, rdram, ctx, runtime);
}
void DisableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setCauseEnabled(EeScheduler::kIntcTable, false, rdram, ctx, runtime);
}
void EnableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setCauseEnabled(EeScheduler::kDmacTable, true, rdram, ctx, runtime);
}
void DisableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setCauseEnabled(EeScheduler::kDmacTable, false, rdram, ctx, runtime);
}
void EnableIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setHandlerEnabled(EeScheduler::kIntcTable, true, rdram, ctx, runtime);
}
void DisableIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setHandlerEnabled(EeScheduler::kIntcTable, false, rdram, ctx, runtime);
}
void EnableDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setHandlerEnabled(EeScheduler::kDmacTable, true, rdram, ctx, runtime);
}
void DisableDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  setHandlerEnabled(EeScheduler::kDmacTable, false, rdram, ctx, runtime);
}

void SetAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    setReturn32(ctx, -1);
    return;
  }
  // Only the low 16 bits of a0 count: 0x10005 asks for 5.
  const int32_t id = scheduler->setAlarm(static_cast<uint16_t>(low32(ctx, kA0)), low32(ctx, kA1), low32(ctx, kA2),
                                         low32(ctx, kGp), low32(ctx, kSp));
  setReturn32(ctx, id);
}

void ReleaseAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  // Without a scheduler the result is -1; otherwise the scheduler's own answer reaches the guest
  // unchanged.
  setReturn32(ctx, scheduler != nullptr ? scheduler->releaseAlarm(static_cast<int32_t>(low32(ctx, kA0))) : -1);
}

// Leaves the return register alone and hands wakeValue to the scheduler with the wait. A missing
// scheduler throws here, since there is nothing that could block the caller.
void waitNextVsync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t wakeValue) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    throw std::logic_error("a vertical-blank wait needs the EE scheduler");
  }
  // The count is read only after the kernel call is open and serves as the wait's reference point.
  scheduler->blockUntilVsync(scheduler->vsyncCount(), wakeValue, {});
}

}  // namespace ps2_syscalls
