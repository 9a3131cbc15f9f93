/*
 * Checks which guest handlers run, in what order and with which registers, when blanks, DMAC
 * causes, alarms and timers raise them. A test stores its kernel calls in bootSetUp and then calls
 * runUntil, which attaches the boot thread and runs the loop. The boot thread carries out those
 * calls once and sleeps, and the handlers then log themselves in handlerCalls. The order of their
 * letters is the main result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/calls/ps2_syscalls.h"
#include "kernel/calls/system_syscalls.h"
#include "kernel/ee_scheduler.h"
#include "runtime/ee_timers.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
constexpr uint32_t kSleepPc = 0x100010;
constexpr uint32_t kIntcStat = 0x1000F000;
constexpr int kGp = 28;
constexpr uint32_t kCallerGp = 0x00181230;

struct HandlerCall {
  char name;
  uint32_t cause;
  uint32_t argument;
  uint32_t gp;
  uint64_t vsync;
};
std::vector<HandlerCall> handlerCalls;
// What the boot thread does before it sleeps.
std::function<void(uint8_t*, R5900Context*, PS2Runtime*)> bootSetUp;

void sleepForever(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = kSleepPc;
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Sleep;
  runtime->scheduler()->blockOnWait(std::move(wait));
}

// The set-up runs inside the live boot thread, so kernel calls find a current thread and take its
// gp.
void boot(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  bootSetUp(rdram, ctx, runtime);
  sleepForever(rdram, ctx, runtime);
}

// A dispatch table slot holds a plain function and cannot carry data, so the letter is a template
// argument and each letter gets its own function.
template <char Name>
void recordingHandler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  handlerCalls.push_back(
      {Name, ctx->r[kA0].u32[0], ctx->r[kA0 + 1].u32[0], ctx->r[kGp].u32[0], runtime->scheduler()->vsyncCount()});
  ctx->pc = 0;
}

// Slots are 0x10 apart: 'A' gives 0x100400, 'C' 0x100420 and 'F' 0x100450.
constexpr uint32_t handlerPc(char name) { return 0x100400 + 0x10 * static_cast<uint32_t>(name - 'A'); }

using Syscall = void (*)(uint8_t*, R5900Context*, PS2Runtime*);

// Runs one kernel call from guest registers; answers v0.
int32_t call(Syscall syscall, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, uint32_t a0, uint32_t a1 = 0,
             uint32_t a2 = 0, uint32_t a3 = 0) {
  // All four argument registers are written, so nothing is left over from an earlier call. Values
  // are sign-extended from 32 bits: 0xFFFFFFFF arrives as -1.
  const uint32_t arguments[] = {a0, a1, a2, a3};
  for (int i = 0; i < 4; ++i) {
    ctx->r[kA0 + i].s64[0] = static_cast<int32_t>(arguments[i]);
  }
  syscall(rdram, ctx, runtime);
  return ctx->r[kV0].s32[0];
}

class InterruptHandlerTest : public KernelTest {
 protected:
  void SetUp() override {
    setenv("VORLANE_TURBO", "1", 1);
    KernelTest::SetUp();
    handlerCalls.clear();
    table.set(kBootPc, boot);
    table.set(kSleepPc, sleepForever);
    for (char name = 'A'; name <= 'F'; ++name) {
      static constexpr Syscall kHandlers[] = {recordingHandler<'A'>, recordingHandler<'B'>, recordingHandler<'C'>,
                                              recordingHandler<'D'>, recordingHandler<'E'>, recordingHandler<'F'>};
      table.set(handlerPc(name), kHandlers[name - 'A']);
    }
  }
  void TearDown() override {
    unsetenv("VORLANE_TURBO");
    // Keeps one test's set-up, and what it captured, from reaching the next.
    bootSetUp = nullptr;
  }

  void runUntil(uint64_t cycle) {
    attach(kBootPc);
    // Set after attach, which starts the thread from a fresh context.
    scheduler->findThread(1)->context.r[kGp].s64[0] = kCallerGp;
    scheduler->addTimedEvent(cycle, 0, {EeTimedEventKind::Stop, 0, 0});
    runLoopBounded();
  }

  std::string order() const {
    std::string names;
    for (const HandlerCall& handler : handlerCalls) {
      names += handler.name;
    }
    return names;
  }
};

// The third argument places the handler: 1 at the back, 0 at the front. A, B, C and D thus give D
// C A B, and with D disabled the blank start runs C A B. The blank end, 0x24000 cycles later, runs
// E, since F was removed.
TEST_F(InterruptHandlerTest, HandlersRunInTheirTableOrderAndOnlyWhenEnabled) {
  bootSetUp = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    using namespace ps2_syscalls;
    EXPECT_EQ(call(AddIntcHandler, rdram, ctx, runtime, 2, handlerPc('A'), 1, 0xA), 1);
    call(AddIntcHandler, rdram, ctx, runtime, 2, handlerPc('B'), 1, 0xB);
    call(AddIntcHandler, rdram, ctx, runtime, 2, handlerPc('C'), 0, 0xC);
    const int32_t disabled = call(AddIntcHandler, rdram, ctx, runtime, 2, handlerPc('D'), 0, 0xD);
    const int32_t kept = call(AddIntcHandler, rdram, ctx, runtime, 3, handlerPc('E'), 1, 0xE);
    const int32_t removed = call(AddIntcHandler, rdram, ctx, runtime, 3, handlerPc('F'), 1, 0xF);
    // This entry goes to the front, so the later handlers also show that the walk goes on past it.
    call(AddIntcHandler, rdram, ctx, runtime, 2, kNoCode, 0, 0);  // no host function: skipped
    // D is found by its id although the cause given is 0 and not 2. Removal does compare the
    // cause: the next call names the wrong one, answers 0 and leaves E in place.
    EXPECT_EQ(call(DisableIntcHandler, rdram, ctx, runtime, 0, static_cast<uint32_t>(disabled)), 0);
    EXPECT_EQ(call(RemoveIntcHandler, rdram, ctx, runtime, 2, static_cast<uint32_t>(kept)), 0);  // other cause
    EXPECT_EQ(call(RemoveIntcHandler, rdram, ctx, runtime, 3, static_cast<uint32_t>(removed)), 0);
    EXPECT_EQ(call(RemoveIntcHandler, rdram, ctx, runtime, 3, 99), 0);
  };
  runUntil(scheduler->cyclesPerVsync() + 0x24000 + 0x1000);

  EXPECT_EQ(order(), "CABE");
  ASSERT_EQ(handlerCalls.size(), 4u);
  EXPECT_EQ(handlerCalls[0].cause, 2u);
  EXPECT_EQ(handlerCalls[0].argument, 0xCu);
  EXPECT_EQ(handlerCalls[0].gp, kCallerGp);
  EXPECT_EQ(handlerCalls[3].cause, 3u);
  EXPECT_EQ(handlerCalls[3].argument, 0xEu);
}

// The call is logged first, because the kernel call below overwrites a0.
void enableVblankStart(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  handlerCalls.push_back({'X', ctx->r[kA0].u32[0], 0, 0, runtime->scheduler()->vsyncCount()});
  call(ps2_syscalls::EnableIntc, rdram, ctx, runtime, 2);
  ctx->pc = 0;
}

// A is masked at blank 1. The end of that blank runs X, which enables cause 2, and A then runs at
// blank 2. A vsync of 2 for A shows that the masked blank is not delivered late. The run stops
// before the second blank ends, so X is logged once.
TEST_F(InterruptHandlerTest, AMaskedCauseStillSetsTheStatusBitAndEnablingLetsTheNextBlankThrough) {
  constexpr uint32_t kEnablerPc = 0x100800;
  table.set(kEnablerPc, enableVblankStart);
  bootSetUp = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    using namespace ps2_syscalls;
    call(AddIntcHandler, rdram, ctx, runtime, 2, handlerPc('A'), 1, 0);
    call(AddIntcHandler, rdram, ctx, runtime, 3, kEnablerPc, 1, 0);
    call(DisableIntc, rdram, ctx, runtime, 2);
    call(DisableIntc, rdram, ctx, runtime, 40);  // out of range: changes nothing
  };
  runUntil(2 * scheduler->cyclesPerVsync() + 0x1000);

  EXPECT_EQ(order(), "XA");
  ASSERT_EQ(handlerCalls.size(), 2u);
  EXPECT_EQ(handlerCalls[0].vsync, 1u);
  EXPECT_EQ(handlerCalls[1].vsync, 2u);
  EXPECT_NE(runtime->memory.readRegisterRaw(kIntcStat) & (1u << 2), 0u);
}

// Whether a handler runs is settled when its cause is raised. The first round runs A, B and C but
// not the disabled D. Cause 5 is then raised while masked and is not made up for after EnableDmac,
// and the last raise runs D once. Masking 40 does not stop B, and E stays silent because it sits
// in the INTC table.
TEST_F(InterruptHandlerTest, DmacCausesReachTheirHandlersAndCausesOutsideTheMaskAreNeverMasked) {
  bootSetUp = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    using namespace ps2_syscalls;
    call(AddDmacHandler, rdram, ctx, runtime, 5, handlerPc('A'), 1, 0x5);
    call(AddDmacHandler, rdram, ctx, runtime, 40, handlerPc('B'), 1, 0x40);
    call(AddDmacHandler, rdram, ctx, runtime, static_cast<uint32_t>(-1), handlerPc('C'), 1, 0);
    const int32_t disabled = call(AddDmacHandler, rdram, ctx, runtime, 6, handlerPc('D'), 1, 0);
    call(DisableDmacHandler, rdram, ctx, runtime, 6, static_cast<uint32_t>(disabled));
    call(AddIntcHandler, rdram, ctx, runtime, 5, handlerPc('E'), 1, 0);  // the other table
    call(DisableDmac, rdram, ctx, runtime, 40);
    for (const int32_t channel : {5, 40, -1, 6}) {
      runtime->raiseDmacInterrupt(static_cast<uint32_t>(channel));
    }
    call(DisableDmac, rdram, ctx, runtime, 5);
    runtime->raiseDmacInterrupt(5);
    call(EnableDmacHandler, rdram, ctx, runtime, 6, static_cast<uint32_t>(disabled));
    call(EnableDmac, rdram, ctx, runtime, 5);
    runtime->raiseDmacInterrupt(6);
  };
  // Half a frame ends before the first blank, so only the causes raised by hand can run handlers.
  runUntil(scheduler->cyclesPerVsync() / 2);

  EXPECT_EQ(order(), "ABCD");
  EXPECT_EQ(handlerCalls[0].argument, 0x5u);
  EXPECT_EQ(handlerCalls[1].cause, 40u);
  EXPECT_EQ(handlerCalls[2].cause, 0xFFFFFFFFu);
  EXPECT_EQ(runtime->memory.readRegisterRaw(kIntcStat) & (1u << 5), 0u);  // DMAC causes leave INTC alone
}

// 0x10002 is cut to 2, so A is due after two lines, 37,750 cycles, inside the run of three. The
// refused calls use up no id: B gets 1 and A gets 2. B would have fired first, after one line, had
// it not been released.
TEST_F(InterruptHandlerTest, SetAlarmTakesTheLowSixteenBitsOfTimeAndTheCallersGp) {
  bootSetUp = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    using namespace ps2_syscalls;
    EXPECT_EQ(call(SetAlarm, rdram, ctx, runtime, 0x10002, kNoCode, 0), -1);  // no host function
    EXPECT_EQ(call(SetAlarm, rdram, ctx, runtime, 0, 0, 0), -1);
    const int32_t released = call(SetAlarm, rdram, ctx, runtime, 1, handlerPc('B'), 0xB);
    EXPECT_EQ(call(SetAlarm, rdram, ctx, runtime, 0x10002, handlerPc('A'), 0xA), released + 1);
    EXPECT_EQ(call(ReleaseAlarm, rdram, ctx, runtime, static_cast<uint32_t>(released)), 0);
    EXPECT_EQ(call(ReleaseAlarm, rdram, ctx, runtime, static_cast<uint32_t>(released)), -1);
  };
  runUntil(3 * 18875);

  ASSERT_EQ(order(), "A");
  EXPECT_EQ(handlerCalls[0].cause, 2u);     // a0 = the alarm id
  EXPECT_EQ(handlerCalls[0].argument, 2u);  // a1 = the time, two lines
  EXPECT_EQ(handlerCalls[0].gp, kCallerGp);
}

TEST_F(InterruptHandlerTest, AFiredTimerRunsTheHandlersOfItsCause) {
  bootSetUp = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    call(ps2_syscalls::AddIntcHandler, rdram, ctx, runtime, 9, handlerPc('A'), 1, 0x90);
    // Timer 0 counts the bus clock up to its compare value.
    const uint32_t base = ee_timer::kTimerBase;
    runtime->memory.writeHardwareRegister(base + 0x20, 50);
    runtime->memory.writeHardwareRegister(base + 0x10, 0x180);
    runtime->memory.writeHardwareRegister(base, 0);
  };
  runUntil(20000);

  // The timer may fire more than once in this time, so only the first call is checked.
  ASSERT_FALSE(handlerCalls.empty());
  EXPECT_EQ(handlerCalls[0].name, 'A');
  EXPECT_EQ(handlerCalls[0].cause, 9u);
  EXPECT_EQ(handlerCalls[0].argument, 0x90u);
}

// Three events share the cycle blankEnd. The blank's end comes first by its kind, though it was
// added last. The alarms follow by id: C with id 1 runs before B with id 2, though B's event was
// added first.
TEST_F(InterruptHandlerTest, EventsDueAtOneCycleFireByKindThenArgumentNotByInsertion) {
  bootSetUp = [](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    EeScheduler& scheduler = *runtime->scheduler();
    call(ps2_syscalls::AddIntcHandler, rdram, ctx, runtime, 3, handlerPc('A'), 1, 0);
    // Far-off alarms whose own events never come; the test's events fire them.
    const int32_t first = scheduler.setAlarm(0xFFFF, handlerPc('C'), 0, 0, 0);
    const int32_t second = scheduler.setAlarm(0xFFFF, handlerPc('B'), 0, 0, 0);
    const uint64_t blankEnd = scheduler.cyclesPerVsync() + 0x24000;
    scheduler.addTimedEvent(blankEnd, 0, {EeTimedEventKind::Alarm, static_cast<uint32_t>(second), 0});
    scheduler.addTimedEvent(blankEnd, 0, {EeTimedEventKind::Alarm, static_cast<uint32_t>(first), 0});
  };
  runUntil(scheduler->cyclesPerVsync() + 0x24000 + 0x1000);

  // The blank's end was scheduled last, at the blank's start.
  EXPECT_EQ(order(), "ACB");
}

}  // namespace
