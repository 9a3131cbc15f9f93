#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kernel/ee_dispatcher_transfer.h"
#include "kernel/ee_kernel_objects.h"
#include "kernel/ee_machine.h"
#include "kernel/ee_scheduler_snapshot.h"
#include "kernel/ee_thread.h"
#include "kernel/guest_function.h"
#include "kernel/guest_invocation.h"
#include "kernel/host_clock.h"
#include "kernel/r5900_context.h"

// Host microseconds spent in guest code while VORLANE_PROFILE is set; the host
// loop's report reads it by exchanging it with 0.
extern std::atomic<uint64_t> eeGuestExecutionMicros;

// Cycles charged to the EE clock but not yet given to the timers (one per
// scheduler, found through a thread-local cache).
struct EeCycleAccount {
  const void* owner = nullptr;
  uint64_t pending = 0;
  uint64_t batchLimit = 8192;
  bool syncRequested = false;
};

// The thread parameter record of CreateThread.
struct EeThreadParameters {
  uint32_t attr = 0;
  uint32_t entry = 0;
  uint32_t stack = 0;
  uint32_t stackSize = 0;
  uint32_t gp = 0;
  int32_t initialPriority = 0;
  uint32_t option = 0;
};

// The vertical-blank rate setting: VORLANE_VSYNC_HZ, clamped to 30..120, else 60.
uint64_t readVsyncHzSetting();

// The EE kernel: guest threads switched by priority on the one game thread,
// guest calls on invocation stacks, guest time and the cycle budget that
// generated code draws on. Guest-visible state is touched only on the game
// thread; the host controls go through the mutexes.
class EeScheduler {
 public:
  static constexpr uint64_t kTimeSliceCycles = 0x10000;
  static constexpr uint64_t kBatchCycles = 8192;
  static constexpr uint64_t kEeClockHz = 294912000;
  static constexpr int kPriorityLevels = 128;
  static constexpr uint32_t kInvocationStackSize = 10240;

  explicit EeScheduler(EeMachine& machine);
  ~EeScheduler();
  EeScheduler(const EeScheduler&) = delete;
  EeScheduler& operator=(const EeScheduler&) = delete;

  // Attach, the loop and the entry of kernel services.
  void resetAndAttach(uint8_t* guestRam, const R5900Context* bootContext);
  void runLoop();
  void enterKernelCall(R5900Context* ctx, uint8_t* guestRam);

  // Lookups.
  EeThread* findThread(int32_t id);
  EeSemaphore* findSema(int32_t id);
  EeEventFlag* findEventFlag(int32_t id);
  EeThread* currentThread();
  int32_t currentThreadId() const { return currentThreadId_; }
  R5900Context* currentGuestContext();
  EeThread* acquirePseudoThread();
  // A DORMANT thread in no queue; its id, or -403 / -1.
  int32_t createThread(const EeThreadParameters& parameters);

  // Thread services; each returns 0 or a kernel error code unless noted.
  int32_t startThread(int32_t id, uint32_t argument, const R5900Context& caller, bool interruptForm);
  [[noreturn]] void exitCurrentThread(bool deleteRecord);
  // stackToFree: a kernel-allocated stack the caller returns to the heap, else 0.
  int32_t deleteThread(int32_t id, uint32_t& stackToFree);
  int32_t terminateThread(int32_t id, uint32_t& stackToFree);
  int32_t changePriority(int32_t id, int32_t priority, bool interruptForm, int32_t& oldPriority);
  int32_t rotateReadyQueue(int32_t priority, bool interruptForm);
  // Returns when a wakeup was pending, else blocks.
  void sleepCurrentThread();
  int32_t wakeupThread(int32_t id, bool interruptForm);
  // The cancelled wakeup count, or -407.
  int32_t cancelWakeup(int32_t id);
  int32_t suspendThread(int32_t id, bool interruptForm);
  int32_t resumeThread(int32_t id, bool interruptForm);
  int32_t releaseWait(int32_t id, bool interruptForm);
  void setCurrentThreadStack(uint32_t stack, uint32_t stackSize, uint32_t gp);

  // Semaphores and event flags. The wait calls write v0 of the current
  // thread themselves and may block.
  int32_t createSema(int32_t initialCount, int32_t maxCount, uint32_t attr, uint32_t option);
  int32_t deleteSema(int32_t id, bool interruptForm);
  int32_t signalSema(int32_t id, bool interruptForm);
  void waitSema(int32_t id);
  int32_t pollSema(int32_t id);
  int32_t createEventFlag(uint32_t bits, uint32_t attr, uint32_t option);
  int32_t deleteEventFlag(int32_t id, bool interruptForm);
  int32_t setEventFlag(int32_t id, uint32_t bits, bool interruptForm);
  int32_t clearEventFlag(int32_t id, uint32_t mask);
  void waitEventFlag(int32_t id, uint32_t bits, uint32_t mode, uint32_t resultAddress);
  int32_t pollEventFlag(int32_t id, uint32_t bits, uint32_t mode, uint32_t& pattern);

  // The save-state record: load checks the whole payload before it changes
  // anything and leaves position alone on failure.
  void saveState(std::vector<uint8_t>& out);
  bool loadState(const uint8_t* data, size_t size, size_t& position);

  // Thread switching.
  void makeReady(EeThread& thread, bool atFront);
  void removeFromReadyQueue(EeThread& thread);
  EeThread* popHighestReadyThread();
  bool hasReadyAtOrAbove(int32_t priority) const;
  void maybePreempt(EeThread& madeReady, bool interruptForm);
  void switchIfRequested(bool interruptForm);
  [[noreturn]] void blockOnWait(EeWaitInfo wait);
  void wakeThread(EeThread& thread, int32_t result, bool interruptForm);
  void resetThreadToDormant(EeThread& thread);
  void removeFromWaitQueues(EeThread& thread);
  void publishMainThreadRegisters();
  void syncMainThreadContext();

  // Guest invocations.
  void queueGuestInvocation(GuestInvocation invocation);
  [[noreturn]] void runNestedInvocation(GuestInvocation invocation);
  [[noreturn]] void runNestedInvocations(std::vector<GuestInvocation> invocations);
  uint32_t allocateInvocationStack();
  bool hasActiveInvocation(GuestInvocationKind kind, uint64_t tag);
  size_t pendingInvocationCount();

  // Cycle accounting.
  bool chargeCycles(uint32_t cycles);
  void flushCycles(uint32_t extra);
  void absorbRuntimeCycles();
  void resetSlice();
  EeCycleAccount& cycleAccount();
  static void threadSyncHook(void* scheduler, uint32_t phase);

  // Guest time.
  void addTimedEvent(uint64_t dueCycle, int64_t dueHostNs, EeTimedEventPayload payload);
  void serviceTime();
  int64_t hostDeadlineForVsync(uint64_t vsyncs) const;
  uint64_t nextEventCycle() const { return nextEventCycle_; }
  // An alarm after time horizontal lines (0 counts as 1); its id, or -1.
  int32_t setAlarm(uint16_t time, uint32_t handler, uint32_t argument, uint32_t gp, uint32_t sp);
  int32_t releaseAlarm(int32_t id);
  // One-shot: the words are zeroed now and written at the next vblank start.
  void setVsyncFlagAddresses(uint32_t flagAddress, uint32_t countAddress);
  // Returns the previous function; 0 removes the callback.
  uint32_t setVsyncCallback(uint32_t function, uint32_t gp);

  // Interrupt handler tables. Handlers added at the head run before every
  // earlier one, those at the tail after; the calls other than addHandler
  // ignore unknown ids and always answer 0.
  static constexpr uint8_t kIntcTable = 0;
  static constexpr uint8_t kDmacTable = 1;
  int32_t addHandler(uint8_t table, int32_t cause, uint32_t handler, bool atTail, uint32_t argument, uint32_t gp,
                     uint32_t sp);
  int32_t removeHandler(uint8_t table, int32_t cause, int32_t id);
  int32_t setHandlerEnabled(uint8_t table, int32_t id, bool enabled);
  // Causes of 32 or more are never masked.
  int32_t setCauseEnabled(uint8_t table, uint32_t cause, bool enabled);
  // Sets the INTC status bit, then queues every enabled handler of the cause.
  void raiseInterrupt(uint8_t table, int32_t cause);

  // Waits for things outside the guest's kernel objects; the block calls
  // never return. A vsync wait ends at the first blank past target, with
  // value, or the field parity when value is negative.
  [[noreturn]] void blockUntilVsync(uint64_t target, int32_t value, EeResumeFunction resume);
  [[noreturn]] void blockCurrentThread(EeWaitKind kind, int32_t waitId, uint64_t token, EeResumeFunction resume);
  [[noreturn]] void blockForCdStreamRetry(uint64_t target, int32_t value, EeDeferredAction request);
  void wakeVsyncWaiters(uint64_t newCount);
  void wakeExternalWaiters(int32_t waitId, uint64_t token, int32_t result);
  // The disc stream's read that a retry waiter re-issues when it runs again.
  using CdStreamReadResume = std::function<void(R5900Context&, const EeDeferredAction&)>;
  void setCdStreamReadResume(CdStreamReadResume resume);

  // The host clock guest time is paced on; set before attaching, null puts
  // back the steady clock.
  void setHostClock(std::shared_ptr<EeHostClock> clock);

  // Host-side controls and the debugger's snapshot.
  void requestStop();
  bool isStopRequested() const { return stopRequested_.load(std::memory_order_acquire); }
  void setPaused(bool paused);
  bool isPaused() const { return paused_.load(std::memory_order_acquire); }
  // Clamped to 0.25 ... 16; 0 or less (or NaN) means 1.0.
  void setSpeedMultiplier(float multiplier);
  float speedMultiplier() const { return speedMultiplier_.load(std::memory_order_acquire); }
  void setGameThreadCallback(std::function<void()> callback);
  void requestGameThreadCallback();
  void publishSnapshot(bool force);
  EeSchedulerSnapshot getDebugSnapshot();
  // True when the vsync count moved away from lastSeen before the timeout.
  bool waitForVsyncTickChange(uint64_t lastSeen, int64_t timeoutMs);
  // The vertical blanks the host loop must see the guest at: right after
  // each blank whose count the rule accepts, the game thread runs no guest
  // code, fires no event and runs no callback until the host releases that
  // count. Set before the loop runs; an empty rule holds at none.
  void setVsyncHolds(std::function<bool(uint64_t)> holdsAt);
  // Lets the game thread go on when it is held at the count.
  void releaseVsyncHold(uint64_t count);
  // No guest call in flight and no function object a save state could not keep.
  bool isSafeToSaveState();

  uint64_t eeClock() const { return eeClock_; }
  uint64_t sliceEnd() const { return sliceEnd_; }
  uint64_t vsyncCount() const { return vsyncCount_.load(std::memory_order_acquire); }
  uint64_t vsyncRateHz() const { return vsyncRateHz_; }
  uint64_t cyclesPerVsync() const { return cyclesPerVsync_; }
  bool isTurbo() const { return turbo_; }
  bool isGuestExecuting() const { return guestExecuting_.load(std::memory_order_acquire); }
  bool isInInterruptDispatch() const { return inInterruptDispatch_; }
  bool isSwitchRequested() const { return switchRequested_; }
  bool isLoopActive() const { return loopActive_.load(std::memory_order_acquire); }
  uint32_t pendingTimerInterrupts() const { return pendingTimerInterrupts_; }
  const std::map<uint64_t, uint32_t>& invocationStackSlots() const { return invocationStackSlots_; }

 private:
  void resetTables();
  void resetCountersAndFlags();
  void createBootThread(const R5900Context& bootContext);
  void scheduleFirstVblank();
  void becomeCurrent(EeThread& thread);
  void requeueCurrentForSwitch();
  void setYield(bool on);

  // One pass of the loop and its steps; each returns true when the pass ends.
  void runOnePass();
  bool stopping() const;
  void runPauseWait();
  bool holdAtBlank();
  void runVsyncHoldWait();
  void runGameThreadCallback();
  bool chooseThreadOrIdle();
  bool runPendingResume(EeThread& thread);
  bool runPendingAction(EeThread& thread);
  void mirrorMainThread(EeThread& thread);
  void runGuestCode(EeThread& thread);
  void callGuestFunction(EeThread& thread, R5900Context& ctx, GuestFunction function);
  void endInvocationOrThread(EeThread& thread);
  void deliverInvocation(EeThread& thread, GuestInvocation invocation);
  std::optional<GuestInvocation> takePendingInvocation();
  void idleWait();
  bool idleWakeCondition() const;
  void recomputeNextEvent();
  void rebaseTiming();
  int64_t vsyncPeriodNs() const;
  void processDueEvents();
  void scheduleFollowingVblank(const EeTimedEvent& start, int64_t now);
  void fireEvent(const EeTimedEventPayload& payload);
  void startVblank();
  void fireAlarm(int32_t id);
  void writeVsyncFlagWords(uint64_t count);
  void resumeCdStreamRead(R5900Context& ctx, const EeDeferredAction& action);
  void fastForwardTowardVsync();
  void wakeEventFlagWaiters(EeEventFlag& flag, bool interruptForm);
  // Writes the result word and clears the flag as the wait's mode says.
  void completeEventWait(EeEventFlag& flag, uint32_t waitBits, uint32_t mode, uint32_t resultAddress);
  struct SavedState;
  void commitState(SavedState& state);
  // The id rule of semaphores, event flags, alarms and handlers.
  template <typename Table>
  static int32_t allocateObjectId(const Table& table, int32_t& nextId);
  bool hostWaitInterrupted() const;
  bool waitForHostDeadline(std::unique_lock<std::mutex>& lock, int64_t deadline);
  // The thread services' verbose traces of the game's known threads.
  void traceCreatedThread(const EeThread& thread) const;
  void traceStartedThread(const EeThread& thread, int32_t callerThreadId) const;
  void traceMainPriorityChange(const EeThread& thread, int32_t oldPriority) const;
  // Counts a self-rotation of the game's polling thread; traced sparsely.
  void countRotateCycle(const EeThread& current, int32_t priority);

  EeMachine& machine_;
  uint8_t* guestRam_ = nullptr;
  std::array<std::deque<int32_t>, kPriorityLevels> readyQueues_;
  std::map<int32_t, EeThread> threads_;
  std::map<int32_t, EeSemaphore> semaphores_;
  std::map<int32_t, EeEventFlag> eventFlags_;
  std::map<int32_t, EeAlarm> alarms_;
  std::array<std::map<int32_t, EeHandler>, 2> handlerTables_;
  uint32_t nextThreadId_ = 2;
  int32_t nextPseudoThreadId_ = -1;
  int32_t nextSemaphoreId_ = 1;
  int32_t nextEventFlagId_ = 1;
  int32_t nextAlarmId_ = 1;
  std::array<int32_t, 2> nextHandlerId_{1, 1};
  std::array<std::array<int32_t, 2>, 2> handlerOrderCounters_{{{0, 1000}, {0, 1000}}};
  std::array<uint32_t, 2> causeEnableMasks_{0xFFFFFFFF, 0xFFFFFFFF};
  int32_t currentThreadId_ = 0;
  bool switchRequested_ = false;
  bool rotateOnSwitch_ = false;
  bool inInterruptDispatch_ = false;
  uint32_t pendingTimerInterrupts_ = 0;
  uint64_t eeClock_ = 0;
  uint64_t sliceEnd_ = kTimeSliceCycles;
  std::optional<std::thread::id> attachedThread_;
  std::atomic<bool> loopActive_{false};
  std::atomic<bool> guestExecuting_{false};
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> loopExited_{false};
  std::atomic<bool> yieldRequested_{false};
  std::atomic<bool> postedWork_{false};
  int32_t mirrorCountdown_ = 0;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::mutex tickMutex_;
  std::condition_variable tickCondition_;
  std::deque<EeTimedEventPayload> postedEvents_;
  std::vector<EeTimedEvent> timedEvents_;
  std::deque<GuestInvocation> pendingInvocations_;
  uint64_t eventSequence_ = 0;
  uint64_t invocationSequence_ = 0;
  std::atomic<uint64_t> vsyncCount_{0};
  uint64_t vsyncRateHz_ = 60;
  uint64_t cyclesPerVsync_ = 4915200;
  int64_t hostTimeBase_ = 0;
  uint64_t vsyncsSinceBase_ = 0;
  bool turbo_ = false;
  bool verboseLogs_ = false;
  uint64_t rotateTraceCount_ = 0;
  uint32_t vsyncFlagAddress_ = 0;
  uint32_t vsyncCountAddress_ = 0;
  uint32_t vsyncCallbackFunction_ = 0;
  uint32_t vsyncCallbackGp_ = 0;
  uint32_t vsyncCallbackSp_ = 0;
  std::map<uint64_t, uint32_t> invocationStackSlots_;
  uint64_t nextEventCycle_ = 0;
  std::mutex snapshotMutex_;
  EeSchedulerSnapshot snapshot_;
  uint64_t snapshotGeneration_ = 0;
  uint64_t snapshotTick_ = ~uint64_t{0};
  std::mutex callbackMutex_;
  std::function<void()> gameThreadCallback_;
  CdStreamReadResume cdStreamReadResume_;
  std::shared_ptr<EeHostClock> hostClock_ = std::make_shared<SteadyHostClock>();
  std::atomic<bool> callbackRequested_{false};
  std::atomic<bool> paused_{false};
  std::atomic<float> speedMultiplier_{1.0f};
  std::atomic<bool> rebaseRequested_{false};
  std::function<bool(uint64_t)> vsyncHolds_;
  std::atomic<bool> vsyncHeld_{false};
  uint64_t heldVsync_ = 0;
};
