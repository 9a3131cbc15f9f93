/*
 * Drives guest execution on the host, one small step per pass, until a stop is asked for. A pass
 * serves time first, then holds, pauses and host callbacks, and only then picks a thread and
 * either finishes its pending work, calls one guest function or ends a call that has returned.
 * Kernel services leave guest code by throwing EeDispatcherTransfer, which is caught around each
 * such call. A currentThreadId_ of 0 means that no thread is running.
 */
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "common/env_flags.h"
#include "kernel/ee_scheduler.h"

std::atomic<uint64_t> eeGuestExecutionMicros{0};

namespace {

// The countdown runs from 4095 down to 0, so the costly mirror happens on one pass in 4096.
constexpr int32_t kMirrorInterval = 4095;

bool profiling() {
  static const bool enabled = envFlag("VORLANE_PROFILE");
  return enabled;
}

// Adds the host time of one guest call to the profile, also when it unwinds.
class GuestCallTimer {
 public:
  GuestCallTimer() : active_(profiling()) {
    if (active_) {
      start_ = std::chrono::steady_clock::now();
    }
  }
  ~GuestCallTimer() {
    if (active_) {
      // Rounds down to whole microseconds: a call of 2700 ns adds 2 and one of 900 ns adds
      // nothing.
      const auto elapsed = std::chrono::steady_clock::now() - start_;
      eeGuestExecutionMicros.fetch_add(
          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count()),
          std::memory_order_relaxed);
    }
  }
  GuestCallTimer(const GuestCallTimer&) = delete;
  GuestCallTimer& operator=(const GuestCallTimer&) = delete;

 private:
  bool active_;
  std::chrono::steady_clock::time_point start_;
};

// Clears the memory's sync hook however the loop ends.
struct SyncHookRegistration {
  SyncHookRegistration(EeMachine& machine, EeScheduler* scheduler) : machine(machine) {
    machine.setThreadSyncHook(scheduler, &EeScheduler::threadSyncHook);
  }
  ~SyncHookRegistration() { machine.clearThreadSyncHook(); }
  SyncHookRegistration(const SyncHookRegistration&) = delete;
  SyncHookRegistration& operator=(const SyncHookRegistration&) = delete;

  EeMachine& machine;
};

constexpr int kGprSp = 29;
constexpr int kGprGp = 28;
constexpr int kGprRa = 31;

}  // namespace

bool EeScheduler::stopping() const { return stopRequested_ || machine_.isStopRequested(); }

void EeScheduler::runLoop() {
  loopActive_ = true;
  SyncHookRegistration hook(machine_, this);
  try {
    while (!stopping()) {
      runOnePass();
    }
  } catch (...) {
    // An exception can leave from inside a guest call, before the flags around that call are
    // lowered, so they are cleared here before it goes on to the caller.
    guestExecuting_ = false;
    inInterruptDispatch_ = false;
    loopActive_ = false;
    publishSnapshot(false);
    throw;
  }
  guestExecuting_ = false;
  loopActive_ = false;
  {
    // Set under the tick mutex, so a waiter cannot test the flag, miss the change and then sleep.
    std::lock_guard<std::mutex> lock(tickMutex_);
    loopExited_ = true;
  }
  tickCondition_.notify_all();
  syncMainThreadContext();
  publishSnapshot(true);
}

void EeScheduler::runOnePass() {
  // Comes first because serving time can change what the tests below see. Each wait or callback is
  // followed by another stop test, so no guest code runs after a stop was noticed.
  serviceTime();
  if (stopping()) {
    return;
  }
  if (vsyncHeld_) {
    runVsyncHoldWait();
    return;
  }
  if (rebaseRequested_.exchange(false)) {
    std::lock_guard<std::mutex> lock(mutex_);
    rebaseTiming();
  }
  if (paused_) {
    runPauseWait();
    if (stopping()) {
      return;
    }
  }
  // The flag is taken before the callback runs, so a request made during the callback stays set
  // for a later pass.
  if (callbackRequested_.exchange(false)) {
    flushCycles(0);
    runGameThreadCallback();
    if (stopping()) {
      return;
    }
  }
  // True means that nothing was ready and the loop has idled; the next pass must look at time and
  // requests again before choosing.
  if (currentThreadId_ == 0 && chooseThreadOrIdle()) {
    return;
  }
  EeThread& thread = *currentThread();
  if (runPendingResume(thread) || runPendingAction(thread)) {
    return;
  }
  mirrorMainThread(thread);
  // A pc of 0 marks a context that has returned, so there is nothing left to call in it.
  if (thread.currentContext().pc != 0) {
    runGuestCode(thread);
  } else {
    endInvocationOrThread(thread);
  }
}

void EeScheduler::runPauseWait() {
  flushCycles(0);
  while (paused_ && !stopping()) {
    if (callbackRequested_.exchange(false)) {
      // Runs without mutex_ held, so the callback may itself call setPaused or requestStop, which
      // take that mutex.
      runGameThreadCallback();
      continue;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    condition_.wait(lock, [this] { return !paused_ || callbackRequested_ || stopping(); });
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // setPaused(false) has asked for a rebase that is done right here; leaving the flag set would
  // repeat it on the next pass.
  rebaseRequested_ = false;
  rebaseTiming();
}

void EeScheduler::runVsyncHoldWait() {
  flushCycles(0);
  std::unique_lock<std::mutex> lock(mutex_);
  condition_.wait(lock, [this] { return !vsyncHeld_ || stopping(); });
  // Like a pause: guest time does not try to catch up the host time the hold took.
  rebaseTiming();
}

void EeScheduler::runGameThreadCallback() {
  std::function<void()> callback;
  {
    std::lock_guard<std::mutex> lock(callbackMutex_);
    // Copied under the lock and called outside it, so the callback may install a replacement
    // without deadlock.
    callback = gameThreadCallback_;
  }
  if (callback) {
    callback();
  }
}

bool EeScheduler::chooseThreadOrIdle() {
  if (EeThread* ready = popHighestReadyThread()) {
    becomeCurrent(*ready);
    return false;
  }
  std::optional<GuestInvocation> invocation = takePendingInvocation();
  if (!invocation) {
    // The loop may now sleep for a while, so the main thread's state is published first for
    // readers on the host.
    syncMainThreadContext();
    publishMainThreadRegisters();
    publishSnapshot(true);
    idleWait();
    return true;
  }
  // No thread is ready to lend its context, so the call gets a pseudo thread to run on.
  EeThread& pseudo = *acquirePseudoThread();
  becomeCurrent(pseudo);
  deliverInvocation(pseudo, std::move(*invocation));
  return false;
}

bool EeScheduler::runPendingResume(EeThread& thread) {
  if (!thread.pendingResume) {
    return false;
  }
  EeResumeFunction resume = std::move(thread.pendingResume);
  // Cleared before the call, so a new resume function stored by the resumed work is not wiped out
  // afterwards.
  thread.pendingResume = nullptr;
  try {
    resume(thread.currentContext());
  } catch (const EeDispatcherTransfer&) {
    // The resumed work blocked again; the thread simply stays waiting.
  }
  // True ends the pass: the thread is no longer current and the caller must not go on with it.
  return currentThreadId_ == 0;
}

bool EeScheduler::runPendingAction(EeThread& thread) {
  if (thread.pendingAction.kind == EeDeferredActionKind::None) {
    return false;
  }
  const EeDeferredAction action = thread.pendingAction;
  // Reset before the action runs, so an action set while it runs is kept.
  thread.pendingAction = EeDeferredAction{};
  if (action.kind == EeDeferredActionKind::SetPc) {
    thread.currentContext().pc = action.words[0];
  } else if (action.kind == EeDeferredActionKind::ResumeCdStreamRead) {
    resumeCdStreamRead(thread.currentContext(), action);
  }
  return currentThreadId_ == 0;
}

void EeScheduler::mirrorMainThread(EeThread& thread) {
  if (mirrorCountdown_ == 0) {
    syncMainThreadContext();
    publishSnapshot(false);
    mirrorCountdown_ = kMirrorInterval;
  } else {
    --mirrorCountdown_;
  }
  const R5900Context& ctx = thread.currentContext();
  machine_.setDebugRegisters(ctx.pc, ctx.r[kGprRa].u32[0], ctx.r[kGprSp].u32[0], ctx.r[kGprGp].u32[0]);
}

void EeScheduler::runGuestCode(EeThread& thread) {
  if (thread.nestedInvocations.empty()) {
    // Taken only when no nested call is active, so a queued invocation does not interrupt another
    // one here.
    if (std::optional<GuestInvocation> invocation = takePendingInvocation()) {
      deliverInvocation(thread, std::move(*invocation));
      return;
    }
  }
  R5900Context& ctx = thread.currentContext();
  if (machine_.hasGuestFunction(ctx.pc)) {
    const GuestFunction function = machine_.resolveGuestFunction(ctx.pc);
    // When the charge returns true, the pass ends before the call; pc still names the function, so
    // a later pass can call it.
    if (chargeCycles(8)) {
      return;
    }
    callGuestFunction(thread, ctx, function);
    serviceTime();
    return;
  }
  if (!thread.nestedInvocations.empty()) {
    // A nested call that reaches an address without a host function counts as returned; the next
    // pass sees pc 0 and ends it.
    ctx.pc = 0;
    return;
  }
  const uint32_t pc = ctx.pc;
  machine_.reportMissingBranchTarget(guestRam_, &ctx, pc, pc, TransferKind::DirectJump, "EE scheduler");
  resetThreadToDormant(thread);
  currentThreadId_ = 0;
  // The thread cannot go on, and leaving the game idle would hide the fault:
  // end guest execution so the process reports it.
  char message[96];
  std::snprintf(message, sizeof message, "No host function for guest PC 0x%x", pc);
  throw std::runtime_error(message);
}

void EeScheduler::callGuestFunction(EeThread& thread, R5900Context& ctx, GuestFunction function) {
  // The innermost nested call is the one about to run, so its kind decides.
  inInterruptDispatch_ =
      !thread.nestedInvocations.empty() && runsInInterruptContext(thread.nestedInvocations.back().kind);
  guestExecuting_ = true;
  {
    GuestCallTimer timer;
    try {
      function(guestRam_, &ctx, machine_.runtime());
    } catch (const EeDispatcherTransfer&) {
      // A kernel service unwound the thread; it goes on like a normal return.
    }
  }
  guestExecuting_ = false;
  inInterruptDispatch_ = false;
}

void EeScheduler::endInvocationOrThread(EeThread& thread) {
  if (thread.nestedInvocations.empty()) {
    resetThreadToDormant(thread);
    currentThreadId_ = 0;
    syncMainThreadContext();
    publishMainThreadRegisters();
    publishSnapshot(true);
    return;
  }
  GuestInvocation finished = std::move(thread.nestedInvocations.back());
  // Popped before the completion runs, so currentContext() gives it the interrupted context to
  // write results into, not the finished one.
  thread.nestedInvocations.pop_back();
  const int32_t threadId = thread.id;
  if (finished.completion) {
    try {
      finished.completion(finished.context, thread.currentContext());
    } catch (const EeDispatcherTransfer&) {
      // The completion blocked or started further guest calls.
    }
  }
  // A completion may end the thread and erase its record (ExitDeleteThread
  // after the exit handlers), so the id is tested before the record.
  if (currentThreadId_ != threadId || !thread.nestedInvocations.empty()) {
    return;
  }
  // Suspends and switches requested during nested calls take effect once the last one has ended. A
  // suspend wins and drops the switch request, as the thread gives up the processor anyway.
  if (thread.suspendCount != 0) {
    thread.status = EeThreadStatus::Suspend;
    currentThreadId_ = 0;
    switchRequested_ = false;
    rotateOnSwitch_ = false;
    publishSnapshot(false);
  } else if (switchRequested_) {
    makeReady(thread, !rotateOnSwitch_);
    currentThreadId_ = 0;
    switchRequested_ = false;
    rotateOnSwitch_ = false;
  }
}
