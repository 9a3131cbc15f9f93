/*
 * Runs guest calls that the scheduler inserts into a thread, either nested at the thread's own
 * request or queued like an interrupt. Host functions placed in the table at made-up guest
 * addresses play the guest code; each notes its entry in the shared probe, and the tests compare
 * the recorded order, stacks and registers. A host function sets ctx->pc to where its code goes
 * on, and a call ends when its pc becomes 0. When a call has ended, its completion runs and may
 * change the context that is resumed. The run loop goes on until one of the functions requests a
 * stop.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
constexpr uint32_t kContinuePc = 0x100010;
constexpr uint32_t kFinalPc = 0x100020;
constexpr uint32_t kHandlerPc = 0x100400;
constexpr uint32_t kInnerHandlerPc = 0x100500;
constexpr uint64_t kThreadS0 = 0x5151;

// One noted entry. For a completion, sp is taken from the resumed context and a0 from the finished
// one, while thread and interruptContext keep fixed values and say nothing.
struct Call {
  std::string what;
  int32_t thread = 0;
  uint32_t sp = 0;
  uint32_t a0 = 0;
  bool interruptContext = false;
};

struct Probe {
  std::vector<Call> calls;
  int handlerRuns = 0;
  int bootRuns = 0;
};
// Global because the table takes plain functions, which cannot capture a fixture. SetUp() resets
// it, so that nothing carries over from one test to the next.
Probe probe;

EeScheduler& schedulerOf(PS2Runtime* runtime) { return *runtime->scheduler(); }

void note(PS2Runtime* runtime, const std::string& what, const R5900Context& ctx) {
  EeScheduler& scheduler = schedulerOf(runtime);
  probe.calls.push_back(
      {what, scheduler.currentThreadId(), ctx.r[kSp].u32[0], ctx.r[kA0].u32[0], scheduler.isInInterruptDispatch()});
}

GuestInvocation callOf(GuestInvocationKind kind, uint32_t pc, uint32_t a0) {
  GuestInvocation call;
  call.kind = kind;
  call.context.pc = pc;
  call.context.r[kA0].u64[0] = a0;
  // Passing v0 on to the resumed context shows that a completion can hand a result back: the
  // handler's 0x55 turns up later as "final v0=85".
  call.completion = [](R5900Context& finished, R5900Context& resumed) {
    probe.calls.push_back({"completion", 0, resumed.r[kSp].u32[0], finished.r[kA0].u32[0], false});
    // The a0 of the resumed context tells which caller the call goes back to.
    probe.calls.back().what += "(resumed a0=" + std::to_string(resumed.r[kA0].u32[0]) + ")";
    resumed.r[kV0] = finished.r[kV0];
  };
  return call;
}

// Returns to pc 0, as the guest function's jr ra does with ra = 0.
void handler(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "handler", *ctx);
  // The count puts a bound on entries, so that a call which is started over and over cannot keep
  // the loop going.
  if (overLimit(runtime, ++probe.handlerRuns, 8)) {
    return;
  }
  ctx->r[kV0].u64[0] = 0x55;
  ctx->pc = ctx->r[kRa].u32[0];
}

void finalStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "final v0=" + std::to_string(ctx->r[kV0].u32[0]), *ctx);
  runtime->requestStop();
}

class GuestInvocationsTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    probe = Probe{};
    table.set(kHandlerPc, handler);
    table.set(kFinalPc, finalStop);
  }
};

void startOneNestedCall(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "boot", *ctx);
  // The resume address is set before the call is started. With pc still at kBootPc, the thread
  // would enter this function again and start another call.
  ctx->pc = kFinalPc;
  schedulerOf(runtime).runNestedInvocation(callOf(GuestInvocationKind::LibraryPreCall, kHandlerPc, 7));
}

TEST_F(GuestInvocationsTest, NestedCallRunsOnItsOwnStackAndItsCompletionRunsWhenItReturns) {
  table.set(kBootPc, startOneNestedCall);
  attach(kBootPc);

  runLoopBounded();

  ASSERT_EQ(probe.calls.size(), 4u);
  EXPECT_EQ(probe.calls[0].what, "boot");
  EXPECT_EQ(probe.calls[1].what, "handler");
  EXPECT_EQ(probe.calls[1].thread, 1);
  EXPECT_FALSE(probe.calls[1].interruptContext);
  // Slots are keyed by thread id in the upper 32 bits and nesting depth in the lower ones, so this
  // is thread 1 at depth 0.
  const uint32_t slot = scheduler->invocationStackSlots().at(uint64_t{1} << 32);
  EXPECT_EQ(probe.calls[1].sp, slot);
  EXPECT_NE(probe.calls[1].sp, probe.calls[0].sp);
  // The stack pointer is kept 16-byte aligned.
  EXPECT_EQ(slot & 15, 0u);
  EXPECT_EQ(probe.calls[2].what, "completion(resumed a0=0)");
  EXPECT_EQ(probe.calls[2].sp, probe.calls[0].sp);  // resumed: the thread's own context
  EXPECT_EQ(probe.calls[3].what, "final v0=85");
}

// Starts a nested call twice in a row; the first one starts a nested call of
// its own.
void nestTwice(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "boot", *ctx);
  if (overLimit(runtime, ++probe.bootRuns, 3)) {
    return;
  }
  // The first run starts the outer call and comes back here; the second starts the plain handler
  // and goes on to the final stop.
  ctx->pc = probe.bootRuns == 2 ? kFinalPc : kBootPc;
  const uint32_t target = probe.bootRuns == 1 ? kInnerHandlerPc : kHandlerPc;
  schedulerOf(runtime).runNestedInvocation(callOf(GuestInvocationKind::LibraryPreCall, target, 0));
}

void startInnerCall(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "outer", *ctx);
  // Ends the outer call as soon as the inner one has returned.
  ctx->pc = 0;
  schedulerOf(runtime).runNestedInvocation(callOf(GuestInvocationKind::LibraryPreCall, kHandlerPc, 0));
}

TEST_F(GuestInvocationsTest, StackSlotsAreKeptPerThreadAndNestingDepth) {
  table.set(kBootPc, nestTwice);
  table.set(kInnerHandlerPc, startInnerCall);
  attach(kBootPc);

  runLoopBounded();

  std::vector<uint32_t> outerSps;
  std::vector<uint32_t> handlerSps;
  for (const Call& call : probe.calls) {
    if (call.what == "outer") outerSps.push_back(call.sp);
    if (call.what == "handler") handlerSps.push_back(call.sp);
  }
  ASSERT_EQ(outerSps.size(), 1u);
  // The handler runs once at depth 1, inside the outer call, and once at depth 0, called by the
  // boot code. Three calls thus need two slots.
  ASSERT_EQ(handlerSps.size(), 2u);
  EXPECT_NE(handlerSps[0], outerSps[0]);  // depth 1 inside depth 0
  EXPECT_EQ(handlerSps[1], outerSps[0]);  // a later call at depth 0 reuses its slot
  EXPECT_EQ(scheduler->invocationStackSlots().size(), 2u);
}

void startThreeExitHandlers(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "boot", *ctx);
  // Marks the thread's own context, so that the last completion can be seen to resume the thread
  // and not another call.
  ctx->r[kA0].u64[0] = 99;
  ctx->pc = kFinalPc;
  std::vector<GuestInvocation> calls;
  for (uint32_t tag = 1; tag <= 3; ++tag) {
    calls.push_back(callOf(GuestInvocationKind::ThreadExit, kHandlerPc, tag));
  }
  schedulerOf(runtime).runNestedInvocations(std::move(calls));
}

TEST_F(GuestInvocationsTest, SeveralNestedCallsRunInListOrderEachOnItsDepthsStack) {
  table.set(kBootPc, startThreeExitHandlers);
  attach(kBootPc);

  runLoopBounded();

  std::vector<std::string> order;
  std::vector<uint32_t> sps;
  for (const Call& call : probe.calls) {
    if (call.what == "handler") {
      order.push_back("handler " + std::to_string(call.a0));
      sps.push_back(call.sp);
    } else if (call.what.rfind("completion", 0) == 0) {
      order.push_back(call.what);
    }
  }
  // The calls are stacked with the first one on top. When handler 1 ends, the context below it is
  // that of handler 2, hence a0=2; below handler 3 lies the thread itself with 99.
  const std::vector<std::string> expected = {"handler 1", "completion(resumed a0=2)",
                                             "handler 2", "completion(resumed a0=3)",
                                             "handler 3", "completion(resumed a0=99)"};
  EXPECT_EQ(order, expected);
  ASSERT_EQ(sps.size(), 3u);
  EXPECT_NE(sps[0], sps[1]);
  EXPECT_NE(sps[1], sps[2]);
  EXPECT_NE(sps[0], sps[2]);
}

// A guest thread that works until the budget check sends it back, then stops
// on its next entry; it keeps s0 as its own state.
void busyThenStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "boot s0=" + std::to_string(ctx->r[kS0].u64[0]), *ctx);
  if (overLimit(runtime, ++probe.bootRuns, 2)) {
    return;
  }
  if (probe.bootRuns == 2) {
    runtime->requestStop();
    return;
  }
  ctx->r[kS0].u64[0] = kThreadS0;
  GuestInvocation interrupt = callOf(GuestInvocationKind::Interrupt, kHandlerPc, 3);
  // A call may come without a completion. It then leaves no entry of its own, which is why the
  // test expects three entries.
  interrupt.completion = nullptr;
  schedulerOf(runtime).queueGuestInvocation(std::move(interrupt));
  // Set before the loop, so that the thread goes on at kContinuePc once the budget check sends it
  // back.
  ctx->pc = kContinuePc;
  // Charges 32 cycles a turn, as guest code does in a loop. The queued call should make a charge
  // return true within the limit of ten turns.
  for (int spins = 0; !chargeCyclesFast(runtime, 32); ++spins) {
    if (overLimit(runtime, spins, 10)) {
      return;
    }
  }
}

void clobberS0Handler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // Changes s0 in the handler's own context. If that context were shared with the thread, the boot
  // code would see 0xDEAD on its second entry and not 0x5151.
  ctx->r[kS0].u64[0] = 0xDEAD;
  handler(rdram, ctx, runtime);
}

TEST_F(GuestInvocationsTest, QueuedCallInterruptsTheRunningThreadLikeAnInterrupt) {
  table.set(kBootPc, busyThenStop);
  table.set(kContinuePc, busyThenStop);
  table.set(kHandlerPc, clobberS0Handler);
  attach(kBootPc);

  runLoopBounded();

  ASSERT_EQ(probe.calls.size(), 3u);
  EXPECT_EQ(probe.calls[0].what, "boot s0=0");
  EXPECT_EQ(probe.calls[1].what, "handler");
  EXPECT_EQ(probe.calls[1].thread, 1);
  EXPECT_TRUE(probe.calls[1].interruptContext);
  EXPECT_EQ(probe.calls[1].a0, 3u);
  // 0x5151 is noted in decimal, as 20817.
  EXPECT_EQ(probe.calls[2].what, "boot s0=" + std::to_string(kThreadS0));  // its own context, untouched
  EXPECT_FALSE(scheduler->isInInterruptDispatch());
}

void queueWhileNested(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "nested", *ctx);
  // Queued while the nested call is still at work. The loop then gives control back halfway
  // through the call, a point where the scheduler could wrongly let the queued call in.
  schedulerOf(runtime).queueGuestInvocation(callOf(GuestInvocationKind::Interrupt, kHandlerPc, 5));
  for (int spins = 0; !chargeCyclesFast(runtime, 32); ++spins) {
    if (overLimit(runtime, spins, 10)) {
      return;
    }
  }
  // The call goes on at a second address and ends there, so that its two halves are noted
  // separately.
  ctx->pc = kInnerHandlerPc + 4;  // the rest of the nested call
}

void finishNested(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "nested end", *ctx);
  ctx->pc = 0;
}

void startNestedThenFinish(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "boot", *ctx);
  ctx->pc = kFinalPc;
  schedulerOf(runtime).runNestedInvocation(callOf(GuestInvocationKind::SifRpcEnd, kInnerHandlerPc, 0));
}

TEST_F(GuestInvocationsTest, QueuedCallWaitsUntilTheRunningNestedCallHasReturned) {
  table.set(kBootPc, startNestedThenFinish);
  table.set(kInnerHandlerPc, queueWhileNested);
  table.set(kInnerHandlerPc + 4, finishNested);
  attach(kBootPc);

  runLoopBounded();

  std::vector<std::string> order;
  for (const Call& call : probe.calls) {
    // Cuts off the part about the resumed a0, since the order alone matters here. Names without a
    // parenthesis stay whole, because find() then gives npos.
    order.push_back(call.what.substr(0, call.what.find('(')));
  }
  // The final entry comes last: the queued call runs before the thread's own
  // code goes on, but only after the nested call has ended.
  const std::vector<std::string> expected = {"boot",    "nested",     "nested end", "completion",
                                             "handler", "completion", "final v0=85"};
  EXPECT_EQ(order, expected);
}

void returnToAMissingAddress(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "boot", *ctx);
  ctx->pc = kFinalPc;
  // No host function is registered for kNoCode, so the call has nothing to run.
  schedulerOf(runtime).runNestedInvocation(callOf(GuestInvocationKind::LibraryPreCall, kNoCode, 4));
}

TEST_F(GuestInvocationsTest, NestedCallWithoutHostFunctionEndsAtOnceAndStillCompletes) {
  table.set(kBootPc, returnToAMissingAddress);
  attach(kBootPc);

  runLoopBounded();

  ASSERT_EQ(probe.calls.size(), 3u);
  EXPECT_EQ(probe.calls[1].what, "completion(resumed a0=0)");
  // The completion still receives the call's own context, with the a0 of 4 it was created with.
  EXPECT_EQ(probe.calls[1].a0, 4u);
  EXPECT_EQ(probe.calls[2].what.rfind("final", 0), 0u);
  // The missing function ends the nested call, not the thread that started it.
  EXPECT_EQ(scheduler->findThread(1)->status, EeThreadStatus::Run);
}

void queueTwoThenSleep(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "boot", *ctx);
  EeScheduler& scheduler = schedulerOf(runtime);
  // Both calls are queued before the thread blocks, so they are waiting when no ordinary thread is
  // left to carry them.
  scheduler.queueGuestInvocation(callOf(GuestInvocationKind::Alarm, kHandlerPc, 1));
  scheduler.queueGuestInvocation(callOf(GuestInvocationKind::Alarm, kInnerHandlerPc, 2));
  ctx->pc = kFinalPc;
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Sleep;
  // Nobody wakes this sleep, so kFinalPc is not reached and the second call has to stop the loop.
  scheduler.blockOnWait(std::move(wait));
}

void noteAndStop(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  note(runtime, "second", *ctx);
  // Stops without ending its call, so the completion of this call does not appear among the four
  // entries.
  runtime->requestStop();
}

TEST_F(GuestInvocationsTest, CallsArrivingWhileNoThreadCanRunShareOnePseudoThread) {
  table.set(kBootPc, queueTwoThenSleep);
  table.set(kInnerHandlerPc, noteAndStop);
  attach(kBootPc);

  runLoopBounded();

  ASSERT_EQ(probe.calls.size(), 4u);
  EXPECT_EQ(probe.calls[1].what, "handler");
  // The first call has ended and left pseudo-thread -1 idle, so the second call gets the same one.
  EXPECT_EQ(probe.calls[1].thread, -1);
  EXPECT_EQ(probe.calls[3].what, "second");
  EXPECT_EQ(probe.calls[3].thread, -1);
  EXPECT_TRUE(probe.calls[3].interruptContext);
  EXPECT_EQ(scheduler->getDebugSnapshot().threads.size(), 1u);  // pseudo-threads stay out of it
}

TEST_F(GuestInvocationsTest, StackRequestWithoutCurrentThreadIsACallerFault) {
  attach(kBootPc);
  // Without enterKernelCall() there is no current thread, and a slot needs a thread id for its
  // key.
  EXPECT_THROW(scheduler->allocateInvocationStack(), std::logic_error);
}

TEST_F(GuestInvocationsTest, ExhaustedStackAreaReusesOnlySlotsWhoseCallHasEnded) {
  attach(kBootPc);
  EeThread& boot = *scheduler->findThread(1);
  scheduler->enterKernelCall(&boot.context, rdram);
  // The number of nested invocations is the depth for which the next slot is requested, so
  // resizing the list imitates calls that start and end.
  const auto nestTo = [&boot](size_t depth) { boot.nestedInvocations.resize(depth); };
  const uint32_t depth0 = scheduler->allocateInvocationStack();
  nestTo(2);
  const uint32_t depth2 = scheduler->allocateInvocationStack();
  ASSERT_NE(depth0, 0u);
  ASSERT_NE(depth2, 0u);
  nestTo(0);
  EXPECT_EQ(scheduler->allocateInvocationStack(), depth0);  // the same (thread, depth), the same stack

  // From here on no new slot can be cut from the stack area, so a request for an unknown depth has
  // to take over a recorded slot.
  runtime->stackTop = runtime->stackFloor;  // the stack area is used up
  // One call is running, on the slot for depth 0, and the request is for depth 1. The slot for
  // depth 2 is therefore the one that is free.
  nestTo(1);
  EXPECT_EQ(scheduler->allocateInvocationStack(), depth2);  // nothing runs at depth 2 any more

  nestTo(3);  // both recorded slots are in use now
  // Capturing starts before the request, because the report is written to stderr on the way to the
  // exception.
  testing::internal::CaptureStderr();
  EXPECT_THROW(scheduler->allocateInvocationStack(), std::runtime_error);
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("[vorlane:invstack-reuse-fail] thread=1 depth=3 cached=2 tick=0 eeCycle="), std::string::npos)
      << report;
}

}  // namespace
