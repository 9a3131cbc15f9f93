/*
 * Blocks guest threads in different ways and checks which of them wake, in what order, at which
 * blank and with what result. addWaiter files a wait under the new thread's id, waitAsTold looks
 * it up and blocks, and a woken thread goes on in recordWake, which logs it and puts it to sleep
 * for good. A Stop event ends the run. The logs and the map are globals, so SetUp clears them for
 * each test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kernel/calls/ps2_syscalls.h"
#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

constexpr uint32_t kBootPc = 0x100000;
constexpr uint32_t kSleepPc = 0x100010;
constexpr uint32_t kWaitPc = 0x100100;
constexpr uint32_t kAfterWakePc = 0x100200;

struct Wake {
  int32_t thread;
  int64_t v0;
  uint64_t vsync;
  bool operator==(const Wake&) const = default;
};
std::vector<Wake> wakes;
std::vector<std::string> events;
// How each created thread waits, by thread id.
std::map<int32_t, std::function<void(uint8_t*, R5900Context*, PS2Runtime*)>> waitOf;

void sleepForever(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = kSleepPc;
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Sleep;
  runtime->scheduler()->blockOnWait(std::move(wait));
}

// The pc is set before the wait blocks, so that a woken thread goes on in recordWake and not here.
// A thread without a filed wait makes at() throw.
void waitAsTold(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ctx->pc = kAfterWakePc;
  waitOf.at(runtime->scheduler()->currentThreadId())(rdram, ctx, runtime);
}

void recordWake(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler& scheduler = *runtime->scheduler();
  wakes.push_back({scheduler.currentThreadId(), ctx->r[kV0].s64[0], scheduler.vsyncCount()});
  events.push_back("guest");
  sleepForever(rdram, ctx, runtime);
}

class GuestWaitTest : public KernelTest {
 protected:
  void SetUp() override {
    setenv("VORLANE_TURBO", "1", 1);
    KernelTest::SetUp();
    wakes.clear();
    events.clear();
    waitOf.clear();
    table.set(kBootPc, sleepForever);
    table.set(kSleepPc, sleepForever);
    table.set(kWaitPc, waitAsTold);
    table.set(kAfterWakePc, recordWake);
    attach(kBootPc);
  }
  void TearDown() override { unsetenv("VORLANE_TURBO"); }

  // The thread is ready but does not run before the loop does, so its wait can be filed once the
  // id is known. Waiters share priority 10, which leaves their order to the scheduler.
  int32_t addWaiter(std::function<void(uint8_t*, R5900Context*, PS2Runtime*)> wait) {
    const int32_t id = addReadyThread(kWaitPc, 10).id;
    waitOf[id] = std::move(wait);
    return id;
  }

  void runUntil(uint64_t cycle) {
    scheduler->addTimedEvent(cycle, 0, {EeTimedEventKind::Stop, 0, 0});
    runLoopBounded();
  }

  // Target and value are captured by copy, because the wait runs long after this call has
  // returned. A value of -1 asks for the parity of the blank as the result.
  static auto untilVsync(uint64_t target, int32_t value) {
    return [target, value](uint8_t*, R5900Context*, PS2Runtime* runtime) {
      runtime->scheduler()->blockUntilVsync(
          target, value, [](R5900Context& ctx) { events.push_back("resume v0=" + std::to_string(ctx.r[kV0].s64[0])); });
    };
  }
};

// A target must be passed, not just reached: 10 wakes at blank 11, 11 at 12 and 12 at 13. With -1
// the result is 0 at odd blank 11 and 1 at even blank 12. The two threads that share blank 11 wake
// in the order they were created.
TEST_F(GuestWaitTest, VsyncWaitersWakeAtTheFirstBlankPastTheirTargetInIdOrder) {
  const int32_t negative = addWaiter(untilVsync(10, -1));
  const int32_t seven = addWaiter(untilVsync(10, 7));
  const int32_t evenField = addWaiter(untilVsync(11, -1));
  const int32_t twelve = addWaiter(untilVsync(12, 3));

  runUntil(13 * scheduler->cyclesPerVsync() + 0x1000);

  const std::vector<Wake> expected = {
      {negative, 0, 11},  // 11 is odd
      {seven, 7, 11},
      {evenField, 1, 12},
      {twelve, 3, 13},  // not woken by blank 12
  };
  EXPECT_EQ(wakes, expected);
  // The resume function runs with the result before the thread's guest code.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "resume v0=0");
  EXPECT_EQ(events[1], "guest");
}

// The run goes on past blank 2, yet both threads wake at blank 1: one with the parity of an odd
// blank, 0, the other with its own value.
TEST_F(GuestWaitTest, WaitNextVsyncWakesAtTheNextBlankWithTheValueOrTheParity) {
  const int32_t parity = addWaiter([](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::waitNextVsync(rdram, ctx, runtime, -1);
  });
  const int32_t value = addWaiter([](uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
    ps2_syscalls::waitNextVsync(rdram, ctx, runtime, 5);
  });

  runUntil(2 * scheduler->cyclesPerVsync() + 0x1000);

  const std::vector<Wake> expected = {{parity, 0, 1}, {value, 5, 1}};
  EXPECT_EQ(wakes, expected);
}

// The event carries id 5 and token 9 but no kind, so the External and the Mpeg waiter both match.
// A difference in either number alone keeps a thread waiting.
TEST_F(GuestWaitTest, ExternalWaitersWakeOnlyForTheirIdAndToken) {
  const auto external = [](EeWaitKind kind, int32_t id, uint64_t token) {
    return [kind, id, token](uint8_t*, R5900Context*, PS2Runtime* runtime) {
      runtime->scheduler()->blockCurrentThread(kind, id, token, {});
    };
  };
  const int32_t first = addWaiter(external(EeWaitKind::External, 5, 9));
  const int32_t movie = addWaiter(external(EeWaitKind::Mpeg, 5, 9));
  const int32_t otherId = addWaiter(external(EeWaitKind::External, 6, 9));
  const int32_t otherToken = addWaiter(external(EeWaitKind::External, 5, 10));
  scheduler->addTimedEvent(1000, 0, {EeTimedEventKind::ExternalWake, 5, 9});

  runUntil(2000);

  const std::vector<Wake> expected = {{first, 0, 0}, {movie, 0, 0}};
  EXPECT_EQ(wakes, expected);
  EXPECT_EQ(scheduler->findThread(otherId)->status, EeThreadStatus::Wait);
  EXPECT_EQ(scheduler->findThread(otherToken)->status, EeThreadStatus::Wait);

  // The loop has ended, so the woken thread stays Ready and its result can be read from its saved
  // context.
  scheduler->wakeExternalWaiters(6, 9, 42);
  EXPECT_EQ(scheduler->findThread(otherId)->status, EeThreadStatus::Ready);
  EXPECT_EQ(scheduler->findThread(otherId)->context.r[kV0].s64[0], 42);
  EXPECT_EQ(scheduler->findThread(otherToken)->status, EeThreadStatus::Wait);
}

int32_t releasedThread = 0;

void releaseWaiter(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  runtime->scheduler()->releaseWait(releasedThread, true);
  ctx->pc = 0;
}

// Both threads wait in the same way. The alarm releases the second after one line, 18,875 cycles,
// so it returns with kReleaseWait at vsync 0 and no read is logged for it. Blank 1 wakes the
// first, whose read runs with v0 already set and before its guest code. The words 11 and 44 show
// that the stored action arrives unchanged.
TEST_F(GuestWaitTest, AStreamRetryWaiterReissuesItsReadOnlyWhenABlankWakesIt) {
  constexpr uint32_t kReleasePc = 0x100300;
  table.set(kReleasePc, releaseWaiter);
  scheduler->setCdStreamReadResume([](R5900Context& ctx, const EeDeferredAction& read) {
    events.push_back("read " + std::to_string(read.words[0]) + " " + std::to_string(read.words[3]) +
                     " v0=" + std::to_string(ctx.r[kV0].s64[0]));
  });
  const auto retry = [](uint8_t*, R5900Context*, PS2Runtime* runtime) {
    EeDeferredAction read;
    read.words[0] = 11;
    read.words[3] = 44;
    runtime->scheduler()->blockForCdStreamRetry(runtime->scheduler()->vsyncCount(), -1, read);
  };
  const int32_t woken = addWaiter(retry);
  releasedThread = addWaiter(retry);
  ASSERT_GT(scheduler->setAlarm(1, kReleasePc, 0, 0, 0), 0);  // before the first blank

  runUntil(scheduler->cyclesPerVsync() + 0x1000);

  const std::vector<std::string> expected = {"guest", "read 11 44 v0=0", "guest"};
  EXPECT_EQ(events, expected);
  const std::vector<Wake> expectedWakes = {{releasedThread, ee_error::kReleaseWait, 0}, {woken, 0, 1}};
  EXPECT_EQ(wakes, expectedWakes);
}

}  // namespace
