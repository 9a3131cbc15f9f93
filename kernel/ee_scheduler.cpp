/*
 * Brings the scheduler to its starting state and hands out ids and records for its objects.
 * resetAndAttach empties the tables, resets counters and guest time, makes thread 1 from the boot
 * context, queues the first vertical blank and publishes a snapshot. That order matters, because
 * the blank is computed from the clock and rate just reset. The find functions return pointers
 * into the maps, or null for an unknown id.
 */
#include "kernel/ee_scheduler.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/env_flags.h"
#include "gs/gs_privileged_regs.h"
#include "kernel/host_clock.h"

namespace {

constexpr uint64_t kDefaultVsyncHz = 60;
constexpr uint32_t kLastThreadId = 255;
constexpr uint32_t kThreadIdCandidates = 254;

// Adding half the rate rounds to the nearest cycle: 60 Hz gives 4915200, and 70 Hz gives 4213029
// where plain division would give 4213028.
uint64_t cyclesPerVsyncAt(uint64_t rate) { return (rate / 2 + EeScheduler::kEeClockHz) / rate; }

// Looks at the first character only, so "1" and "10" count as on while "true" does not.
bool envBeginsWithOne(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '1';
}

bool readTurboSetting() { return envBeginsWithOne("VORLANE_TURBO") || envBeginsWithOne("VORLANE_FAST_HEADLESS"); }

}  // namespace

uint64_t readVsyncHzSetting() {
  const char* value = std::getenv("VORLANE_VSYNC_HZ");
  if (value == nullptr || value[0] == '\0') {
    return kDefaultVsyncHz;
  }
  errno = 0;
  char* end = nullptr;
  const long long parsed = std::strtoll(value, &end, 10);
  // The whole string must be a positive number: "60x", "0" and out-of-range values fall back to
  // 60, while "10" becomes 30 and "240" becomes 120.
  if (errno != 0 || end == value || *end != '\0' || parsed <= 0) {
    return kDefaultVsyncHz;
  }
  return static_cast<uint64_t>(std::clamp<long long>(parsed, 30, 120));
}

EeScheduler::EeScheduler(EeMachine& machine) : machine_(machine) {
  vsyncRateHz_ = readVsyncHzSetting();
  cyclesPerVsync_ = cyclesPerVsyncAt(vsyncRateHz_);
  turbo_ = readTurboSetting();
  verboseLogs_ = envFlag("VORLANE_VERBOSE_LOGS");
  // Accounts outlive their schedulers; one at the same address starts clean.
  cycleAccount() = EeCycleAccount{this, 0, kBatchCycles, false};
}

EeScheduler::~EeScheduler() { requestStop(); }

void EeScheduler::resetAndAttach(uint8_t* guestRam, const R5900Context* bootContext) {
  attachedThread_ = std::this_thread::get_id();
  guestRam_ = guestRam;
  resetTables();
  resetCountersAndFlags();
  R5900Context boot;
  boot.resetForBoot();
  createBootThread(bootContext != nullptr ? *bootContext : boot);
  scheduleFirstVblank();
  publishSnapshot(true);
  // Asks again because a stop may have arrived after resetCountersAndFlags sampled the flag.
  if (machine_.isStopRequested()) {
    stopRequested_ = true;
    setYield(true);
  }
}

void EeScheduler::resetTables() {
  for (auto& queue : readyQueues_) {
    queue.clear();
  }
  threads_.clear();
  semaphores_.clear();
  eventFlags_.clear();
  alarms_.clear();
  for (auto& table : handlerTables_) {
    table.clear();
  }
  invocationStackSlots_.clear();
}

void EeScheduler::resetCountersAndFlags() {
  nextThreadId_ = 2;
  nextPseudoThreadId_ = -1;
  nextSemaphoreId_ = 1;
  nextEventFlagId_ = 1;
  nextAlarmId_ = 1;
  nextHandlerId_ = {1, 1};
  handlerOrderCounters_ = {{{0, 1000}, {0, 1000}}};
  causeEnableMasks_ = {0xFFFFFFFF, 0xFFFFFFFF};
  currentThreadId_ = 0;
  switchRequested_ = false;
  rotateOnSwitch_ = false;
  inInterruptDispatch_ = false;
  pendingTimerInterrupts_ = 0;
  eeClock_ = 0;
  sliceEnd_ = kTimeSliceCycles;

  stopRequested_ = machine_.isStopRequested();
  loopExited_ = false;
  yieldRequested_ = false;
  postedWork_ = false;
  callbackRequested_ = false;
  rebaseRequested_ = false;
  vsyncHeld_ = false;
  mirrorCountdown_ = 0;

  // The rate and turbo settings are read again here, so a changed environment takes effect at the
  // next attach.
  vsyncRateHz_ = readVsyncHzSetting();
  cyclesPerVsync_ = cyclesPerVsyncAt(vsyncRateHz_);
  turbo_ = readTurboSetting();
  rotateTraceCount_ = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    postedEvents_.clear();
    timedEvents_.clear();
    pendingInvocations_.clear();
    nextEventCycle_ = 0;
  }
  eventSequence_ = 0;
  invocationSequence_ = 0;
  vsyncCount_ = 0;
  vsyncFlagAddress_ = 0;
  vsyncCountAddress_ = 0;
  vsyncCallbackFunction_ = 0;
  vsyncCallbackGp_ = 0;
  vsyncCallbackSp_ = 0;
  machine_.gsPrivileged().tick = 0;
  machine_.resetTimers();
  machine_.cycleBudget() = 0;
  machine_.cyclesCharged() = 0;
  // A stop that is already pending must survive the reset, so the flag is not simply cleared.
  machine_.setYieldRequested(stopRequested_ || machine_.isStopRequested());
  cycleAccount() = EeCycleAccount{this, 0, kBatchCycles, false};
}

void EeScheduler::createBootThread(const R5900Context& bootContext) {
  EeThread& boot = threads_[1];
  boot.id = 1;
  boot.context = bootContext;
  boot.entry = bootContext.pc;
  // The boot context's 128-bit register 28 carries four values: the low word is gp, and the upper
  // three seed attr, option and the start argument.
  const GuestQuadword& gp = bootContext.r[28];
  boot.gp = gp.u32[0];
  boot.attr = gp.u32[1];
  boot.option = gp.u32[2];
  boot.startArgument = gp.u32[3];
  boot.initialPriority = 0;
  boot.currentPriority = 0;
  boot.status = EeThreadStatus::Ready;
  // The queue index must equal currentPriority, which is 0 here.
  readyQueues_[0].push_back(1);
}

void EeScheduler::scheduleFirstVblank() {
  hostTimeBase_ = hostClock_->nowNs();
  vsyncsSinceBase_ = 1;
  // The blank has two deadlines, one in guest cycles and one on the host clock; at 60 Hz the first
  // falls at cycle 4915200, as eeClock_ has just been set to 0.
  addTimedEvent(eeClock_ + cyclesPerVsync_, hostDeadlineForVsync(1),
                EeTimedEventPayload{EeTimedEventKind::VblankStart, 0, 0});
}

EeThread* EeScheduler::findThread(int32_t id) {
  const auto found = threads_.find(id);
  return found == threads_.end() ? nullptr : &found->second;
}

EeSemaphore* EeScheduler::findSema(int32_t id) {
  const auto found = semaphores_.find(id);
  return found == semaphores_.end() ? nullptr : &found->second;
}

EeEventFlag* EeScheduler::findEventFlag(int32_t id) {
  const auto found = eventFlags_.find(id);
  return found == eventFlags_.end() ? nullptr : &found->second;
}

// Id 0 means that no thread is current; negative ids are looked up like the others.
EeThread* EeScheduler::currentThread() { return currentThreadId_ == 0 ? nullptr : findThread(currentThreadId_); }

R5900Context* EeScheduler::currentGuestContext() {
  EeThread* thread = currentThread();
  return thread == nullptr ? nullptr : &thread->currentContext();
}

// Reuses a dormant negative-id record that has no nested invocations, and otherwise makes one with
// the next id down from -1. Counting downwards keeps these ids apart from those of createThread.
EeThread* EeScheduler::acquirePseudoThread() {
  for (auto& [id, thread] : threads_) {
    if (id < 0 && thread.status == EeThreadStatus::Dormant && thread.nestedInvocations.empty()) {
      return &thread;
    }
  }
  const int32_t id = nextPseudoThreadId_--;
  EeThread& thread = threads_[id];
  thread.id = id;
  return &thread;
}

// Searches upwards from nextId and wraps from 0x7FFFFFFF to 1, so ids stay positive. With nextId 5
// and ids 5 and 6 in use, it returns 7 and leaves nextId at 8. Coming back to the start means the
// table is full; nextId is then unchanged.
template <typename Table>
int32_t EeScheduler::allocateObjectId(const Table& table, int32_t& nextId) {
  constexpr int32_t kLastId = 0x7FFFFFFF;
  const int32_t start = std::max(nextId, 1);
  int32_t candidate = start;
  while (table.count(candidate) != 0) {
    candidate = candidate == kLastId ? 1 : candidate + 1;
    if (candidate == start) {
      return ee_error::kNoResource;
    }
  }
  nextId = candidate == kLastId ? 1 : candidate + 1;
  return candidate;
}

// The template body lives in this source file, so other source files can link only against the
// table types instantiated here.
template int32_t EeScheduler::allocateObjectId(const std::map<int32_t, EeAlarm>&, int32_t&);
template int32_t EeScheduler::allocateObjectId(const std::map<int32_t, EeSemaphore>&, int32_t&);
template int32_t EeScheduler::allocateObjectId(const std::map<int32_t, EeEventFlag>&, int32_t&);
template int32_t EeScheduler::allocateObjectId(const std::map<int32_t, EeHandler>&, int32_t&);

int32_t EeScheduler::createThread(const EeThreadParameters& parameters) {
  // The unsigned cast rejects negative priorities together with those of 128 and above.
  if (static_cast<uint32_t>(parameters.initialPriority) >= kPriorityLevels) {
    return ee_error::kIllegalPriority;
  }
  int32_t id = ee_error::kNoResource;
  // Tries each id from 2 to 255 at most once, starting at the cursor; id 1 stays with the boot
  // thread. Because the cursor moves on, a freed id is normally not reused at once: after 255
  // comes 2.
  for (uint32_t attempt = 0; attempt < kThreadIdCandidates && id < 0; ++attempt) {
    const uint32_t candidate = nextThreadId_;
    nextThreadId_ = candidate >= kLastThreadId ? 2 : candidate + 1;
    if (threads_.count(static_cast<int32_t>(candidate)) == 0) {
      id = static_cast<int32_t>(candidate);
    }
  }
  if (id < 0) {
    return id;
  }
  EeThread& thread = threads_[id];
  thread.id = id;
  thread.entry = parameters.entry;
  thread.stack = parameters.stack;
  thread.stackSize = parameters.stackSize;
  thread.gp = parameters.gp;
  thread.attr = parameters.attr;
  thread.option = parameters.option;
  thread.initialPriority = parameters.initialPriority;
  thread.currentPriority = parameters.initialPriority;
  traceCreatedThread(thread);
  publishSnapshot(false);
  return id;
}
