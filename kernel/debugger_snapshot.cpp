/*
 * Copies the scheduler's state into plain records that another thread can read while the guest
 * runs. publishSnapshot gathers clocks, threads, semaphores and event flags into a local record,
 * then moves it into snapshot_ under snapshotMutex_. getDebugSnapshot copies it out under the same
 * mutex, so a reader gets one whole generation, not live tables.
 */
#include "kernel/ee_scheduler.h"

namespace {

constexpr int kGprGp = 28;
constexpr int kGprSp = 29;
constexpr int kGprRa = 31;

// The id counts only when the stored detail and the wait kind agree; other waits give 0, an id
// allocateObjectId does not hand out.
uint32_t waitIdOf(const EeWaitInfo& wait) {
  if (const auto* sema = std::get_if<EeSemaWait>(&wait.detail); sema && wait.kind == EeWaitKind::Sema) {
    return static_cast<uint32_t>(sema->semaphoreId);
  }
  if (const auto* event = std::get_if<EeEventWait>(&wait.detail); event && wait.kind == EeWaitKind::Event) {
    return static_cast<uint32_t>(event->eventFlagId);
  }
  return 0;
}

EeThreadSnapshot snapshotOf(EeThread& thread) {
  const R5900Context& ctx = thread.currentContext();
  EeThreadSnapshot row;
  row.id = static_cast<uint32_t>(thread.id);
  row.pc = ctx.pc;
  row.ra = ctx.r[kGprRa].u32[0];
  row.sp = ctx.r[kGprSp].u32[0];
  row.gp = ctx.r[kGprGp].u32[0];
  row.entry = thread.entry;
  row.stack = thread.stack;
  row.stackSize = thread.stackSize;
  row.creationGp = thread.gp;
  row.initialPriority = thread.initialPriority;
  row.currentPriority = thread.currentPriority;
  row.status = static_cast<uint8_t>(thread.status);
  row.waitKind = static_cast<uint8_t>(thread.wait.kind);
  row.waitId = waitIdOf(thread.wait);
  row.suspendCount = thread.suspendCount;
  row.wakeupCount = thread.wakeupCount;
  row.nestedInvocations = static_cast<uint32_t>(thread.nestedInvocations.size());
  return row;
}

}  // namespace

void EeScheduler::publishSnapshot(bool force) {
  const uint64_t tick = vsyncCount();
  // While the loop runs, unforced calls publish at most once per vsync tick; a stop request or an
  // inactive loop lifts that limit.
  if (!force && snapshotGeneration_ > 0 && snapshotTick_ == tick && loopActive_ && !stopRequested_) {
    return;
  }
  snapshotTick_ = tick;
  ++snapshotGeneration_;

  EeSchedulerSnapshot next;
  next.generation = snapshotGeneration_;
  next.eeClock = eeClock_ + machine_.cyclesCharged();
  next.sliceEnd = sliceEnd_;
  next.nextEventCycle = nextEventCycle_;
  next.currentThreadId = currentThreadId_;
  // The maps are ordered by id, so the rows come out sorted.
  for (auto& [id, thread] : threads_) {
    // Negative ids belong to pseudo threads, which are left out.
    if (id >= 0) {
      next.threads.push_back(snapshotOf(thread));
    }
  }
  for (const auto& [id, semaphore] : semaphores_) {
    next.semaphores.push_back(
        {semaphore.id, semaphore.count, semaphore.maxCount, static_cast<uint32_t>(semaphore.waiters.size())});
  }
  for (const auto& [id, flag] : eventFlags_) {
    next.eventFlags.push_back(
        {flag.id, flag.bits, flag.initialBits, flag.attr, static_cast<uint32_t>(flag.waiters.size())});
  }
  // Taken only after the rows are built, so a reader waits for the move, not for the walk over the
  // tables.
  std::lock_guard<std::mutex> lock(snapshotMutex_);
  snapshot_ = std::move(next);
}

EeSchedulerSnapshot EeScheduler::getDebugSnapshot() {
  std::lock_guard<std::mutex> lock(snapshotMutex_);
  return snapshot_;
}
