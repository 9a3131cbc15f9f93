#include <cstdio>

#include "kernel/ee_scheduler.h"

namespace {

// The game's threads whose start-up these lines follow: the top-page thread
// by its entry, and the thread its boot always creates as id 29.
constexpr uint32_t kTopThreadEntry = 0x11A6E0;
constexpr int32_t kBootThreadId = 29;
constexpr int32_t kMainThreadId = 1;
constexpr int32_t kMainRaisedPriority = 1;

// The game's polling thread rotates itself at this priority once its boot
// is past; the count shows whether it spins.
constexpr int32_t kPollingPriority = 20;
constexpr uint64_t kPollingAfterVsync = 162;
constexpr uint64_t kRotateTracesAtStart = 16;
constexpr uint64_t kRotateTraceInterval = 8192;

unsigned long long wide(uint64_t value) { return static_cast<unsigned long long>(value); }

}  // namespace

void EeScheduler::traceCreatedThread(const EeThread& thread) const {
  if (!verboseLogs_) {
    return;
  }
  if (thread.entry == kTopThreadEntry) {
    std::fprintf(stderr, "[vorlane:topthread-create] id=%d entry=0x%x priority=%d stack=0x%x stackSize=0x%x\n",
                 thread.id, thread.entry, thread.initialPriority, thread.stack, thread.stackSize);
  }
  if (thread.id == kBootThreadId) {
    std::fprintf(stderr,
                 "[vorlane:boot117-thread29] stage=create id=%d entry=0x%x stack=0x%x stackSize=0x%x priority=%d\n",
                 thread.id, thread.entry, thread.stack, thread.stackSize, thread.initialPriority);
  }
}

void EeScheduler::traceStartedThread(const EeThread& thread, int32_t callerThreadId) const {
  if (!verboseLogs_) {
    return;
  }
  if (thread.entry == kTopThreadEntry) {
    std::fprintf(stderr, "[vorlane:topthread-start] id=%d priority=%d callerThread=%d\n", thread.id,
                 thread.currentPriority, callerThreadId);
  }
  if (thread.id == kBootThreadId) {
    std::fprintf(stderr,
                 "[vorlane:boot117-thread29] stage=start id=%d entry=0x%x arg=0x%x priority=%d callerThread=%d\n",
                 thread.id, thread.entry, thread.startArgument, thread.currentPriority, callerThreadId);
  }
}

void EeScheduler::traceMainPriorityChange(const EeThread& thread, int32_t oldPriority) const {
  if (verboseLogs_ && thread.id == kMainThreadId && thread.currentPriority == kMainRaisedPriority) {
    std::fprintf(stderr, "[vorlane:main-priority-change] id=%d old=%d new=%d status=%d\n", thread.id, oldPriority,
                 thread.currentPriority, static_cast<int>(thread.status));
  }
}

// Counted whether or not the trace is on, so the saved count is the same
// either way.
void EeScheduler::countRotateCycle(const EeThread& current, int32_t priority) {
  if (priority != kPollingPriority || vsyncCount() <= kPollingAfterVsync) {
    return;
  }
  const uint64_t n = ++rotateTraceCount_;
  if (!verboseLogs_ || (n > kRotateTracesAtStart && n % kRotateTraceInterval != 0)) {
    return;
  }
  const uint64_t toNext = nextEventCycle_ > eeClock_ ? nextEventCycle_ - eeClock_ : 0;
  std::fprintf(stderr,
               "[vorlane:rotate-cycle] n=%llu tick=%llu thread=%d prio=%d eeCycle=%llu nextEvent=%llu toNext=%llu "
               "sliceEnd=%llu\n",
               wide(n), wide(vsyncCount()), current.id, priority, wide(eeClock_), wide(nextEventCycle_), wide(toNext),
               wide(sliceEnd_));
}
