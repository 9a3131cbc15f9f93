/*
 * Tests that saving and loading the scheduler is exact, and that a load either takes effect whole
 * or not at all. A fixture builds one scheduler whose threads, queues and waits refer to each
 * other; the tests save it to bytes, alter either the bytes or the live state before a save, and
 * load the result. A refused load must leave the scheduler as it was, which is checked by saving
 * again and comparing the bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "kernel/ee_scheduler.h"
#include "tests/kernel/kernel_test_support.h"

namespace {

// The version and the context size, four bytes each; the ready count follows.
constexpr size_t kHeaderSize = 8;
constexpr size_t kReadyQueuesSize = 128 * 4;

// A scheduler with a current thread, a ready thread, two threads waiting on
// one semaphore in a known order, an event flag, an alarm and a timed event.
class SchedulerStateTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    attach(kCodeStart);
    caller.reset();
    scheduler->enterKernelCall(&caller, rdram);
    int32_t old = 0;
    // Id 0 names the calling thread. At 40 it outranks the threads started at 50 and 60, so they
    // stay ready while it keeps running.
    scheduler->changePriority(0, 40, false, old);
    sema = scheduler->createSema(0, 4, 1, 2);
    flag = scheduler->createEventFlag(0x10, 2, 3);
    ready = start(60);
    firstWaiter = waitOnSema(start(50));
    secondWaiter = waitOnSema(start(50));
    scheduler->findThread(ready)->wait.detail = EeVsyncWait{9, 1};  // SLEEP/NONE keep any detail
    scheduler->setAlarm(100, kCodeStart, 7, 0, 0);
  }

  int32_t start(int32_t priority) {
    EeThreadParameters parameters;
    parameters.entry = kCodeStart;
    parameters.initialPriority = priority;
    const int32_t id = scheduler->createThread(parameters);
    scheduler->startThread(id, 0, caller, false);
    return id;
  }

  // Puts a ready thread to wait by hand. Ready queue, status, wait detail and the semaphore's
  // waiter list have to change together, because loadState refuses a state in which they disagree.
  int32_t waitOnSema(int32_t id) {
    EeThread& thread = *scheduler->findThread(id);
    scheduler->removeFromReadyQueue(thread);
    thread.status = EeThreadStatus::Wait;
    thread.wait.kind = EeWaitKind::Sema;
    thread.wait.detail = EeSemaWait{sema};
    scheduler->findSema(sema)->waiters.push_back(id);
    return id;
  }

  std::vector<uint8_t> save() {
    std::vector<uint8_t> bytes;
    scheduler->saveState(bytes);
    return bytes;
  }

  // Saves after the change, then loads that into a scheduler saved before it.
  bool loadsAfter(const std::function<void()>& change) {
    const std::vector<uint8_t> before = save();
    change();
    std::vector<uint8_t> changed = save();
    size_t position = 0;
    // Goes back to the state before the change, so that the load under test starts from a
    // consistent scheduler and a refusal can be compared with the earlier bytes.
    EXPECT_TRUE(scheduler->loadState(before.data(), before.size(), position));
    position = 0;
    const bool loaded = scheduler->loadState(changed.data(), changed.size(), position);
    if (!loaded) {
      EXPECT_EQ(position, 0u);
      EXPECT_EQ(save(), before) << "a refused load changed the scheduler";
    }
    return loaded;
  }

  // A member, so that the address SetUp hands to enterKernelCall stays valid for the whole test.
  R5900Context caller;
  int32_t sema = 0;
  int32_t flag = 0;
  int32_t ready = 0;
  int32_t firstWaiter = 0;
  int32_t secondWaiter = 0;
};

TEST_F(SchedulerStateTest, SaveLoadSaveGivesTheSameBytesAndKeepsTheWaiterOrder) {
  const std::vector<uint8_t> first = save();
  // The bytes around the payload show that loading starts at the given position, 2, and stops
  // right after its own data, leaving the last byte unread.
  std::vector<uint8_t> padded = {0xAA, 0xBB};
  padded.insert(padded.end(), first.begin(), first.end());
  padded.push_back(0xCC);

  auto other = makeRuntimeWithMemory();
  ASSERT_NE(other, nullptr);
  EeScheduler& restored = *other->scheduler();
  R5900Context boot;
  boot.resetForBoot();
  restored.resetAndAttach(other->memory.rdram(), &boot);
  size_t position = 2;
  ASSERT_TRUE(restored.loadState(padded.data(), padded.size(), position));
  EXPECT_EQ(position, padded.size() - 1);

  std::vector<uint8_t> second;
  restored.saveState(second);
  EXPECT_EQ(second, first);
  EXPECT_EQ(restored.findSema(sema)->waiters, (std::deque<int32_t>{firstWaiter, secondWaiter}));
  EXPECT_EQ(restored.currentThreadId(), 1);
  EXPECT_EQ(restored.findThread(ready)->status, EeThreadStatus::Ready);
}

TEST_F(SchedulerStateTest, EveryCutOfThePayloadIsRefusedAndChangesNothing) {
  const std::vector<uint8_t> bytes = save();
  // length stops one short of the full size, so each load lacks at least the last byte.
  for (size_t length = 0; length < bytes.size(); ++length) {
    size_t position = 0;
    ASSERT_FALSE(scheduler->loadState(bytes.data(), length, position)) << length;
    ASSERT_EQ(position, 0u);
  }
  EXPECT_EQ(save(), bytes);
}

TEST_F(SchedulerStateTest, HeaderAndFieldChecks) {
  const std::vector<uint8_t> bytes = save();
  struct Case {
    const char* name;
    size_t offset;
    std::vector<uint8_t> value;
  };
  // Values are little-endian: 0x066F is 1647 and 0x0671 is 1649, one to each side of the accepted
  // 1648; 0x1001 is 4097, one above the limit.
  const Case cases[] = {
      {"version 2", 0, {2, 0, 0, 0}},
      {"context size 1647", 4, {0x6F, 0x06, 0, 0}},
      {"context size 1649", 4, {0x71, 0x06, 0, 0}},
      {"ready count above 4096", kHeaderSize, {0x01, 0x10, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> corrupt = bytes;
    std::memcpy(corrupt.data() + c.offset, c.value.data(), c.value.size());
    size_t position = 0;
    EXPECT_FALSE(scheduler->loadState(corrupt.data(), corrupt.size(), position));
  }
  EXPECT_EQ(save(), bytes);
}

TEST_F(SchedulerStateTest, ScalarAndRecordChecks) {
  struct Case {
    const char* name;
    std::function<void()> change;
    bool loads;
  };
  EeThread& readyThread = *scheduler->findThread(ready);
  EeThread& waiter = *scheduler->findThread(firstWaiter);
  // The wait kind decides whether the detail matters: a semaphore wait is refused with an event
  // detail, while a sleep wait may keep the vsync detail left by SetUp.
  const Case cases[] = {
      {"sema wait with an event detail", [&] { waiter.wait.detail = EeEventWait{sema, 1, 0, 0}; }, false},
      {"sleep wait with a vsync detail", [&] { readyThread.wait.kind = EeWaitKind::Sleep; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(loadsAfter(c.change), c.loads);
  }
}

TEST_F(SchedulerStateTest, VsyncRateAndCyclesPerVsyncBounds) {
  const std::vector<uint8_t> bytes = save();
  const size_t rate = vsyncRateOffset(*scheduler, bytes);
  uint64_t stored = 0;
  std::memcpy(&stored, bytes.data() + rate, 8);
  // Confirms that the offset really holds the rate before bytes there are altered; the cycles per
  // vsync are the next eight bytes.
  ASSERT_EQ(stored, scheduler->vsyncRateHz());
  struct Case {
    size_t offset;
    uint64_t value;
    bool loads;
  };
  const Case cases[] = {
      {rate, 0, false}, {rate, 241, false}, {rate, 240, true}, {rate + 8, 999, false}, {rate + 8, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset - rate << " = " << c.value);
    std::vector<uint8_t> changed = bytes;
    std::memcpy(changed.data() + c.offset, &c.value, 8);
    size_t position = 0;
    EXPECT_EQ(scheduler->loadState(changed.data(), changed.size(), position), c.loads);
    position = 0;
    // Undoes an accepted case; after a refused one the original must still load too.
    ASSERT_TRUE(scheduler->loadState(bytes.data(), bytes.size(), position));
  }
}

TEST_F(SchedulerStateTest, CrossReferencesAreCheckedBeforeAnythingChanges) {
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // Looks the thread up at each use, because SetUp creates the threads anew after each case.
  const auto thread = [this](int32_t id) -> EeThread& { return *scheduler->findThread(id); };
  const Case cases[] = {
      {"ready queue naming a missing thread",
       [&] {
         EeThread ghost;
         // Just the id is wrong: queue 60 is where the fixture's ready thread already stands.
         ghost.id = 7;
         ghost.currentPriority = 60;
         scheduler->makeReady(ghost, false);
       }},
      {"ready thread queued twice", [&] { scheduler->makeReady(thread(ready), false); }},
      {"ready thread in no queue", [&] { scheduler->removeFromReadyQueue(thread(ready)); }},
      {"ready thread queued at another priority", [&] { thread(ready).currentPriority = 61; }},
      {"waiter that is not waiting", [&] { thread(firstWaiter).status = EeThreadStatus::Suspend; }},
      {"waiter whose detail names another semaphore", [&] { thread(firstWaiter).wait.detail = EeSemaWait{sema + 1}; }},
      {"waiter listed twice", [&] { scheduler->findSema(sema)->waiters.push_back(firstWaiter); }},
      {"waiting thread missing from its queue", [&] { scheduler->findSema(sema)->waiters.pop_front(); }},
      {"event waiter that waits for nothing", [&] { scheduler->findEventFlag(flag)->waiters.push_back(ready); }},
      {"two running threads",
       [&] {
         // Taken out of its queue first, so that the second running thread is the only
         // inconsistency left.
         scheduler->removeFromReadyQueue(thread(ready));
         thread(ready).status = EeThreadStatus::Run;
       }},
      {"current thread not running", [&] { scheduler->currentThread()->status = EeThreadStatus::Suspend; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(loadsAfter(c.change));
    TearDown();
    SetUp();
  }
}

}  // namespace
