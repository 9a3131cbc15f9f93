/*
 * Checks how a syscall number reaches its handler: by table lookup, by dispatch with the answer in
 * v0, and through a guest override that takes precedence. The override cases run in the scheduler
 * loop, where a caller thread issues the syscall and is unwound, the override runs on that same
 * thread, and the caller resumes at the address after the syscall, where its result is recorded
 * and the loop stopped. One global probe carries the findings from the handlers to the test, so it
 * is reset before each case.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "kernel/calls/ps2_syscalls.h"
#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
// Serves both as the pc preset in the fixture's context and as the address where the override
// cases record the caller's result.
constexpr uint32_t kAfterSyscallPc = 0x100008;
constexpr uint32_t kOverridePc = 0x100400;
// Register number of v1, which carries the syscall number.
constexpr int kV1 = 3;

// The handler is compared by name, and one name can stand under several numbers: ReleaseAlarm
// answers -255, -31, 25 and 254.
struct TableRow {
  int32_t number;
  const char* handler;
};

// Every number the kernel knows, with the service that answers it.
constexpr TableRow kTable[] = {
    {-255, "ReleaseAlarm"},
    {-253, "SetAlarm"},
    {-124, "none"},
    {-122, "SifGetReg"},
    {-121, "SifSetReg"},
    {-120, "returnZero"},
    {-119, "SifSetDma"},
    {-118, "SifDmaStat"},
    {-113, "GsPutIMR"},
    {-112, "GsGetIMR"},
    {-104, "FlushCache"},
    {-95, "DisableDmacHandler"},
    {-94, "EnableDmacHandler"},
    {-93, "DisableIntcHandler"},
    {-92, "EnableIntcHandler"},
    {-90, "ReferEventFlagStatus"},
    {-88, "PollEventFlag"},
    {-85, "ClearEventFlag"},
    {-83, "iSetEventFlag"},
    {-73, "iDeleteSema"},
    {-72, "ReferSemaStatus"},
    {-70, "PollSema"},
    {-67, "iSignalSema"},
    {-58, "ResumeThread"},
    {-56, "SuspendThread"},
    {-54, "iCancelWakeupThread"},
    {-52, "iWakeupThread"},
    {-49, "ReferThreadStatus"},
    {-47, "GetThreadId"},
    {-46, "iReleaseWaitThread"},
    {-44, "iRotateThreadReadyQueue"},
    {-42, "iChangeThreadPriority"},
    {-38, "TerminateThread"},
    {-31, "ReleaseAlarm"},
    {-30, "SetAlarm"},
    {-29, "DisableDmac"},
    {-28, "EnableDmac"},
    {-27, "DisableIntc"},
    {-26, "EnableIntc"},
    {1, "returnZero"},
    {2, "SetGsCrt"},
    {4, "ExitThread"},
    {16, "AddIntcHandler"},
    {17, "RemoveIntcHandler"},
    {18, "AddDmacHandler"},
    {19, "RemoveDmacHandler"},
    {20, "EnableIntc"},
    {21, "DisableIntc"},
    {22, "EnableDmac"},
    {23, "DisableDmac"},
    {24, "SetAlarm"},
    {25, "ReleaseAlarm"},
    {32, "CreateThread"},
    {33, "DeleteThread"},
    {34, "StartThread"},
    {35, "ExitThread"},
    {36, "ExitDeleteThread"},
    {37, "TerminateThread"},
    {41, "ChangeThreadPriority"},
    {43, "RotateThreadReadyQueue"},
    {45, "ReleaseWaitThread"},
    {47, "GetThreadId"},
    {48, "ReferThreadStatus"},
    {50, "SleepThread"},
    {51, "WakeupThread"},
    {53, "CancelWakeupThread"},
    {55, "SuspendThread"},
    {57, "ResumeThread"},
    {60, "InitMainThread"},
    {61, "InitHeap"},
    {62, "EndOfHeap"},
    {64, "CreateSema"},
    {65, "DeleteSema"},
    {66, "SignalSema"},
    {68, "WaitSema"},
    {69, "PollSema"},
    {71, "ReferSemaStatus"},
    {74, "SetOsdConfigParam"},
    {75, "GetOsdConfigParam"},
    {80, "CreateEventFlag"},
    {81, "DeleteEventFlag"},
    {82, "SetEventFlag"},
    {84, "ClearEventFlag"},
    {86, "WaitEventFlag"},
    {87, "PollEventFlag"},
    {89, "ReferEventFlagStatus"},
    {90, "memcpy"},
    {91, "GetEntryAddress"},
    {92, "EnableIntcHandler"},
    {93, "DisableIntcHandler"},
    {94, "EnableDmacHandler"},
    {95, "DisableDmacHandler"},
    {97, "returnZero"},
    {98, "returnZero"},
    {100, "FlushCache"},
    {110, "SetOsdConfigParam2"},
    {111, "GetOsdConfigParam2"},
    {112, "GsGetIMR"},
    {113, "GsPutIMR"},
    {115, "SetVSyncFlag"},
    {116, "SetSyscall"},
    {118, "SifDmaStat"},
    {119, "SifSetDma"},
    {120, "returnZero"},
    {121, "SifSetReg"},
    {122, "SifGetReg"},
    {124, "none"},
    {127, "GetMemorySize"},
    {130, "InitTLB"},
    {131, "findGuestWord"},
    {133, "returnZero"},
    {252, "SetAlarm"},
    {254, "ReleaseAlarm"},
};

// Negative numbers are entries in their own right, not mirrors of the positive ones: -26 is
// EnableIntc while 26 is unknown, and 24 is SetAlarm while -24 is unknown.
TEST(SyscallTable, EveryNumberReachesItsHandlerAndNoOtherNumberIsKnown) {
  for (const TableRow& row : kTable) {
    SCOPED_TRACE(row.number);
    const ps2_syscalls::SyscallEntry* entry = ps2_syscalls::findSyscallEntry(row.number);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->handlerName, row.handler);
  }
  // Samples the gaps between known numbers, their close neighbours such as 253 and -125, and the
  // largest positive value.
  for (int32_t number : {0, 3, 5, 26, 96, 99, 117, 123, 200, 253, 255, -1, -24, -124 - 1, 0x7FFFFFFF}) {
    SCOPED_TRACE(number);
    EXPECT_EQ(ps2_syscalls::findSyscallEntry(number), nullptr);
  }
}

class SyscallDispatcherTest : public KernelTest {
 protected:
  // Calls the SYSCALL form with the number in v1, as generated code does.
  bool syscall(R5900Context& ctx, int32_t number) {
    ctx.r[kV1].s64[0] = number;
    // The last argument is the number encoded in the instruction. With 0 there, the number in v1
    // is the one chosen.
    return runtime->handleSyscall(rdram, &ctx, 0);
  }

  // Built by a lambda so that the member is already reset and has its pc before any SetUp runs.
  R5900Context ctx = [] {
    R5900Context fresh;
    fresh.reset();
    fresh.pc = kAfterSyscallPc;
    return fresh;
  }();
};

TEST_F(SyscallDispatcherTest, ServedNumbersAnswerInV0) {
  struct Case {
    int32_t number;
    int64_t expectedV0;
  };
  // A marker for v0. The two numbers listed as "none" are dispatched successfully yet must leave
  // the register as it was.
  constexpr int64_t kUntouched = 0x1122334455667788;
  const Case cases[] = {
      {1, 0}, {97, 0}, {98, 0}, {120, 0}, {-120, 0}, {133, 0}, {124, kUntouched}, {-124, kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ctx.r[kV0].s64[0] = kUntouched;
    ctx.r[kV0].u64[1] = 0xFFFF;
    EXPECT_TRUE(ps2_syscalls::dispatchSyscall(c.number, rdram, &ctx, runtime.get()));
    EXPECT_EQ(ctx.r[kV0].s64[0], c.expectedV0);
    // An answer clears the upper half of the 128-bit register too, so the 0xFFFF put there
    // survives only where nothing was written.
    EXPECT_EQ(ctx.r[kV0].u64[1], c.expectedV0 == kUntouched ? 0xFFFFu : 0u);
  }
}

// The report must be made before the answer: it shows v0 as 0x77, and only afterwards is v0 zero.
// Arguments are printed as their low 32 bits, so the all-ones a3 appears as 0xffffffff. The call
// still counts as handled and returns true.
TEST_F(SyscallDispatcherTest, UnservedNumberIsReportedAndAnsweredWithZero) {
  ctx.pc = 0x00123450;
  ctx.r[kRa].u64[0] = 0x00100ABC;
  ctx.r[kA0].u64[0] = 0xA0;
  ctx.r[kA0 + 1].u64[0] = 0xA1;
  ctx.r[kA0 + 2].u64[0] = 0xA2;
  ctx.r[kA0 + 3].u64[0] = 0xFFFFFFFFFFFFFFFF;
  ctx.r[kV0].u64[0] = 0x77;
  testing::internal::CaptureStderr();
  EXPECT_TRUE(syscall(ctx, 0x3456));
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(first,
            "[Syscall TODO] encoded=0x0 v1=0x3456 v0=0x77 a0=0xa0 a1=0xa1 a2=0xa2 a3=0xffffffff pc=0x123450\n"
            "Warning: Unimplemented PS2 syscall called. PC=0x123450, RA=0x100abc, Encoded=0x0, v0=0x77, v1=0x3456, "
            "Chosen=0x3456\n"
            "  Args: $a0=0xa0, $a1=0xa1, $a2=0xa2, $a3=0xffffffff\n"
            "  -> Unknown syscallId=0x3456 hits=1\n");
  EXPECT_EQ(ctx.r[kV0].u64[0], 0u);

  // Only the 5000th and 10000th hit print the hit line again.
  testing::internal::CaptureStderr();
  // Starts at 2 because the call above was hit 1; the count for a number carries over from call to
  // call.
  for (int hit = 2; hit <= 10000; ++hit) {
    syscall(ctx, 0x3456);
  }
  const std::string later = testing::internal::GetCapturedStderr();
  size_t hitLines = 0;
  // Counts the hit lines alone, since other parts of the report may be printed on each call.
  for (size_t at = later.find("  -> Unknown"); at != std::string::npos; at = later.find("  -> Unknown", at + 1)) {
    ++hitLines;
  }
  EXPECT_EQ(hitLines, 2u);
  EXPECT_NE(later.find("  -> Unknown syscallId=0x3456 hits=5000\n"), std::string::npos);
  EXPECT_NE(later.find("  -> Unknown syscallId=0x3456 hits=10000\n"), std::string::npos);
}

TEST_F(SyscallDispatcherTest, SyscallInADelaySlotIsTheFatalGuestError) {
  // Number 1 is normally answered with 0, so the error can come only from this flag.
  ctx.inDelaySlot = 1;
  try {
    syscall(ctx, 1);
    // Reached only if the call returned, which would otherwise pass unnoticed because the catch
    // block would be skipped.
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(),
                 "Attempted to execute a syscall inside a branch delay slot! This breaks the atomic basic block model "
                 "and is structurally unsupported by the emulator.");
  }
}

// The built-in handler for 1 would answer 0 and an unwritten v0 would still be 5, so -1 shows that
// the override was found, could not be run and was not replaced by the built-in.
TEST_F(SyscallDispatcherTest, OverrideWithoutHostFunctionAnswersMinusOneWithoutTheBuiltIn) {
  runtime->setSyscallOverride(rdram, 1, kNoCode);
  ctx.r[kV0].u64[0] = 5;
  EXPECT_TRUE(syscall(ctx, 1));
  EXPECT_EQ(ctx.r[kV0].s64[0], -1);
  EXPECT_EQ(scheduler->currentThreadId(), 1);  // the call opened the kernel on thread 1
}

// The -99 defaults tell a result that was never recorded from a real 0 or -1.
struct Probe {
  int overrideRuns = 0;
  // What v0 held after the override's own syscall.
  int64_t innerResult = -99;
  int32_t overrideThread = 0;
  // Compared with callerSp to show that the override is entered with a different stack pointer.
  uint32_t overrideSp = 0;
  uint32_t callerSp = 0;
  int64_t callerResult = -99;
  bool served = false;
};
Probe probe;

// Returns only when the syscall is answered in place. When an override is started, control unwinds
// to the loop and the statement after this call does not run.
void issueSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t number) {
  ctx->r[kV1].s64[0] = number;
  runtime->handleSyscall(rdram, ctx, 0);
}

// The game's own handler issues the same number again, then answers 0x4242.
void guestOverride(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Bounds the recursion: if the inner syscall led back here, overrideRuns would reach 2 and the
  // handler would give up.
  if (overLimit(runtime, ++probe.overrideRuns, 1)) {
    return;
  }
  probe.overrideThread = runtime->scheduler()->currentThreadId();
  probe.overrideSp = ctx->r[kSp].u32[0];
  const int32_t number = static_cast<int32_t>(ctx->r[kV1].u32[0]);
  // Neither 0 nor the final answer, so a 0 in innerResult must have been written by the built-in
  // handler.
  ctx->r[kV0].u64[0] = 0x99;
  issueSyscall(rdram, ctx, runtime, number);
  probe.innerResult = ctx->r[kV0].s64[0];
  ctx->r[kV0].u64[0] = 0x4242;
  // Returning through ra, as a guest function does, ends the override and lets the caller go on
  // with 0x4242 in v0.
  ctx->pc = ctx->r[kRa].u32[0];
}

// Issues no syscall of its own: number 200 has no built-in handler, so an inner call would produce
// a report.
void simpleOverride(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  if (overLimit(runtime, ++probe.overrideRuns, 1)) {
    return;
  }
  ctx->r[kV0].u64[0] = 0x4242;
  ctx->pc = ctx->r[kRa].u32[0];
}

// The table holds plain function pointers, so the number is passed as a template argument.
template <int32_t Number>
void callerThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  probe.callerSp = ctx->r[kSp].u32[0];
  // Must be set before the syscall, because the unwinding skips the rest of this function and the
  // caller resumes at this pc.
  ctx->pc = kAfterSyscallPc;
  // The test ends this capture after the loop, so it also covers what is printed while the
  // override runs.
  testing::internal::CaptureStderr();
  probe.served = true;
  issueSyscall(rdram, ctx, runtime, Number);
  ADD_FAILURE() << "the override did not unwind to the loop";
}

// Runs once the override has returned; v0 then holds the answer as the caller sees it.
void afterSyscall(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  probe.callerResult = ctx->r[kV0].s64[0];
  runtime->requestStop();
}

class SyscallOverrideTest : public SyscallDispatcherTest {
 protected:
  void SetUp() override {
    SyscallDispatcherTest::SetUp();
    probe = Probe{};
    // The default override; a test may put another function at this address before the loop
    // starts.
    table.set(kOverridePc, guestOverride);
    table.set(kAfterSyscallPc, afterSyscall);
  }
};

// The caller puts 1 in v1 and is unwound. The override then runs on thread 1, its own syscall 1 is
// answered with 0 in place, and the caller resumes with 0x4242.
TEST_F(SyscallOverrideTest, OverrideRunsFirstAndItsOwnSyscallReachesTheBuiltInHandler) {
  table.set(kBootPc, callerThread<1>);
  runtime->setSyscallOverride(rdram, 1, kOverridePc);
  attach(kBootPc);

  runLoopBounded();
  const std::string report = testing::internal::GetCapturedStderr();

  EXPECT_EQ(probe.overrideRuns, 1);
  EXPECT_EQ(probe.overrideThread, 1);  // on the calling thread
  EXPECT_NE(probe.overrideSp, probe.callerSp);
  EXPECT_EQ(probe.innerResult, 0);  // returnZero, not the override again
  EXPECT_EQ(probe.callerResult, 0x4242);
  EXPECT_EQ(report, "");
}

// 200 is not in the table, so an empty report shows that overrides are consulted before a number
// is judged unknown.
TEST_F(SyscallOverrideTest, OverrideServesANumberOutsideTheTableWithoutAReport) {
  table.set(kBootPc, callerThread<200>);
  table.set(kOverridePc, simpleOverride);
  runtime->setSyscallOverride(rdram, 200, kOverridePc);
  attach(kBootPc);

  runLoopBounded();
  const std::string report = testing::internal::GetCapturedStderr();

  EXPECT_EQ(probe.overrideRuns, 1);
  EXPECT_EQ(probe.callerResult, 0x4242);
  EXPECT_EQ(report, "");
}

}  // namespace
