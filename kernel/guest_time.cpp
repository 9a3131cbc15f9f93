/*
 * Paces guest time against the host clock and fires what falls due. Each timed event carries a
 * guest cycle and a host time, and outside turbo it fires once both are reached. serviceTime
 * charges cycles, fires due events, timer interrupts and posted events, and then works out whether
 * a yield is still needed; idleWait passes host time and moves the guest clock forward instead of
 * running code. Each vertical blank schedules the next one. mutex_ guards the event lists and is
 * released while events fire, because their handlers take it again.
 */
#include <algorithm>
#include <cstring>
#include <limits>

#include "gs/gs_privileged_regs.h"
#include "kernel/ee_scheduler.h"
#include "kernel/host_clock.h"

namespace {

constexpr int64_t kNsPerSecond = 1000000000;
constexpr uint64_t kVblankCycles = 0x24000;
constexpr int64_t kVblankHostNs = 500000;
// Larger than the sleep margin, so a sleep that ends on time leaves a remainder that is spun away
// rather than slept again.
constexpr int64_t kSpinWindowNs = 2500000;
constexpr int64_t kSleepMarginNs = 2000000;
constexpr int64_t kLongestWaitMs = 86400000;
constexpr uint32_t kFirstTimerCause = 9;
constexpr int32_t kVblankStartCause = 2;
constexpr int32_t kVblankEndCause = 3;
constexpr uint64_t kCsrField = 1u << 13;
constexpr int kGprA0 = 4;
constexpr uint64_t kLineCycles = 18875;
constexpr int64_t kLineHostNs = 64000;
constexpr uint32_t kGuestAddressMask = 0x1FFFFFFF;
// The last address where four bytes still fit below 0x2000000; the next constant is the same limit
// for eight bytes.
constexpr uint32_t kLastWordAddress = 0x1FFFFFC;
constexpr uint32_t kLastDoublewordAddress = 0x1FFFFF8;

// Host nanoseconds of c EE cycles, rounded up.
int64_t hostDurationOfCycles(uint64_t cycles) {
  // Whole seconds are split off because cycles times 1000000000 would overflow 64 bits from about
  // 18.4 billion cycles on.
  const uint64_t seconds = cycles / EeScheduler::kEeClockHz;
  const uint64_t remainder = cycles % EeScheduler::kEeClockHz;
  return static_cast<int64_t>(seconds * kNsPerSecond +
                              (remainder * kNsPerSecond + EeScheduler::kEeClockHz - 1) / EeScheduler::kEeClockHz);
}

int64_t scaledBySpeed(int64_t ns, float speed) {
  // Written as a negated comparison so that NaN, like zero and negative speeds, leaves the
  // duration unscaled.
  if (speed == 1.0f || !(speed > 0.0f)) {
    return ns;
  }
  const auto scaled = static_cast<int64_t>(static_cast<double>(ns) / speed);
  // A positive duration never shrinks to 0; at speed 2.0, 500000 ns becomes 250000.
  return ns > 0 ? std::max<int64_t>(scaled, 1) : scaled;
}

bool earlierEvent(const EeTimedEvent& a, const EeTimedEvent& b) {
  return a.dueCycle != b.dueCycle ? a.dueCycle < b.dueCycle : a.sequence < b.sequence;
}

// Events due on the same cycle fire by kind, then argument, and only then by insertion order. Host
// time plays no part in the order.
bool firesFirst(const EeTimedEvent& a, const EeTimedEvent& b) {
  if (a.dueCycle != b.dueCycle) return a.dueCycle < b.dueCycle;
  if (a.payload.kind != b.payload.kind) return a.payload.kind < b.payload.kind;
  if (a.payload.argument != b.payload.argument) return a.payload.argument < b.payload.argument;
  return a.sequence < b.sequence;
}

}  // namespace

void EeScheduler::addTimedEvent(uint64_t dueCycle, int64_t dueHostNs, EeTimedEventPayload payload) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    timedEvents_.push_back(EeTimedEvent{dueCycle, dueHostNs, payload, ++eventSequence_});
    recomputeNextEvent();
    machine_.cycleBudget() = 0;
  }
  condition_.notify_one();
}

void EeScheduler::recomputeNextEvent() {
  const auto earliest = std::min_element(timedEvents_.begin(), timedEvents_.end(), earlierEvent);
  // 0 means that no event is queued, so serviceTime tests for it before comparing with the clock.
  nextEventCycle_ = earliest == timedEvents_.end() ? 0 : earliest->dueCycle;
}

// Counts from the base instead of adding up periods, so rounding does not build up: at 60 Hz and
// normal speed, three blanks give 50000000 ns, while three rounded periods would give 49999998.
int64_t EeScheduler::hostDeadlineForVsync(uint64_t vsyncs) const {
  const uint64_t rate = std::max<uint64_t>(vsyncRateHz_, 1);
  const float speed = speedMultiplier();
  int64_t offset = 0;
  if (speed != 1.0f && speed > 0.0f) {
    offset = static_cast<int64_t>(static_cast<double>(vsyncs) * (1e9 / (static_cast<double>(rate) * speed)));
  } else {
    offset = static_cast<int64_t>(vsyncs * static_cast<uint64_t>(kNsPerSecond) / rate);
  }
  return hostTimeBase_ + std::max<int64_t>(0, offset);
}

int64_t EeScheduler::vsyncPeriodNs() const {
  return scaledBySpeed(kNsPerSecond / static_cast<int64_t>(std::max<uint64_t>(vsyncRateHz_, 1)), speedMultiplier());
}

void EeScheduler::serviceTime() {
  // Cycles are charged first so that the due check below sees the current guest clock.
  flushCycles(0);
  processDueEvents();
  const uint32_t timers = pendingTimerInterrupts_;
  pendingTimerInterrupts_ = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    // Bit i stands for cause 9 + i, so bit 2 raises cause 11.
    if ((timers & (1u << i)) != 0) {
      raiseInterrupt(kIntcTable, static_cast<int32_t>(kFirstTimerCause + i));
    }
  }
  std::deque<EeTimedEventPayload> posted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The list is taken under the lock but fired outside it, as handlers may lock the mutex
    // themselves. Clearing postedWork_ in the same locked step keeps a later post from losing its
    // mark.
    posted.swap(postedEvents_);
    postedWork_ = false;
  }
  for (const EeTimedEventPayload& payload : posted) {
    fireEvent(payload);
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The yield request is worked out afresh rather than just cleared, since firing may have
    // posted work or added an event that is already due.
    const bool eventDue = nextEventCycle_ != 0 && eeClock_ >= nextEventCycle_;
    setYield(!postedEvents_.empty() || eventDue || paused_ || stopRequested_);
  }
  if (switchRequested_) {
    requeueCurrentForSwitch();
  }
}

// Each round finds the earliest host deadline among events whose cycle has come, waits for it,
// takes out all events that are ready and fires them. It then looks again, because handlers can
// add events that are due at once.
void EeScheduler::processDueEvents() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!vsyncHeld_) {
    int64_t now = hostClock_->nowNs();
    int64_t earliestHost = 0;
    bool anyDue = false;
    for (const EeTimedEvent& event : timedEvents_) {
      if (event.dueCycle <= eeClock_ && (!anyDue || event.dueHostNs < earliestHost)) {
        earliestHost = event.dueHostNs;
        anyDue = true;
      }
    }
    if (!anyDue) {
      break;
    }
    if (turbo_) {
      // Only a filler: in turbo the selection below ignores host time, and hostNow reads the clock
      // again for scheduling.
      now = 0;
    } else if (now < earliestHost) {
      // An interrupted wait leaves the due events in the list for a later call.
      if (waitForHostDeadline(lock, earliestHost)) {
        break;
      }
      now = hostClock_->nowNs();
    }
    std::vector<EeTimedEvent> due;
    // The predicate is true for events that stay, so those move to the front and the ready ones
    // end up behind firstLater.
    auto firstLater = std::stable_partition(timedEvents_.begin(), timedEvents_.end(), [&](const EeTimedEvent& e) {
      return !(e.dueCycle <= eeClock_ && (turbo_ || e.dueHostNs <= now));
    });
    due.assign(firstLater, timedEvents_.end());
    timedEvents_.erase(firstLater, timedEvents_.end());
    recomputeNextEvent();
    lock.unlock();
    std::sort(due.begin(), due.end(), firesFirst);
    const int64_t hostNow = turbo_ ? hostClock_->nowNs() : now;
    auto event = due.begin();
    bool held = false;
    while (event != due.end() && !held) {
      const bool blank = event->payload.kind == EeTimedEventKind::VblankStart;
      // Must come before the blank fires: the end event is tagged with vsyncCount() + 1, which is
      // the count startVblank is about to set.
      if (blank) {
        scheduleFollowingVblank(*event, hostNow);
      }
      fireEvent(event->payload);
      ++event;
      held = blank && holdAtBlank();
    }
    lock.lock();
    // What was due after a held blank fires once the host lets the guest go on.
    timedEvents_.insert(timedEvents_.end(), event, due.end());
  }
  recomputeNextEvent();
}

bool EeScheduler::holdAtBlank() {
  const uint64_t count = vsyncCount();
  // Asked after the blank has fired, so the count includes it, and without the mutex held.
  if (!vsyncHolds_ || !vsyncHolds_(count)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  heldVsync_ = count;
  vsyncHeld_ = true;
  return true;
}

void EeScheduler::scheduleFollowingVblank(const EeTimedEvent& start, int64_t now) {
  const int64_t period = vsyncPeriodNs();
  const int64_t blankNs = std::max<int64_t>(scaledBySpeed(kVblankHostNs, speedMultiplier()), 1);
  // The end event is never placed in the host's past, even when the blank itself came late.
  addTimedEvent(start.dueCycle + kVblankCycles, std::max(start.dueHostNs + blankNs, now),
                EeTimedEventPayload{EeTimedEventKind::VblankEnd, 0, vsyncCount() + 1});
  int64_t delay = 0;
  if (!turbo_ && (vsyncsSinceBase_ == 0 || now > start.dueHostNs + period)) {
    // The host fell behind by more than a period: restart the schedule from
    // now instead of firing a burst of late vertical blanks.
    hostTimeBase_ = now;
    // The next blank counts as number 1 from the new base. At 60 Hz the following ones fall
    // 16666666 and 33333333 ns after it.
    vsyncsSinceBase_ = 1;
    delay = period;
  } else {
    ++vsyncsSinceBase_;
    delay = hostDeadlineForVsync(vsyncsSinceBase_) - hostTimeBase_;
  }
  // The guest side steps from the previous due cycle, not from the current clock, so servicing a
  // blank late does not shift guest timing.
  addTimedEvent(start.dueCycle + cyclesPerVsync_, hostTimeBase_ + std::max<int64_t>(delay, 0),
                EeTimedEventPayload{EeTimedEventKind::VblankStart, 0, 0});
}

void EeScheduler::fireEvent(const EeTimedEventPayload& payload) {
  switch (payload.kind) {
    case EeTimedEventKind::Stop:
      requestStop();
      break;
    case EeTimedEventKind::VblankStart:
      startVblank();
      break;
    case EeTimedEventKind::VblankEnd:
      raiseInterrupt(kIntcTable, kVblankEndCause);
      break;
    case EeTimedEventKind::Alarm:
      fireAlarm(static_cast<int32_t>(payload.argument));
      break;
    case EeTimedEventKind::ExternalWake:
      wakeExternalWaiters(static_cast<int32_t>(payload.argument), payload.value, 0);
      break;
  }
}

void EeScheduler::startVblank() {
  const uint64_t previous = vsyncCount_.fetch_add(1);
  const uint64_t count = previous + 1;
  GSPrivilegedRegs& gs = machine_.gsPrivileged();
  std::atomic_ref<uint64_t>(gs.tick).store(count);
  std::atomic_ref<uint64_t> csr(gs.csr);
  // The field bit alternates: going from count 0 to 1 sets it, going from 1 to 2 clears it.
  if ((previous & 1) != 0) {
    csr.fetch_and(~kCsrField);
  } else {
    csr.fetch_or(kCsrField);
  }
  // Guest words and waiting threads get the new count before the callback is queued and the
  // interrupt raised.
  writeVsyncFlagWords(count);
  wakeVsyncWaiters(count);
  // Passing through the tick mutex lets no waiter miss the change between
  // its check and its wait.
  { std::lock_guard<std::mutex> lock(tickMutex_); }
  tickCondition_.notify_all();
  if (vsyncCallbackFunction_ != 0 && machine_.hasGuestFunction(vsyncCallbackFunction_)) {
    GuestInvocation callback;
    callback.kind = GuestInvocationKind::VsyncCallback;
    callback.context.pc = vsyncCallbackFunction_;
    callback.context.r[kGprA0].s64[0] = static_cast<int32_t>(static_cast<uint32_t>(count));
    callback.context.r[28].s64[0] = static_cast<int32_t>(vsyncCallbackGp_);
    // setVsyncCallback stores 0 here, so the callback gets an invocation stack when it is
    // delivered.
    callback.context.r[29].s64[0] = static_cast<int32_t>(vsyncCallbackSp_);
    queueGuestInvocation(std::move(callback));
  }
  raiseInterrupt(kIntcTable, kVblankStartCause);
}

void EeScheduler::fireAlarm(int32_t id) {
  const auto found = alarms_.find(id);
  // An unknown id is ignored, which covers an alarm that is already gone.
  if (found == alarms_.end()) {
    return;
  }
  // Copied because the entry is erased before the handler is built; an alarm fires once, and its
  // id is free again from here on.
  const EeAlarm alarm = found->second;
  alarms_.erase(found);
  GuestInvocation handler;
  handler.kind = GuestInvocationKind::Alarm;
  handler.context.pc = alarm.handler;
  handler.context.r[kGprA0].s64[0] = alarm.id;
  handler.context.r[kGprA0 + 1].s64[0] = static_cast<int64_t>(alarm.time & 0xFFFF);
  handler.context.r[kGprA0 + 2].s64[0] = static_cast<int32_t>(alarm.argument);
  handler.context.r[28].s64[0] = static_cast<int32_t>(alarm.gp);
  queueGuestInvocation(std::move(handler));
}

void EeScheduler::setHostClock(std::shared_ptr<EeHostClock> clock) {
  // A null clock selects the steady clock, so hostClock_ can be used without a check afterwards.
  hostClock_ = clock != nullptr ? std::move(clock) : std::make_shared<SteadyHostClock>();
}

void EeScheduler::rebaseTiming() {
  const int64_t now = hostClock_->nowNs();
  hostTimeBase_ = now;
  // Zero makes the next blank outside turbo restart the schedule from the moment it fires.
  vsyncsSinceBase_ = 0;
  const float speed = speedMultiplier();
  for (EeTimedEvent& event : timedEvents_) {
    // An event that is already overdue gets 0 remaining cycles and so a host time of now.
    const uint64_t remaining = event.dueCycle > eeClock_ ? event.dueCycle - eeClock_ : 0;
    event.dueHostNs = now + scaledBySpeed(hostDurationOfCycles(remaining), speed);
  }
}

bool EeScheduler::idleWakeCondition() const {
  return !postedEvents_.empty() || callbackRequested_ || paused_ || rebaseRequested_ || stopRequested_;
}

bool EeScheduler::hostWaitInterrupted() const {
  // Leaves out postedEvents_, which needs the mutex; the unlocked spin in waitForHostDeadline uses
  // this and tests postedWork_ instead.
  return callbackRequested_ || paused_ || rebaseRequested_ || stopRequested_;
}

void EeScheduler::idleWait() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (idleWakeCondition()) {
    return;
  }
  const uint64_t timerCycles = machine_.cyclesUntilNextTimerEvent();
  const bool timerEvent = timerCycles != kNoTimerEvent;
  if (timedEvents_.empty() && !timerEvent) {
    // With neither a timed event nor a timer pending there is no deadline, so only an outside
    // request ends this wait.
    condition_.wait(lock, [this] { return idleWakeCondition(); });
    return;
  }
  int64_t deadline = std::numeric_limits<int64_t>::max();
  uint64_t target = 0;
  const auto earliest = std::min_element(timedEvents_.begin(), timedEvents_.end(), earlierEvent);
  if (earliest != timedEvents_.end()) {
    deadline = earliest->dueHostNs;
    target = earliest->dueCycle;
  }
  if (timerEvent) {
    if (turbo_) {
      // Turbo passes no host time, so the nearer of event and timer is picked by guest cycle;
      // otherwise it is picked by host deadline.
      if (earliest == timedEvents_.end() || eeClock_ + timerCycles < target) {
        target = eeClock_ + timerCycles;
      }
    } else {
      const int64_t timerDeadline =
          hostClock_->nowNs() +
          std::max<int64_t>(scaledBySpeed(hostDurationOfCycles(timerCycles), speedMultiplier()), 1);
      if (timerDeadline < deadline) {
        deadline = timerDeadline;
        target = eeClock_ + timerCycles;
      }
    }
  }
  const bool interrupted = turbo_ ? idleWakeCondition() : waitForHostDeadline(lock, deadline);
  lock.unlock();
  if (interrupted) {
    return;
  }
  // flushCycles takes 32 bits, so a gap of 5000000000 cycles is asked for as 4294967295 and then
  // 705032705.
  while (eeClock_ < target) {
    flushCycles(static_cast<uint32_t>(std::min<uint64_t>(target - eeClock_, 0xFFFFFFFF)));
  }
  setYield(true);
}

// Returns false once the deadline is reached and true when something else needs attention first.
// The lock is held on entry and on return, but released while sleeping or spinning, so callers
// must not rely on guarded state seen before the call.
bool EeScheduler::waitForHostDeadline(std::unique_lock<std::mutex>& lock, int64_t deadline) {
  while (postedEvents_.empty() && !postedWork_ && !hostWaitInterrupted()) {
    int64_t now = hostClock_->nowNs();
    if (now >= deadline) {
      return false;
    }
    if (deadline - now <= kSpinWindowNs) {
      // Spinning without the mutex lets other threads post work meanwhile.
      lock.unlock();
      while (!hostWaitInterrupted()) {
        if (postedWork_) {
          lock.lock();
          return true;
        }
        now = hostClock_->nowNs();
        if (now >= deadline) {
          break;
        }
        hostClock_->spinStep(deadline - now);
      }
      lock.lock();
      // Checked again under the lock, since work may have arrived just as the deadline passed.
      return postedWork_ || !postedEvents_.empty() || hostWaitInterrupted();
    }
    const int64_t sleepNs = deadline - now - kSleepMarginNs;
    // Rounded up to whole milliseconds: 10 ms before the deadline it sleeps 8 ms, and 2.6 ms
    // before it sleeps 1 ms, leaving 1.6 ms to spin.
    const int64_t sleepMs = std::min<int64_t>((sleepNs + 999999) / 1000000, kLongestWaitMs);
    hostClock_->sleepOn(condition_, lock, sleepMs * 1000000);
  }
  return true;
}

void EeScheduler::writeVsyncFlagWords(uint64_t count) {
  if (guestRam_ != nullptr) {
    const uint32_t flag = vsyncFlagAddress_ & kGuestAddressMask;
    const uint32_t counter = vsyncCountAddress_ & kGuestAddressMask;
    if (vsyncFlagAddress_ != 0 && flag <= kLastWordAddress) {
      const uint32_t one = 1;
      std::memcpy(guestRam_ + flag, &one, sizeof one);
    }
    if (vsyncCountAddress_ != 0 && counter <= kLastDoublewordAddress) {
      std::memcpy(guestRam_ + counter, &count, sizeof count);
    }
  }
  // One registration serves one blank; both addresses are dropped even when nothing could be
  // written.
  vsyncFlagAddress_ = 0;
  vsyncCountAddress_ = 0;
}

void EeScheduler::setVsyncFlagAddresses(uint32_t flagAddress, uint32_t countAddress) {
  vsyncFlagAddress_ = flagAddress;
  vsyncCountAddress_ = countAddress;
  if (guestRam_ == nullptr) {
    return;
  }
  const uint32_t flag = flagAddress & kGuestAddressMask;
  const uint32_t counter = countAddress & kGuestAddressMask;
  if (flagAddress != 0 && flag <= kLastWordAddress) {
    // Cleared at once, so the guest reads 0 until the next blank writes the word. An address of 0
    // means that word is not wanted.
    std::memset(guestRam_ + flag, 0, 4);
  }
  if (countAddress != 0 && counter <= kLastDoublewordAddress) {
    std::memset(guestRam_ + counter, 0, 8);
  }
}

uint32_t EeScheduler::setVsyncCallback(uint32_t function, uint32_t gp) {
  const uint32_t previous = vsyncCallbackFunction_;
  vsyncCallbackFunction_ = function;
  vsyncCallbackGp_ = gp;
  vsyncCallbackSp_ = 0;
  return previous;
}

int32_t EeScheduler::setAlarm(uint16_t time, uint32_t handler, uint32_t argument, uint32_t gp, uint32_t sp) {
  if (handler == 0 || !machine_.hasGuestFunction(handler)) {
    return ee_error::kNoResource;
  }
  const int32_t id = allocateObjectId(alarms_, nextAlarmId_);
  // A negative id is an error code and goes to the caller unchanged.
  if (id < 0) {
    return id;
  }
  alarms_[id] = EeAlarm{id, time, handler, argument, gp, sp};
  // Comes before eeClock_ is read, as the due cycle is counted from it.
  absorbRuntimeCycles();
  // A time of 0 waits one line; a time of 2 gives 37750 cycles and 128000 ns.
  const uint64_t lines = time == 0 ? 1 : time;
  addTimedEvent(eeClock_ + lines * kLineCycles, hostClock_->nowNs() + static_cast<int64_t>(lines) * kLineHostNs,
                EeTimedEventPayload{EeTimedEventKind::Alarm, static_cast<uint32_t>(id), 0});
  return id;
}

int32_t EeScheduler::releaseAlarm(int32_t id) {
  if (alarms_.erase(id) == 0) {
    return ee_error::kNoResource;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // The event has to go with the alarm, or it could later fire a new alarm that was given the same
  // id.
  std::erase_if(timedEvents_, [id](const EeTimedEvent& event) {
    return event.payload.kind == EeTimedEventKind::Alarm && event.payload.argument == static_cast<uint32_t>(id);
  });
  recomputeNextEvent();
  machine_.cycleBudget() = 0;
  return 0;
}
