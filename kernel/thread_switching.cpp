/*
 * Moves guest threads between running, ready, waiting and dormant, using one queue of thread ids
 * per priority level, where lower numbers run first. A wake-up only records a wish to switch;
 * switchIfRequested or requeueCurrentForSwitch acts on it by queuing the current thread again and
 * setting currentThreadId_ to 0, which means no thread is running. switchIfRequested and
 * blockOnWait then throw EeDispatcherTransfer, so control does not come back to their caller.
 */
#include <algorithm>
#include <deque>

#include "kernel/ee_scheduler.h"

namespace {

constexpr int kGprV0 = 2;
constexpr int kGprGp = 28;
constexpr int kGprSp = 29;
constexpr int kGprRa = 31;

}  // namespace

void EeScheduler::becomeCurrent(EeThread& thread) {
  thread.status = EeThreadStatus::Run;
  currentThreadId_ = thread.id;
  resetSlice();
}

void EeScheduler::enterKernelCall(R5900Context* ctx, uint8_t* guestRam) {
  if (!attachedThread_) {
    resetAndAttach(guestRam, ctx);
    if (EeThread* boot = popHighestReadyThread()) {
      becomeCurrent(*boot);
    }
    return;
  }
  guestRam_ = guestRam;
  if (currentThreadId_ != 0) {
    return;
  }
  // With no current thread, thread 1 takes over. It must leave its queue before becomeCurrent
  // changes the status, because removeFromReadyQueue ignores threads that are not Ready.
  if (EeThread* boot = findThread(1)) {
    removeFromReadyQueue(*boot);
    becomeCurrent(*boot);
  }
}

void EeScheduler::makeReady(EeThread& thread, bool atFront) {
  thread.status = EeThreadStatus::Ready;
  // The clamp only picks the queue; currentPriority keeps its value.
  auto& queue = readyQueues_[static_cast<size_t>(std::clamp(thread.currentPriority, 0, kPriorityLevels - 1))];
  if (atFront) {
    queue.push_front(thread.id);
  } else {
    queue.push_back(thread.id);
  }
}

void EeScheduler::removeFromReadyQueue(EeThread& thread) {
  if (thread.status != EeThreadStatus::Ready) {
    return;
  }
  // The queue is found from currentPriority, so a priority change on a queued thread must come
  // after its removal, or the id stays behind in the old queue.
  auto& queue = readyQueues_[static_cast<size_t>(std::clamp(thread.currentPriority, 0, kPriorityLevels - 1))];
  const auto found = std::find(queue.begin(), queue.end(), thread.id);
  if (found != queue.end()) {
    queue.erase(found);
  }
}

EeThread* EeScheduler::popHighestReadyThread() {
  for (auto& queue : readyQueues_) {
    while (!queue.empty()) {
      const int32_t id = queue.front();
      queue.pop_front();
      // An id whose thread no longer exists is dropped and the search goes on.
      if (EeThread* thread = findThread(id)) {
        return thread;
      }
    }
  }
  return nullptr;
}

// The bound is inclusive: priority 5 looks at queues 0 to 5.
bool EeScheduler::hasReadyAtOrAbove(int32_t priority) const {
  const int32_t last = std::clamp(priority, 0, kPriorityLevels - 1);
  for (int32_t p = 0; p <= last; ++p) {
    if (!readyQueues_[static_cast<size_t>(p)].empty()) {
      return true;
    }
  }
  return false;
}

void EeScheduler::setYield(bool on) {
  yieldRequested_ = on;
  machine_.setYieldRequested(on);
}

void EeScheduler::maybePreempt(EeThread& madeReady, bool interruptForm) {
  const EeThread* current = currentThread();
  // Equal priority does not preempt: against a current thread at 10, a thread at 9 does and
  // another at 10 does not.
  if (current == nullptr || madeReady.currentPriority >= current->currentPriority) {
    return;
  }
  switchRequested_ = true;
  // switchIfRequested does nothing in interrupt context, so the yield flag is raised to carry the
  // request instead.
  if (interruptForm || inInterruptDispatch_) {
    setYield(true);
  }
}

void EeScheduler::switchIfRequested(bool interruptForm) {
  if (interruptForm || inInterruptDispatch_ || !switchRequested_) {
    return;
  }
  if (EeThread* current = currentThread()) {
    // The front of the queue keeps a preempted thread ahead of others of its priority.
    makeReady(*current, true);
  }
  currentThreadId_ = 0;
  switchRequested_ = false;
  rotateOnSwitch_ = false;
  publishSnapshot(false);
  throw EeDispatcherTransfer{};
}

void EeScheduler::requeueCurrentForSwitch() {
  if (EeThread* current = currentThread()) {
    // With rotateOnSwitch_ set, the thread goes to the back and its equals run first.
    makeReady(*current, !rotateOnSwitch_);
  }
  currentThreadId_ = 0;
  switchRequested_ = false;
  rotateOnSwitch_ = false;
}

void EeScheduler::blockOnWait(EeWaitInfo wait) {
  EeThread* current = currentThread();
  // Read before wait is moved from.
  const bool vsync = wait.kind == EeWaitKind::Vsync;
  if (current != nullptr) {
    current->wait = std::move(wait);
    current->status = current->suspendCount != 0 ? EeThreadStatus::WaitSuspend : EeThreadStatus::Wait;
  }
  currentThreadId_ = 0;
  publishSnapshot(vsync);
  throw EeDispatcherTransfer{};
}

void EeScheduler::wakeThread(EeThread& thread, int32_t result, bool interruptForm) {
  // Resume function and action are saved first, because the next step wipes the wait record.
  EeResumeFunction resume = std::move(thread.wait.resume);
  const EeDeferredAction action = thread.wait.action;
  thread.wait = EeWaitInfo{};
  R5900Context& ctx = thread.currentContext();
  ctx.r[kGprV0].s64[0] = result;
  ctx.r[kGprV0].u64[1] = 0;
  thread.pendingResume = std::move(resume);
  thread.pendingAction = action;
  // A thread that is also suspended stops waiting but stays out of the ready queues.
  if (thread.suspendCount != 0) {
    thread.status = EeThreadStatus::Suspend;
    return;
  }
  makeReady(thread, false);
  maybePreempt(thread, interruptForm);
}

void EeScheduler::removeFromWaitQueues(EeThread& thread) {
  const auto drop = [&thread](std::deque<int32_t>& waiters) {
    waiters.erase(std::remove(waiters.begin(), waiters.end(), thread.id), waiters.end());
  };
  for (auto& [id, semaphore] : semaphores_) {
    drop(semaphore.waiters);
  }
  for (auto& [id, eventFlag] : eventFlags_) {
    drop(eventFlag.waiters);
  }
}

void EeScheduler::resetThreadToDormant(EeThread& thread) {
  // Has to run while the status still says Ready, otherwise the id would stay queued.
  removeFromReadyQueue(thread);
  removeFromWaitQueues(thread);
  thread.status = EeThreadStatus::Dormant;
  thread.wait = EeWaitInfo{};
  thread.pendingResume = nullptr;
  thread.suspendCount = 0;
  thread.wakeupCount = 0;
  thread.pendingAction = EeDeferredAction{};
  // The list is emptied before the callbacks run, so they see a fully dormant thread; the newest
  // invocation is told first.
  std::deque<GuestInvocation> dropped = std::move(thread.nestedInvocations);
  thread.nestedInvocations.clear();
  for (auto invocation = dropped.rbegin(); invocation != dropped.rend(); ++invocation) {
    if (invocation->dropped) {
      invocation->dropped();
    }
  }
}

void EeScheduler::publishMainThreadRegisters() {
  EeThread* thread = findThread(1);
  if (thread == nullptr) {
    for (auto& [id, candidate] : threads_) {
      if (id >= 1 && candidate.status != EeThreadStatus::Dormant) {
        thread = &candidate;
        break;
      }
    }
  }
  if (thread == nullptr) {
    return;
  }
  const R5900Context& ctx = thread->currentContext();
  machine_.setDebugRegisters(ctx.pc, ctx.r[kGprRa].u32[0], ctx.r[kGprSp].u32[0], ctx.r[kGprGp].u32[0]);
}

void EeScheduler::syncMainThreadContext() {
  if (const EeThread* boot = findThread(1)) {
    machine_.mainContext() = boot->context;
  }
}
