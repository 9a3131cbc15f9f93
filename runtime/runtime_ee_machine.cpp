/*
 * Forwards the scheduler's requests to the runtime, its guest memory and its main context, keeping
 * no state of its own. The cycle counters, the GS privileged registers and the main context are
 * handed out as references, so a write through them changes the runtime itself.
 */
#include "runtime/runtime_ee_machine.h"

#include "runtime/ee_timers.h"
#include "runtime/ps2_runtime.h"

// cyclesUntilNextTimerEvent passes the timers' answer on unconverted, so both names for "no event"
// must have the same value; a mismatch stops the build.
static_assert(kNoTimerEvent == ee_timer::kNoEvent);

uint32_t& RuntimeEeMachine::cycleBudget() { return runtime_.cycleBudget; }

uint32_t& RuntimeEeMachine::cyclesCharged() { return runtime_.cyclesCharged; }

// While the flag is clear, chargeCyclesFast subtracts inline as long as the budget exceeds the
// charge: a budget of 10 covers a charge of 9, but 10 goes to chargeCycles.
void RuntimeEeMachine::setYieldRequested(bool on) {
  runtime_.yieldRequested.store(on ? 1 : 0, std::memory_order_release);
}

bool RuntimeEeMachine::isStopRequested() const { return runtime_.isStopRequested(); }

uint32_t RuntimeEeMachine::advanceTimers(uint64_t cycles) { return runtime_.memory.advanceTimers(cycles); }

uint64_t RuntimeEeMachine::cyclesUntilNextTimerEvent() { return runtime_.memory.cyclesUntilNextTimerEvent(); }

void RuntimeEeMachine::resetTimers() { runtime_.memory.resetTimers(); }

void RuntimeEeMachine::advanceIop(uint64_t eeCycles) { runtime_.advanceIop(eeCycles); }

GSPrivilegedRegs& RuntimeEeMachine::gsPrivileged() { return runtime_.memory.gsPrivileged; }

void RuntimeEeMachine::raiseInterrupt(uint32_t cause) { runtime_.memory.raiseInterrupt(cause); }

// The setter is a static function of PS2Memory, so this runtime's memory goes along as an
// argument. Clearing passes three nulls and names no particular memory.
void RuntimeEeMachine::setThreadSyncHook(void* scheduler, void (*hook)(void* scheduler, uint32_t phase)) {
  PS2Memory::setThreadSyncHook(&runtime_.memory, scheduler, hook);
}

void RuntimeEeMachine::clearThreadSyncHook() { PS2Memory::setThreadSyncHook(nullptr, nullptr, nullptr); }

bool RuntimeEeMachine::hasGuestFunction(uint32_t pc) { return runtime_.hasGuestFunction(pc); }

GuestFunction RuntimeEeMachine::resolveGuestFunction(uint32_t pc) { return runtime_.resolveGuestFunction(pc); }

void RuntimeEeMachine::reportMissingBranchTarget(uint8_t* rdram, R5900Context* ctx, uint32_t target,
                                                 uint32_t branchPc, TransferKind kind, const char* kindText) {
  runtime_.reportMissingBranchTarget(rdram, ctx, target, branchPc, kind, kindText);
}

uint32_t RuntimeEeMachine::allocGuestStack(uint32_t size, uint32_t alignment) {
  return runtime_.allocGuestStack(size, alignment);
}

void RuntimeEeMachine::guestFree(uint32_t address) { runtime_.guestFree(address); }

void RuntimeEeMachine::setDebugRegisters(uint32_t pc, uint32_t ra, uint32_t sp, uint32_t gp) {
  runtime_.debugPc = pc;
  runtime_.debugRa = ra;
  runtime_.debugSp = sp;
  runtime_.debugGp = gp;
}

R5900Context& RuntimeEeMachine::mainContext() { return runtime_.mainContext; }
