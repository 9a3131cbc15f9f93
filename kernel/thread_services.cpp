/*
 * Moves guest threads between the dormant, ready, running, waiting and suspended states, keeping
 * the ready queues and currentThreadId_ in step. A call checks the id and state first and returns
 * an error code before changing the thread. Threads made ready by a start or resume, or moved to a
 * new priority while ready, go through makeReady and then maybePreempt, while other paths raise
 * switchRequested_. Lower priority numbers are more urgent. Several calls take id 0 as the current
 * thread, but others refuse it.
 */
#include <algorithm>

#include "kernel/ee_scheduler.h"
#include "kernel/syscall_registers.h"

using namespace syscall_registers;

namespace {

constexpr int kGprA0 = 4;
constexpr uint64_t kFastForwardStep = 4096;
constexpr uint64_t kFastForwardLimit = 0x20000;

bool isWaiting(const EeThread& thread) {
  return thread.status == EeThreadStatus::Wait || thread.status == EeThreadStatus::WaitSuspend;
}

// The cast turns negative values into huge ones, so one comparison checks both ends: -1 becomes
// 0xFFFFFFFF and fails. Unlike changePriority, this accepts 0.
bool isPriority(int32_t priority) { return static_cast<uint32_t>(priority) < EeScheduler::kPriorityLevels; }

// The 64-bit registers hold 32-bit values sign-extended, so 0x80000000 is stored as
// 0xFFFFFFFF80000000.
int64_t signExtend(uint32_t value) { return static_cast<int32_t>(value); }

}  // namespace

int32_t EeScheduler::startThread(int32_t id, uint32_t argument, const R5900Context& caller, bool interruptForm) {
  EeThread* thread = findThread(id);
  if (thread == nullptr) {
    return ee_error::kUnknownThreadId;
  }
  if (thread->status != EeThreadStatus::Dormant) {
    return ee_error::kThreadNotDormant;
  }
  R5900Context& ctx = thread->context;
  // Nothing survives from an earlier run: registers, pending wakeups, suspend count and wait data
  // all start afresh.
  ctx.reset();
  ctx.pc = thread->entry;
  thread->startArgument = argument;
  thread->suspendCount = 0;
  thread->wakeupCount = 0;
  thread->wait = EeWaitInfo{};
  ctx.r[kGprA0].s64[0] = signExtend(argument);
  ctx.r[kGp].s64[0] = signExtend(thread->gp != 0 ? thread->gp : caller.r[kGp].u32[0]);
  // The sum wraps like the guest's own 32-bit arithmetic would.
  const uint32_t stackTop = (thread->stack + thread->stackSize) & ~0xFu;
  // The stack pointer starts at the high end, rounded down to 16 bytes: stack 0x100008 with size
  // 0x1000 gives 0x101008, then 0x101000. A thread without a stack of its own takes the caller's
  // pointer, as happens with gp above.
  ctx.r[kSp].s64[0] = signExtend(thread->stack != 0 ? stackTop : caller.r[kSp].u32[0]);
  ctx.r[kRa] = GuestQuadword{};
  traceStartedThread(*thread, currentThreadId_);
  makeReady(*thread, false);
  maybePreempt(*thread, interruptForm);
  publishSnapshot(false);
  return 0;
}

// Never returns to its caller; both paths leave by throwing EeDispatcherTransfer. Thread 1 goes
// dormant but keeps its record even when deletion is asked for.
void EeScheduler::exitCurrentThread(bool deleteRecord) {
  EeThread* thread = currentThread();
  if (thread == nullptr) {
    throw EeDispatcherTransfer{};
  }
  // Copied out now, because the thread pointer dangles once the record is erased.
  const int32_t id = thread->id;
  const uint32_t stackToFree = deleteRecord && thread->stackOwned ? thread->stack : 0;
  resetThreadToDormant(*thread);
  currentThreadId_ = 0;
  if (deleteRecord) {
    if (id != 1) {
      threads_.erase(id);
    }
    if (stackToFree != 0) {
      machine_.guestFree(stackToFree);
    }
  }
  publishSnapshot(false);
  throw EeDispatcherTransfer{};
}

// Does not free the stack itself: stackToFree gives the caller the address of an owned stack, or 0
// when there is nothing to free.
int32_t EeScheduler::deleteThread(int32_t id, uint32_t& stackToFree) {
  stackToFree = 0;
  if (id <= 1) {
    return ee_error::kIllegalThreadId;
  }
  EeThread* thread = findThread(id);
  if (thread == nullptr) {
    return ee_error::kUnknownThreadId;
  }
  if (thread->status != EeThreadStatus::Dormant) {
    return ee_error::kThreadNotDormant;
  }
  if (thread->stackOwned) {
    stackToFree = thread->stack;
  }
  threads_.erase(id);
  publishSnapshot(false);
  return 0;
}

int32_t EeScheduler::terminateThread(int32_t id, uint32_t& stackToFree) {
  stackToFree = 0;
  if (id == 0 || id == currentThreadId_) {
    return ee_error::kIllegalThreadId;
  }
  EeThread* thread = findThread(id);
  if (thread == nullptr) {
    return ee_error::kUnknownThreadId;
  }
  if (thread->status == EeThreadStatus::Dormant) {
    return ee_error::kThreadDormant;
  }
  if (thread->stackOwned) {
    stackToFree = thread->stack;
    // Giving up ownership here keeps a later deleteThread from reporting the same stack a second
    // time.
    thread->stackOwned = false;
  }
  resetThreadToDormant(*thread);
  publishSnapshot(false);
  return 0;
}

int32_t EeScheduler::changePriority(int32_t id, int32_t priority, bool interruptForm, int32_t& oldPriority) {
  if (priority < 1 || priority >= kPriorityLevels) {
    return ee_error::kIllegalPriority;
  }
  EeThread* thread = id == 0 ? currentThread() : findThread(id);
  if (thread == nullptr) {
    return ee_error::kUnknownThreadId;
  }
  oldPriority = thread->currentPriority;
  if (thread->status == EeThreadStatus::Ready) {
    // Ready queues are indexed by priority, so the thread leaves its old queue before the number
    // changes and then joins the new one.
    removeFromReadyQueue(*thread);
    thread->currentPriority = priority;
    makeReady(*thread, false);
    maybePreempt(*thread, interruptForm);
  } else {
    thread->currentPriority = priority;
    // Asking from priority - 1 counts only strictly more urgent threads. A running thread moved to
    // 20 gives way to a ready thread at 19, but not to another at 20.
    if (thread->status == EeThreadStatus::Run && priority > 0 && hasReadyAtOrAbove(priority - 1)) {
      switchRequested_ = true;
    }
  }
  traceMainPriorityChange(*thread, oldPriority);
  publishSnapshot(false);
  return 0;
}

int32_t EeScheduler::rotateReadyQueue(int32_t priority, bool interruptForm) {
  EeThread* current = currentThread();
  if (priority == 0 && current != nullptr) {
    priority = current->currentPriority;
  }
  if (!isPriority(priority)) {
    return ee_error::kIllegalPriority;
  }
  if (current != nullptr && priority == current->currentPriority) {
    countRotateCycle(*current, priority);
    // The running thread is in no ready queue, so rotating its own level means putting it back
    // through makeReady and leaving no current thread. It keeps running if no switch is pending,
    // nothing as urgent is ready and this is not the interrupt form.
    if (interruptForm || switchRequested_ || hasReadyAtOrAbove(priority)) {
      makeReady(*current, false);
      currentThreadId_ = 0;
      switchRequested_ = true;
    }
  } else {
    auto& queue = readyQueues_[static_cast<size_t>(priority)];
    if (queue.size() > 1) {
      // The front id moves to the back, so 5, 7, 9 becomes 7, 9, 5.
      queue.push_back(queue.front());
      queue.pop_front();
    }
  }
  publishSnapshot(false);
  return 0;
}

// A wakeup counted earlier by wakeupThread is used up here and the call returns 0 without
// blocking. Two counted wakeups therefore let the next two sleeps pass straight through.
void EeScheduler::sleepCurrentThread() {
  EeThread* current = currentThread();
  if (current != nullptr && current->wakeupCount > 0) {
    --current->wakeupCount;
    current->currentContext().r[kV0] = GuestQuadword{};
    return;
  }
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Sleep;
  blockOnWait(std::move(wait));
}

int32_t EeScheduler::wakeupThread(int32_t id, bool interruptForm) {
  if (id == 0 || id == currentThreadId_) {
    return ee_error::kIllegalThreadId;
  }
  EeThread* thread = findThread(id);
  if (thread == nullptr) {
    return ee_error::kUnknownThreadId;
  }
  if (thread->status == EeThreadStatus::Dormant) {
    return ee_error::kThreadDormant;
  }
  const EeThread* current = currentThread();
  if (isWaiting(*thread) && thread->wait.kind == EeWaitKind::Sleep) {
    wakeThread(*thread, 0, interruptForm);
  } else if (!interruptForm && current != nullptr && thread->currentPriority < current->currentPriority &&
             isWaiting(*thread) && thread->wait.kind == EeWaitKind::Vsync) {
    // The caller hands over to a thread that waits for the blank: bring the
    // blank closer instead of counting a wakeup it would never consume.
    fastForwardTowardVsync();
  } else {
    ++thread->wakeupCount;
  }
  publishSnapshot(false);
  return 0;
}

// Chooses how many cycles to spend at once. When other work is pending it is a plain step of 4096.
// Otherwise it is the distance to the next event or timer, whichever is nearer, capped at 0x20000:
// an event 300000 cycles away gives 131072, but a timer due in 900 gives 900. With no distance to
// go by, it falls back to 4096.
void EeScheduler::fastForwardTowardVsync() {
  absorbRuntimeCycles();
  const EeThread* current = currentThread();
  const bool busy = (current != nullptr && hasReadyAtOrAbove(current->currentPriority)) || switchRequested_ ||
                    yieldRequested_ || pendingTimerInterrupts_ != 0;
  uint64_t cycles = kFastForwardStep;
  // An event that is already due needs no skipping, so a yield is requested and a single cycle is
  // spent.
  if (!busy && nextEventCycle_ != 0 && nextEventCycle_ <= eeClock_) {
    setYield(true);
    cycles = 1;
  } else if (!busy) {
    cycles = nextEventCycle_ > eeClock_ ? nextEventCycle_ - eeClock_ : 0;
    const uint64_t toTimer = machine_.cyclesUntilNextTimerEvent();
    if (toTimer != kNoTimerEvent && (cycles == 0 || toTimer < cycles)) {
      cycles = toTimer;
    }
    if (cycles >= kFastForwardStep) {
      cycles = std::min(cycles, kFastForwardLimit);
    } else if (cycles == 0) {
      cycles = kFastForwardStep;
    }
  }
  // Each branch leaves between 1 and 0x20000 cycles, so narrowing to 32 bits loses nothing.
  flushCycles(static_cast<uint32_t>(cycles));
}

// Returns how many counted wakeups were dropped, so a result of 0 or more is a success.
int32_t EeScheduler::cancelWakeup(int32_t id) {
  EeThread* thread = id == 0 ? currentThread() : findThread(id);
  if (thread == nullptr) {
    return ee_error::kUnknownThreadId;
  }
  const int32_t count = thread->wakeupCount;
  thread->wakeupCount = 0;
  publishSnapshot(false);
  return count;
}

int32_t EeScheduler::suspendThread(int32_t id, bool interruptForm) {
  EeThread* thread = id == 0 ? currentThread() : findThread(id);
  if (thread == nullptr) {
    return ee_error::kUnknownThreadId;
  }
  if (thread->status == EeThreadStatus::Dormant) {
    return ee_error::kThreadDormant;
  }
  // Suspends nest: a thread suspended twice needs two resumeThread calls before it can run.
  ++thread->suspendCount;
  switch (thread->status) {
    case EeThreadStatus::Run:
      if (!inInterruptDispatch_) {
        thread->status = EeThreadStatus::Suspend;
        currentThreadId_ = 0;
      }
      switchRequested_ = true;
      break;
    case EeThreadStatus::Ready:
      removeFromReadyQueue(*thread);
      thread->status = EeThreadStatus::Suspend;
      break;
    case EeThreadStatus::Wait:
      // The wait data is left alone, so the wait can still be completed while the thread is
      // suspended.
      thread->status = EeThreadStatus::WaitSuspend;
      break;
    default:
      break;
  }
  if (interruptForm && inInterruptDispatch_) {
    switchRequested_ = true;
  }
  publishSnapshot(false);
  return 0;
}

int32_t EeScheduler::resumeThread(int32_t id, bool interruptForm) {
  if (id == 0) {
    return ee_error::kIllegalThreadId;
  }
  EeThread* thread = findThread(id);
  if (thread == nullptr) {
    return ee_error::kUnknownThreadId;
  }
  if (thread->suspendCount == 0) {
    return ee_error::kThreadNotSuspended;
  }
  if (--thread->suspendCount > 0) {
    return 0;
  }
  if (thread->status == EeThreadStatus::WaitSuspend) {
    // The suspend is over but the wait is not, so the thread goes back to waiting rather than to a
    // ready queue.
    thread->status = EeThreadStatus::Wait;
  } else if (thread->status == EeThreadStatus::Suspend) {
    makeReady(*thread, false);
    maybePreempt(*thread, interruptForm);
  }
  publishSnapshot(false);
  return 0;
}

int32_t EeScheduler::releaseWait(int32_t id, bool interruptForm) {
  if (id == 0) {
    return ee_error::kIllegalThreadId;
  }
  EeThread* thread = findThread(id);
  if (thread == nullptr) {
    return ee_error::kUnknownThreadId;
  }
  if (!isWaiting(*thread)) {
    return ee_error::kThreadNotWaiting;
  }
  // Leaving the waiter lists first keeps a later signalSema from spending its signal on a thread
  // that no longer waits.
  removeFromWaitQueues(*thread);
  // A released wait never runs the work it would have resumed with.
  thread->wait = EeWaitInfo{};
  wakeThread(*thread, ee_error::kReleaseWait, interruptForm);
  publishSnapshot(false);
  return 0;
}

// Changes only the thread record, not the live registers; startThread reads these values at the
// thread's next start. Without a current thread it does nothing.
void EeScheduler::setCurrentThreadStack(uint32_t stack, uint32_t stackSize, uint32_t gp) {
  if (EeThread* current = currentThread()) {
    current->stack = stack;
    current->stackSize = stackSize;
    current->gp = gp;
  }
}
