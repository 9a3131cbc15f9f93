#pragma once
// The machine as the EE kernel's scheduler sees it: the cycle budget that
// generated code draws on, the EE timers and the IOP they clock, the GS's
// vertical-blank words, the interrupt controller, guest code by address, the
// guest stack area and heap, and the words the debugger reads. The runtime
// implements it and hands it to the scheduler it holds.

#include <cstdint>

#include "kernel/guest_function.h"

struct GSPrivilegedRegs;
struct R5900Context;

// What cyclesUntilNextTimerEvent answers when no timer will fire.
inline constexpr uint64_t kNoTimerEvent = ~uint64_t{0};

class EeMachine {
 public:
  virtual ~EeMachine() = default;

  // The runtime guest code receives as its third argument.
  virtual PS2Runtime* runtime() = 0;

  // The budget generated code draws on, the cycles it charged against it and
  // the flag that makes it return to the dispatcher at its next check.
  virtual uint32_t& cycleBudget() = 0;
  virtual uint32_t& cyclesCharged() = 0;
  virtual void setYieldRequested(bool on) = 0;
  virtual bool isStopRequested() const = 0;

  // The EE timers: the interrupt bits the cycles raise, the cycles to the
  // next timer interrupt (kNoTimerEvent for none) and the reset.
  virtual uint32_t advanceTimers(uint64_t cycles) = 0;
  virtual uint64_t cyclesUntilNextTimerEvent() = 0;
  virtual void resetTimers() = 0;
  virtual void advanceIop(uint64_t eeCycles) = 0;
  virtual GSPrivilegedRegs& gsPrivileged() = 0;
  virtual void raiseInterrupt(uint32_t cause) = 0;
  // The calling thread's hook that register accesses run to bring guest
  // time up to date; cleared when the scheduler loop ends.
  virtual void setThreadSyncHook(void* scheduler, void (*hook)(void* scheduler, uint32_t phase)) = 0;
  virtual void clearThreadSyncHook() = 0;

  virtual bool hasGuestFunction(uint32_t pc) = 0;
  virtual GuestFunction resolveGuestFunction(uint32_t pc) = 0;
  virtual void reportMissingBranchTarget(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t branchPc,
                                         TransferKind kind, const char* kindText) = 0;

  virtual uint32_t allocGuestStack(uint32_t size, uint32_t alignment) = 0;
  virtual void guestFree(uint32_t address) = 0;

  virtual void setDebugRegisters(uint32_t pc, uint32_t ra, uint32_t sp, uint32_t gp) = 0;
  virtual R5900Context& mainContext() = 0;
};
