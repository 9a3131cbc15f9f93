/*
 * Adapts the runtime to the EeMachine interface, so that the scheduler can be built on that
 * interface alone. The object is a thin view: it holds one reference, and its overrides answer
 * from the runtime's current state.
 */
#pragma once
// The runtime as the EE kernel's scheduler sees it.

#include "kernel/ee_machine.h"

class RuntimeEeMachine final : public EeMachine {
 public:
  // The runtime creates this object as a member while it is itself under construction. The
  // constructor may therefore only keep the reference: fields declared later, such as cycleBudget,
  // are not initialized yet.
  explicit RuntimeEeMachine(PS2Runtime& runtime) : runtime_(runtime) {}
  RuntimeEeMachine(const RuntimeEeMachine&) = delete;
  RuntimeEeMachine& operator=(const RuntimeEeMachine&) = delete;

  PS2Runtime* runtime() override { return &runtime_; }
  uint32_t& cycleBudget() override;
  uint32_t& cyclesCharged() override;
  void setYieldRequested(bool on) override;
  bool isStopRequested() const override;
  uint32_t advanceTimers(uint64_t cycles) override;
  uint64_t cyclesUntilNextTimerEvent() override;
  void resetTimers() override;
  void advanceIop(uint64_t eeCycles) override;
  GSPrivilegedRegs& gsPrivileged() override;
  void raiseInterrupt(uint32_t cause) override;
  void setThreadSyncHook(void* scheduler, void (*hook)(void* scheduler, uint32_t phase)) override;
  void clearThreadSyncHook() override;
  bool hasGuestFunction(uint32_t pc) override;
  GuestFunction resolveGuestFunction(uint32_t pc) override;
  void reportMissingBranchTarget(uint8_t* rdram, R5900Context* ctx, uint32_t target, uint32_t branchPc,
                                 TransferKind kind, const char* kindText) override;
  uint32_t allocGuestStack(uint32_t size, uint32_t alignment) override;
  void guestFree(uint32_t address) override;
  void setDebugRegisters(uint32_t pc, uint32_t ra, uint32_t sp, uint32_t gp) override;
  R5900Context& mainContext() override;

 private:
  // Not owned; it stays valid because the adapter is a member of the runtime it refers to.
  PS2Runtime& runtime_;
};
