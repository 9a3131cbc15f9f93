/*
 * Exercises how the runtime moves control from one guest address to another: running the host
 * function for a target, charging cycles, caching lookups and reporting targets without a
 * function. Small guest functions count their runs and leave pc in different places, while the
 * fixture supplies a table of 64 word slots, a runtime and a register context. A test fills slots,
 * transfers or resolves, then compares the result, pc and the counters. A slot must be set before
 * its first lookup, because answers stay cached until the dispatch generation changes.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "kernel/ee_scheduler.h"
#include "runtime_test_support.h"

namespace {

constexpr uint32_t kTableStart = 0x100000;
constexpr uint32_t kTableEnd = 0x100100;
constexpr uint32_t kCallee = 0x100040;
constexpr uint32_t kBranch = 0x100010;
constexpr uint32_t kReturn = 0x100018;

// Guest functions are plain function pointers and cannot capture state, so they report through
// these globals; SetUp clears them to keep tests independent.
int calls = 0;
int otherCalls = 0;

void returnsToRa(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ++calls;
  ctx->pc = ctx->r[31].u32[0];
}
void leavesPcAtEntry(uint8_t*, R5900Context*, PS2Runtime*) { ++calls; }
void setsPcToZero(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ++calls;
  ctx->pc = 0;
}
void goesElsewhere(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ++calls;
  ctx->pc = 0x100080;
}
void otherFunction(uint8_t*, R5900Context* ctx, PS2Runtime*) {
  ++otherCalls;
  ctx->pc = ctx->r[31].u32[0];
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls = 0;
    otherCalls = 0;
    ctx.resetForBoot();
    ctx.r[31].u32[0] = kReturn;
    runtime->cycleBudget = 1000;
  }

  bool jal(uint32_t target, uint32_t returnPc = kReturn) {
    return runtime->transferControl(nullptr, &ctx, target, kBranch, returnPc, TransferKind::DirectCall, "JAL");
  }

  // Members are destroyed in reverse order, so the table outlives the runtime that looks functions
  // up in it.
  TestDispatchTable table{kTableStart, kTableEnd};
  std::unique_ptr<PS2Runtime> runtime = makeRuntime();
  R5900Context ctx{};
};

TEST_F(DispatchTest, CallResultFollowsWhereTheCalleeLeftPc) {
  struct Case {
    const char* name;
    GuestFunction callee;
    uint32_t returnPc;
    bool expected;
    uint32_t pcAfter;
  };
  // A callee that leaves pc at its entry counts as having returned, and pc is moved on to
  // returnPc. In the last row pc and returnPc are both 0, yet the result is false: a zero pc is
  // not a return, whatever returnPc says.
  const Case cases[] = {
      {"returns to ra", returnsToRa, kReturn, true, kReturn},
      {"leaves pc at its entry", leavesPcAtEntry, kReturn, true, kReturn},
      {"goes elsewhere", goesElsewhere, kReturn, false, 0x100080},
      {"pc 0 even when 0 is the return pc", setsPcToZero, 0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    table.set(kCallee, c.callee);
    // Without the bump, the second row would still run the function that the first row left in the
    // cache.
    bumpDispatchGeneration();
    EXPECT_EQ(jal(kCallee, c.returnPc), c.expected);
    EXPECT_EQ(ctx.pc, c.pcAfter);
    EXPECT_EQ(calls, 1);
  }
}

TEST_F(DispatchTest, JumpsNeverCallTheirTarget) {
  table.set(kCallee, returnsToRa);
  for (TransferKind kind : {TransferKind::DirectJump, TransferKind::IndirectJump}) {
    EXPECT_FALSE(runtime->transferControl(nullptr, &ctx, kCallee, kBranch, 0, kind, "J"));
    EXPECT_EQ(ctx.pc, kCallee);
  }
  EXPECT_EQ(calls, 0);
  // The dispatch loop is the one that runs a jump target.
  EXPECT_EQ(runtime->resolveGuestFunction(kCallee), &returnsToRa);
}

TEST_F(DispatchTest, EachTransferChargesEightCyclesAndBudgetEightTakesTheSchedulerPath) {
  table.set(kCallee, returnsToRa);
  runtime->cycleBudget = 9;
  EXPECT_TRUE(jal(kCallee));
  EXPECT_EQ(runtime->cycleBudget, 1u);
  EXPECT_EQ(runtime->cyclesCharged, 8u);
  EXPECT_EQ(runtime->scheduler()->eeClock(), 0u);

  // With a budget of 9 the charge left 1 and the scheduler clock stood still. Here 8 - 8 reaches
  // 0, so the scheduler adds the charged cycles to its clock and a new budget is handed out.
  // Clearing cyclesCharged first keeps the earlier 8 cycles out of the expected clock.
  runtime->cycleBudget = 8;
  runtime->cyclesCharged = 0;
  EXPECT_TRUE(jal(kCallee));
  EXPECT_EQ(runtime->scheduler()->eeClock(), 8u);
  EXPECT_EQ(runtime->cyclesCharged, 0u);
  EXPECT_GT(runtime->cycleBudget, 0u);
  EXPECT_EQ(calls, 2);
}

TEST_F(DispatchTest, ACheckpointReturnsFalseBeforeAnyLookup) {
  table.set(kCallee, returnsToRa);
  runtime->requestStop();
  EXPECT_FALSE(jal(kCallee));
  // pc already holds the target when the checkpoint fires, so the context names where to go on
  // although the callee has not run.
  EXPECT_EQ(ctx.pc, kCallee);
  EXPECT_EQ(calls, 0);
}

TEST_F(DispatchTest, ChargeCyclesFastCountsZeroAsOneAndAsksTheSchedulerWhenExhausted) {
  runtime->cycleBudget = 2;
  EXPECT_FALSE(chargeCyclesFast(runtime.get(), 0));
  EXPECT_EQ(runtime->cycleBudget, 1u);
  EXPECT_EQ(runtime->cyclesCharged, 1u);

  runtime->cycleBudget = 32;
  EXPECT_FALSE(chargeCyclesFast(runtime.get(), 32));
  EXPECT_EQ(runtime->scheduler()->eeClock(), 33u);  // the 32 plus the one charged before
  runtime->requestStop();
  // The result reports the stop, not an exhausted budget: the charge of 32 above used up its
  // budget too and returned false.
  EXPECT_TRUE(chargeCyclesFast(runtime.get(), 32));
}

TEST_F(DispatchTest, UnalignedTargetsNeverResolve) {
  table.set(kCallee, returnsToRa);
  testing::internal::CaptureStderr();
  // This address lies inside the slot of a registered function, so rounding it down to a word
  // would wrongly run returnsToRa.
  EXPECT_FALSE(jal(kCallee + 2));
  EXPECT_EQ(ctx.pc, kCallee + 2);
  EXPECT_FALSE(runtime->hasGuestFunction(kCallee + 2));
  EXPECT_EQ(runtime->resolveGuestFunction(kCallee + 2), &reportUnresolvedDispatch);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(calls, 0);
  for (const DispatchCacheEntry& entry : runtime->dispatchCache) {
    EXPECT_NE(entry.guestPc, kCallee + 2);
  }
}

TEST_F(DispatchTest, NoStaleCacheEntrySurvivesAGenerationChange) {
  table.set(kCallee, returnsToRa);
  EXPECT_TRUE(jal(kCallee));
  // A slot written behind the cache's back is not seen...
  table.set(kCallee, otherFunction);
  EXPECT_TRUE(jal(kCallee));
  EXPECT_EQ(calls, 2);
  // ...until something changes the answer the proper way.
  ASSERT_TRUE(replaceMainTableFunction(kCallee, otherFunction));
  EXPECT_TRUE(jal(kCallee));
  EXPECT_EQ(otherCalls, 1);
  EXPECT_TRUE(runtime->hasGuestFunction(kCallee));
  EXPECT_EQ(runtime->resolveGuestFunction(kCallee), &otherFunction);
}

TEST_F(DispatchTest, OnlyTheFirstMissingTargetPrintsTheReport) {
  ctx.r[4].u32[0] = 0x2000000;  // a0 outside RAM: its block is unreadable
  testing::internal::CaptureStderr();
  EXPECT_FALSE(jal(0x100044));
  const std::string first = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ctx.pc, 0x100044u);
  EXPECT_NE(first.find("[guest-branch:missing-target] kind=DirectCall op=JAL source=0x100010 target=0x100044 "
                       "pc=0x100044 ra=0x100018"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find("a0=0x2000000"), std::string::npos);
  EXPECT_NE(first.find(" a0Readable=no"), std::string::npos);
  EXPECT_NE(first.find(" policy=1 trace="), std::string::npos);

  testing::internal::CaptureStderr();
  // Another address and another kind of transfer still print nothing, so the limit is not kept per
  // target; pc moves to the target all the same.
  EXPECT_FALSE(runtime->transferControl(nullptr, &ctx, 0x100048, kBranch, 0, TransferKind::IndirectJump, "JR"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ctx.pc, 0x100048u);
}

TEST_F(DispatchTest, ReportReadsTheWordBlocksAtA0AndS0FromRam) {
  std::vector<uint8_t> ram(0x2000000, 0);
  auto word = [&](uint32_t address, uint32_t value) { std::memcpy(&ram[address], &value, 4); };
  ctx.r[4].u32[0] = 0x1000;  // a0 -> vtable pointer in its first word
  word(0x1000, 0x2000);
  word(0x2000, 0xAAAA);
  ctx.r[16].u32[0] = 0x1FFFFF8;  // s0: its block runs past the end of RAM
  word(0x1FFFFF8, 0x1234);
  testing::internal::CaptureStderr();
  runtime->transferControl(ram.data(), &ctx, 0x100044, kBranch, kReturn, TransferKind::DirectCall, nullptr);
  const std::string line = testing::internal::GetCapturedStderr();
  EXPECT_NE(line.find(" op=<unknown> "), std::string::npos);
  EXPECT_NE(line.find(" a0Readable=yes a0[0]=0x2000 "), std::string::npos) << line;
  // Only 8 bytes remain between 0x1FFFFF8 and 0x2000000. The readable flag speaks for the whole
  // 16-byte block, while the words are fetched one by one: s0[0] still shows 0x1234, and the words
  // past the end show 0.
  EXPECT_NE(line.find(" s0Readable=no s0[0]=0x1234 s0[4]=0x0 s0[8]=0x0 s0[c]=0x0"), std::string::npos) << line;
  EXPECT_NE(line.find(" recordReadable=no record[0]=0x0"), std::string::npos) << line;
  // The vtable address is the word found at a0: 0x1000 holds 0x2000, and 0x2000 holds 0xaaaa.
  EXPECT_NE(line.find(" vtableReadable=yes vtbl[0]=0xaaaa "), std::string::npos) << line;
}

TEST_F(DispatchTest, AnAddressWithoutHostFunctionEndsTheGuestThread) {
  EXPECT_FALSE(runtime->hasGuestFunction(0x100044));
  testing::internal::CaptureStderr();
  // A failed lookup yields a callable handler instead of null, so the result can be invoked like
  // any other guest function.
  GuestFunction function = runtime->resolveGuestFunction(0x100044);
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(function, &reportUnresolvedDispatch);
  // The bounds printed are the registered table's own.
  EXPECT_NE(error.find("Error: No exact recompiled function for guest PC 0x100044 tableBase=0x100000 "
                       "tableEnd=0x100100 codeRegion=no trace="),
            std::string::npos)
      << error;

  // The handler takes its target from ctx.pc, and having no branch to name it prints source 0x0
  // and op=dispatch. It then throws, so guest code cannot carry on from there.
  ctx.pc = 0x100044;
  testing::internal::CaptureStderr();
  EXPECT_THROW(function(nullptr, &ctx, runtime.get()), std::runtime_error);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("kind=IndirectJump op=dispatch source=0x0 target=0x100044"), std::string::npos) << report;
}

TEST_F(DispatchTest, VerboseLogsTraceTheBootCallStageByStage) {
  TestDispatchTable bootTable(0x10B000, 0x10F000);
  bootTable.set(0x10E620, leavesPcAtEntry);
  setenv("VORLANE_VERBOSE_LOGS", "1", 1);
  ctx.r[31].u32[0] = 0x10B208;
  testing::internal::CaptureStderr();
  // A non-fatal check lets a failure still reach unsetenv; the variable belongs to the whole
  // process and could change the output of later tests.
  EXPECT_TRUE(runtime->transferControl(nullptr, &ctx, 0x10E620, 0x10B200, 0x10B208, TransferKind::DirectCall, "JAL"));
  const std::string trace = testing::internal::GetCapturedStderr();
  unsetenv("VORLANE_VERBOSE_LOGS");
  // The callee leaves pc at 0x10e620, which is why a fixup stage appears before the return stage
  // and moves pc to 0x10b208.
  EXPECT_EQ(trace,
            "[vorlane:boot105-dispatch] stage=entry checkpoint=0 pc=0x10e620 ra=0x10b208 target=0x10e620 "
            "fallthrough=0x10b208\n"
            "[vorlane:boot105-dispatch] stage=after-target pc=0x10e620 ra=0x10b208 entry=0x10e620 "
            "fallthrough=0x10b208 stop=0\n"
            "[vorlane:boot105-dispatch] stage=entrypc-fixup pc=0x10b208\n"
            "[vorlane:boot105-dispatch] stage=return result=1 pc=0x10b208 expected=0x10b208\n");
}

TEST(RecentCallTrace, ListsTheLast64TargetsOldestFirst) {
  std::string emptyTrace;
  std::string shortTrace;
  std::string fullTrace;
  // The trace belongs to the host thread: a fresh one starts empty.
  std::thread worker([&] {
    TestDispatchTable table(kTableStart, kTableEnd);
    for (uint32_t pc = kTableStart; pc < kTableEnd; pc += 4) {
      table.set(pc, returnsToRa);
    }
    auto runtime = makeRuntime();
    emptyTrace = recentCallTraceText();
    runtime->resolveGuestFunction(0x100000);
    runtime->hasGuestFunction(0x100008);  // leaves no trace
    runtime->resolveGuestFunction(0x10000C);
    shortTrace = recentCallTraceText();
    // Of these 70 calls the last 64, i = 6 to 69, push out everything older. The oldest kept is
    // 0x100000 + 4 * 6 = 0x100018; the newest, with 69 % 64 = 5, is 0x100014.
    for (uint32_t i = 0; i < 70; ++i) {
      runtime->resolveGuestFunction(kTableStart + 4 * (i % 64));
    }
    fullTrace = recentCallTraceText();
  });
  worker.join();
  EXPECT_EQ(emptyTrace, "(empty)");
  EXPECT_EQ(shortTrace, "0x100000 -> 0x10000c");
  EXPECT_EQ(fullTrace.rfind("0x100018 -> 0x10001c -> ", 0), 0u) << fullTrace;
  EXPECT_EQ(fullTrace.substr(fullTrace.size() - 20), "0x100010 -> 0x100014") << fullTrace;
  size_t arrows = 0;
  for (size_t at = fullTrace.find(" -> "); at != std::string::npos; at = fullTrace.find(" -> ", at + 1)) {
    ++arrows;
  }
  EXPECT_EQ(arrows, 63u);
}

}  // namespace
