// The EESC save-state record of the scheduler. One set of transfer functions
// drives both directions, so the writer and the reader cannot drift apart;
// a load reads everything into scratch state, checks every field and every
// cross-reference, and only then replaces the scheduler's state.
#include <algorithm>
#include <set>

#include "common/state_reader.h"
#include "common/state_writer.h"
#include "gs/gs_privileged_regs.h"
#include "kernel/ee_scheduler.h"

namespace {

// The loader accepts exactly this number, so a change to the set, order or width of the stored
// fields needs a new one.
constexpr uint32_t kRecordVersion = 1;
constexpr uint32_t kContextSize = sizeof(R5900Context);
// Handed to the reader as the limit for each count, so a damaged record cannot ask for a huge
// container.
constexpr size_t kMaxCount = 4096;
// The highest value of each enum that a record may hold. An enumerator added above it would be
// refused by enumByte until the limit is raised too.
constexpr uint8_t kLastStatus = 5;
constexpr uint8_t kLastWaitKind = 6;
constexpr uint8_t kLastActionKind = 2;
constexpr uint8_t kLastEventKind = 5;
constexpr uint64_t kMaxVsyncRate = 240;
constexpr uint64_t kMinCyclesPerVsync = 1000;

// The writing side. Its transfers return true, so the && chains below run on to the last field.
// kLoading removes the branches that resize containers or build new records.
struct Saver {
  static constexpr bool kLoading = false;
  StateWriter writer;

  template <typename T>
  bool value(T& field) {
    writer.writeValue(field);
    return true;
  }
  bool flag(bool& field) {
    writer.writeBool(field);
    return true;
  }
  bool bytes(void* data, size_t size) {
    writer.writeBytes(static_cast<const uint8_t*>(data), size);
    return true;
  }
  bool count(uint32_t& n) {
    writer.writeCount(n);
    return true;
  }
};

// The reading side. The first failed read returns false, which stops the && chain it stands in and
// leaves the later fields at their defaults.
struct Loader {
  static constexpr bool kLoading = true;
  StateReader reader;

  template <typename T>
  bool value(T& field) {
    return reader.readValue(field);
  }
  bool flag(bool& field) { return reader.readBool(field); }
  bool bytes(void* data, size_t size) { return reader.readBytes(static_cast<uint8_t*>(data), size); }
  bool count(uint32_t& n) { return reader.readCount(n, kMaxCount); }
};

// An enum stored as one byte; a stored value above last is refused.
template <typename IO, typename Enum>
bool enumByte(IO& io, Enum& field, uint8_t last) {
  // On save this carries the field's value out; on load the read replaces it. The range test comes
  // before the cast, so a refused byte never reaches the field.
  uint8_t raw = static_cast<uint8_t>(field);
  if (!io.value(raw) || raw > last) {
    return false;
  }
  field = static_cast<Enum>(raw);
  return true;
}

// Stored as a count and then the ids from front to back. The order is part of the state, since
// these lists are queues.
template <typename IO>
bool idList(IO& io, std::deque<int32_t>& ids) {
  uint32_t n = static_cast<uint32_t>(ids.size());
  if (!io.count(n)) {
    return false;
  }
  if constexpr (IO::kLoading) {
    // Makes the slots first, so that the same loop below can write them out or fill them in.
    ids.assign(n, 0);
  }
  for (int32_t& id : ids) {
    if (!io.value(id)) {
      return false;
    }
  }
  return true;
}

// A map of records filed under their keys; on load the first record of a key
// stays and a later one with the same key is dropped.
template <typename IO, typename Key, typename Record, typename Transfer>
bool recordMap(IO& io, std::map<Key, Record>& records, Transfer transfer) {
  uint32_t n = static_cast<uint32_t>(records.size());
  if (!io.count(n)) {
    return false;
  }
  if constexpr (IO::kLoading) {
    for (uint32_t i = 0; i < n; ++i) {
      Key key{};
      Record record;
      // The record is built fully before it is filed, so a failed read leaves no half-read entry
      // in the map.
      if (!io.value(key) || !transfer(io, record)) {
        return false;
      }
      records.emplace(key, std::move(record));
    }
  } else {
    for (auto& [key, record] : records) {
      // Map keys are const while value() takes a plain reference, so a copy is passed.
      Key stored = key;
      io.value(stored);
      transfer(io, record);
    }
  }
  return true;
}

template <typename IO>
bool deferredAction(IO& io, EeDeferredAction& action) {
  // The words are stored whole whatever the kind is, which keeps the size of an action fixed.
  return enumByte(io, action.kind, kLastActionKind) && io.bytes(action.words, sizeof action.words);
}

// The detail index must fit the wait kind; None and Sleep take any.
bool detailFitsKind(EeWaitKind kind, size_t index) {
  // The numbers are positions in the EeWaitDetail variant and must agree with the switch in
  // waitDetail; reordering the alternatives would change the meaning of stored records.
  switch (kind) {
    case EeWaitKind::Sema:
      return index == 1;
    case EeWaitKind::Event:
      return index == 2;
    case EeWaitKind::Vsync:
      return index == 3;
    case EeWaitKind::External:
    case EeWaitKind::Mpeg:
      return index == 4;
    default:
      return true;
  }
}

template <typename IO>
bool waitDetail(IO& io, EeWaitDetail& detail) {
  // The position of the alternative goes first because it decides which fields follow. Position 0
  // has none, so such a wait is just this one byte.
  uint8_t index = static_cast<uint8_t>(detail.index());
  if (!io.value(index) || index >= std::variant_size_v<EeWaitDetail>) {
    return false;
  }
  if constexpr (IO::kLoading) {
    // Installs an empty alternative of the stored type; the get_if chain below then finds it and
    // reads its fields, just as it writes them on a save.
    switch (index) {
      case 1:
        detail = EeSemaWait{};
        break;
      case 2:
        detail = EeEventWait{};
        break;
      case 3:
        detail = EeVsyncWait{};
        break;
      case 4:
        detail = EeExternalWait{};
        break;
      default:
        detail = std::monostate{};
        break;
    }
  }
  if (auto* sema = std::get_if<EeSemaWait>(&detail)) {
    return io.value(sema->semaphoreId);
  }
  if (auto* event = std::get_if<EeEventWait>(&detail)) {
    return io.value(event->eventFlagId) && io.value(event->waitBits) && io.value(event->mode) &&
           io.value(event->resultAddress);
  }
  if (auto* vsync = std::get_if<EeVsyncWait>(&detail)) {
    return io.value(vsync->targetVsyncCount) && io.value(vsync->result);
  }
  if (auto* external = std::get_if<EeExternalWait>(&detail)) {
    return io.value(external->waitId) && io.value(external->token);
  }
  return true;
}

// The cast makes -1 a number above four billion, so one comparison refuses both negative and too
// large priorities.
bool isPriority(int32_t priority) { return static_cast<uint32_t>(priority) < EeScheduler::kPriorityLevels; }

template <typename IO>
bool thread(IO& io, EeThread& t) {
  // The order of this chain is the stored layout. Nested invocations and resume functions are not
  // in it, so a loaded thread starts without them.
  const bool fields = io.value(t.id) && io.bytes(&t.context, kContextSize) && io.value(t.entry) &&
                      io.value(t.stack) && io.value(t.stackSize) && io.value(t.gp) && io.value(t.attr) &&
                      io.value(t.option) && io.value(t.startArgument) && io.value(t.initialPriority) &&
                      io.value(t.currentPriority) && enumByte(io, t.status, kLastStatus) &&
                      io.value(t.suspendCount) && io.value(t.wakeupCount) && io.flag(t.stackOwned) &&
                      io.value(t.reservedWord) && enumByte(io, t.wait.kind, kLastWaitKind) &&
                      waitDetail(io, t.wait.detail) && deferredAction(io, t.wait.action) &&
                      deferredAction(io, t.pendingAction);
  // The queue check later tests the current priority of READY threads only; this covers waiting
  // and dormant ones and the initial priority as well.
  return fields && isPriority(t.initialPriority) && isPriority(t.currentPriority) &&
         detailFitsKind(t.wait.kind, t.wait.detail.index());
}

template <typename IO>
bool semaphore(IO& io, EeSemaphore& s) {
  // The waiters come last and keep their order, so threads queue for the semaphore after a load as
  // they did before.
  return io.value(s.id) && io.value(s.count) && io.value(s.maxCount) && io.value(s.initialCount) &&
         io.value(s.attr) && io.value(s.option) && idList(io, s.waiters);
}

template <typename IO>
bool eventFlag(IO& io, EeEventFlag& f) {
  return io.value(f.id) && io.value(f.attr) && io.value(f.option) && io.value(f.initialBits) && io.value(f.bits) &&
         idList(io, f.waiters);
}

template <typename IO>
bool alarm(IO& io, EeAlarm& a) {
  // The record holds 16 bits for the time whatever the width of the field, so it passes through a
  // local of that size and is widened again afterwards.
  uint16_t time = static_cast<uint16_t>(a.time);
  const bool ok = io.value(a.id) && io.value(time) && io.value(a.handler) && io.value(a.argument) &&
                  io.value(a.gp) && io.value(a.sp);
  a.time = time;
  return ok;
}

template <typename IO>
bool handler(IO& io, EeHandler& h) {
  // The order key is stored along with the handler, because raiseInterrupt sorts by it; the ids
  // alone would not bring back the head and tail placement.
  return io.value(h.id) && io.value(h.cause) && io.value(h.handler) && io.value(h.argument) && io.value(h.gp) &&
         io.value(h.sp) && io.flag(h.enabled) && io.value(h.orderKey);
}

template <typename IO>
bool eventPayload(IO& io, EeTimedEventPayload& payload) {
  return enumByte(io, payload.kind, kLastEventKind) && io.value(payload.argument) && io.value(payload.value);
}

template <typename IO>
bool timedEvent(IO& io, EeTimedEvent& event) {
  // The host due time is left out, as it means nothing to a later run; commitState zeroes it and
  // rebases.
  return io.value(event.dueCycle) && eventPayload(io, event.payload) && io.value(event.sequence);
}

template <typename IO, typename Container, typename Transfer>
bool sequence(IO& io, Container& items, Transfer transfer) {
  // Unlike recordMap this keeps duplicates and their order. Loading sizes the container first and
  // then fills each item in place.
  uint32_t n = static_cast<uint32_t>(items.size());
  if (!io.count(n)) {
    return false;
  }
  if constexpr (IO::kLoading) {
    items.resize(n);
  }
  for (auto& item : items) {
    if (!transfer(io, item)) {
      return false;
    }
  }
  return true;
}

// A thread that is suspended while it waits still counts as waiting, so it must stay in its
// object's waiter list.
bool isWaiting(const EeThread& t) { return t.status == EeThreadStatus::Wait || t.status == EeThreadStatus::WaitSuspend; }

}  // namespace

// Everything the record holds, as the scheduler holds it.
struct EeScheduler::SavedState {
  // Indexed by priority; each queue lists thread ids from front to back.
  std::array<std::deque<int32_t>, kPriorityLevels> readyQueues;
  std::map<int32_t, EeThread> threads;
  std::map<int32_t, EeSemaphore> semaphores;
  std::map<int32_t, EeEventFlag> eventFlags;
  std::map<int32_t, EeAlarm> alarms;
  std::array<std::map<int32_t, EeHandler>, 2> handlerTables;
  uint32_t nextThreadId = 0;
  int32_t nextPseudoThreadId = 0;
  int32_t nextSemaphoreId = 0;
  int32_t nextEventFlagId = 0;
  int32_t nextAlarmId = 0;
  std::array<int32_t, 2> nextHandlerId{};
  // Indexed by table and then by end, head counter first, as addHandler uses them.
  std::array<std::array<int32_t, 2>, 2> handlerOrderCounters{};
  std::array<uint32_t, 2> causeEnableMasks{};
  int32_t currentThreadId = 0;
  bool switchRequested = false;
  bool rotateOnSwitch = false;
  bool inInterruptDispatch = false;
  uint32_t pendingTimerInterrupts = 0;
  uint64_t eeClock = 0;
  uint64_t sliceEnd = 0;
  uint64_t eventSequence = 0;
  uint64_t invocationSequence = 0;
  // Feeds both the scheduler's own count and the GS tick on load, so the two start out equal.
  uint64_t vsyncCount = 0;
  uint64_t vsyncRateHz = 0;
  uint64_t cyclesPerVsync = 0;
  uint64_t rotateTraceCount = 0;
  uint32_t vsyncFlagAddress = 0;
  uint32_t vsyncCountAddress = 0;
  uint32_t vsyncCallbackFunction = 0;
  uint32_t vsyncCallbackGp = 0;
  uint32_t vsyncCallbackSp = 0;
  std::map<uint64_t, uint32_t> invocationStackSlots;
  std::vector<EeTimedEvent> timedEvents;
  std::deque<EeTimedEventPayload> postedEvents;
};

namespace {

template <typename IO, typename State>
bool stateRecord(IO& io, State& s) {
  // On save these locals are written and trivially match. On load they are overwritten by the
  // record, and a mismatch refuses it before anything of variable size is read.
  uint32_t version = kRecordVersion;
  uint32_t contextSize = kContextSize;
  if (!io.value(version) || !io.value(contextSize) || version != kRecordVersion || contextSize != kContextSize) {
    return false;
  }
  // The number of queues is not stored, only the length of each, so changing kPriorityLevels
  // changes the layout.
  for (auto& queue : s.readyQueues) {
    if (!idList(io, queue)) {
      return false;
    }
  }
  const auto slot = [](IO& stream, uint32_t& stack) { return stream.value(stack); };
  // The groups must run in this order, since each begins where the one before stopped. A failure
  // inside one does not skip the next, but the final && still refuses the whole record.
  const bool tables =
      recordMap(io, s.threads, thread<IO>) && recordMap(io, s.semaphores, semaphore<IO>) &&
      recordMap(io, s.eventFlags, eventFlag<IO>) && recordMap(io, s.alarms, alarm<IO>) &&
      recordMap(io, s.handlerTables[0], handler<IO>) && recordMap(io, s.handlerTables[1], handler<IO>);
  const bool counters =
      io.value(s.nextThreadId) && io.value(s.nextPseudoThreadId) && io.value(s.nextSemaphoreId) &&
      io.value(s.nextEventFlagId) && io.value(s.nextAlarmId) && io.value(s.nextHandlerId[0]) &&
      io.value(s.nextHandlerId[1]) && io.value(s.handlerOrderCounters[0][0]) &&
      io.value(s.handlerOrderCounters[0][1]) && io.value(s.handlerOrderCounters[1][0]) &&
      io.value(s.handlerOrderCounters[1][1]) && io.value(s.causeEnableMasks[0]) && io.value(s.causeEnableMasks[1]);
  const bool scalars = io.value(s.currentThreadId) && io.flag(s.switchRequested) && io.flag(s.rotateOnSwitch) &&
                       io.flag(s.inInterruptDispatch) && io.value(s.pendingTimerInterrupts) && io.value(s.eeClock) &&
                       io.value(s.sliceEnd) && io.value(s.eventSequence) && io.value(s.invocationSequence) &&
                       io.value(s.vsyncCount) && io.value(s.vsyncRateHz) && io.value(s.cyclesPerVsync) &&
                       io.value(s.rotateTraceCount);
  const bool vsync = io.value(s.vsyncFlagAddress) && io.value(s.vsyncCountAddress) &&
                     io.value(s.vsyncCallbackFunction) && io.value(s.vsyncCallbackGp) && io.value(s.vsyncCallbackSp);
  return tables && counters && scalars && vsync && recordMap(io, s.invocationStackSlots, slot) &&
         sequence(io, s.timedEvents, timedEvent<IO>) && sequence(io, s.postedEvents, eventPayload<IO>);
}

// Every queue entry names a READY thread filed at that priority, and every
// READY thread is queued exactly once.
template <typename State>
bool readyQueuesConsistent(const State& s) {
  std::set<int32_t> queued;
  for (int32_t priority = 0; priority < EeScheduler::kPriorityLevels; ++priority) {
    for (const int32_t id : s.readyQueues[static_cast<size_t>(priority)]) {
      const auto found = s.threads.find(id);
      // The insert comes last, so only entries that passed the other tests are noted. It fails for
      // an id met before, which catches a thread listed twice in one queue.
      if (found == s.threads.end() || found->second.status != EeThreadStatus::Ready ||
          found->second.currentPriority != priority || !queued.insert(id).second) {
        return false;
      }
    }
  }
  // The reverse direction: a READY thread found in no queue could never be picked to run.
  return std::all_of(s.threads.begin(), s.threads.end(), [&queued](const auto& entry) {
    return entry.second.status != EeThreadStatus::Ready || queued.count(entry.first) != 0;
  });
}

// The current thread is the one RUN thread; with no current thread none runs.
template <typename State>
bool runningThreadConsistent(const State& s) {
  // Counts all RUN threads, not just the current one: with thread 5 current and both 5 and 7
  // marked RUN the count is 2, and the record is refused.
  const auto running = std::count_if(s.threads.begin(), s.threads.end(),
                                     [](const auto& entry) { return entry.second.status == EeThreadStatus::Run; });
  if (s.currentThreadId == 0) {
    return running == 0;
  }
  const auto current = s.threads.find(s.currentThreadId);
  return current != s.threads.end() && current->second.status == EeThreadStatus::Run && running == 1;
}

int32_t waitObjectOf(const EeThread& t, EeWaitKind kind) {
  // The result 0 means that the thread does not wait on an object of this kind, so it cannot match
  // the key of a list it was wrongly put in.
  if (!isWaiting(t) || t.wait.kind != kind) {
    return 0;
  }
  if (const auto* sema = std::get_if<EeSemaWait>(&t.wait.detail)) {
    return sema->semaphoreId;
  }
  if (const auto* event = std::get_if<EeEventWait>(&t.wait.detail)) {
    return event->eventFlagId;
  }
  return 0;
}

// Each waiter FIFO holds waiting threads whose detail names that object, each
// once, and every thread waiting on an object is in its FIFO.
template <typename State, typename Objects>
bool waitersConsistent(const State& s, const Objects& objects, EeWaitKind kind) {
  // The loop proves that each listed thread waits on that very object, and a thread names just
  // one, so the sum counts distinct threads. If three threads wait on semaphores and the lists
  // hold two, one is missing and the record is refused. A wait on an object that does not exist
  // fails in the same way.
  size_t listed = 0;
  for (const auto& [key, object] : objects) {
    std::set<int32_t> seen;
    for (const int32_t id : object.waiters) {
      const auto found = s.threads.find(id);
      if (found == s.threads.end() || waitObjectOf(found->second, kind) != key || !seen.insert(id).second) {
        return false;
      }
    }
    listed += seen.size();
  }
  const auto waiting = std::count_if(s.threads.begin(), s.threads.end(), [kind](const auto& entry) {
    return isWaiting(entry.second) && entry.second.wait.kind == kind;
  });
  return listed == static_cast<size_t>(waiting);
}

template <typename State>
bool crossReferencesConsistent(const State& s) {
  // The timing values are bounded here as well, before commitState hands them to the live clock: a
  // rate from 1 to 240 and at least 1000 cycles per vsync.
  return readyQueuesConsistent(s) && runningThreadConsistent(s) &&
         waitersConsistent(s, s.semaphores, EeWaitKind::Sema) &&
         waitersConsistent(s, s.eventFlags, EeWaitKind::Event) && s.vsyncRateHz >= 1 &&
         s.vsyncRateHz <= kMaxVsyncRate && s.cyclesPerVsync >= kMinCyclesPerVsync;
}

}  // namespace

void EeScheduler::saveState(std::vector<uint8_t>& out) {
  // Copies of the scalars let one transfer function serve both directions.
  SavedState s;
  s.readyQueues = readyQueues_;
  s.semaphores = semaphores_;
  s.eventFlags = eventFlags_;
  s.alarms = alarms_;
  s.handlerTables = handlerTables_;
  s.nextThreadId = nextThreadId_;
  s.nextPseudoThreadId = nextPseudoThreadId_;
  s.nextSemaphoreId = nextSemaphoreId_;
  s.nextEventFlagId = nextEventFlagId_;
  s.nextAlarmId = nextAlarmId_;
  s.nextHandlerId = nextHandlerId_;
  s.handlerOrderCounters = handlerOrderCounters_;
  s.causeEnableMasks = causeEnableMasks_;
  s.currentThreadId = currentThreadId_;
  s.switchRequested = switchRequested_;
  s.rotateOnSwitch = rotateOnSwitch_;
  s.inInterruptDispatch = inInterruptDispatch_;
  s.pendingTimerInterrupts = pendingTimerInterrupts_;
  s.eeClock = eeClock_;
  s.sliceEnd = sliceEnd_;
  s.eventSequence = eventSequence_;
  s.invocationSequence = invocationSequence_;
  s.vsyncCount = vsyncCount();
  s.vsyncRateHz = vsyncRateHz_;
  s.cyclesPerVsync = cyclesPerVsync_;
  s.rotateTraceCount = rotateTraceCount_;
  s.vsyncFlagAddress = vsyncFlagAddress_;
  s.vsyncCountAddress = vsyncCountAddress_;
  s.vsyncCallbackFunction = vsyncCallbackFunction_;
  s.vsyncCallbackGp = vsyncCallbackGp_;
  s.vsyncCallbackSp = vsyncCallbackSp_;
  s.invocationStackSlots = invocationStackSlots_;
  // Threads are not copyable (they own function objects): lend them.
  std::swap(s.threads, threads_);
  Saver saver{StateWriter(out)};
  {
    // Both event lists are copied under one lock, so they show the same moment even if another
    // thread is posting.
    std::lock_guard<std::mutex> lock(mutex_);
    s.timedEvents = timedEvents_;
    s.postedEvents = postedEvents_;
    stateRecord(saver, s);
  }
  // Takes the lent threads back. Between the two swaps threads_ is empty, so nothing that looks up
  // a thread may run in that span.
  std::swap(s.threads, threads_);
}

bool EeScheduler::loadState(const uint8_t* data, size_t size, size_t& position) {
  // A position equal to the size is let through; the first read then finds no data and refuses the
  // record.
  if (data == nullptr || position > size) {
    return false;
  }
  Loader loader{StateReader(data, size, position)};
  SavedState s;
  // Nothing live has been touched so far, so a refusal leaves the running scheduler as it was.
  if (!stateRecord(loader, s) || !crossReferencesConsistent(s)) {
    return false;
  }
  commitState(s);
  // Moves past the record only on success, so the caller can go on with whatever follows it.
  position = loader.reader.position;
  return true;
}

// Runs only after all checks have passed, because it replaces the live state piece by piece and
// has no way back. The containers are moved out, so s must not be used afterwards.
void EeScheduler::commitState(SavedState& s) {
  readyQueues_ = std::move(s.readyQueues);
  threads_ = std::move(s.threads);
  semaphores_ = std::move(s.semaphores);
  eventFlags_ = std::move(s.eventFlags);
  alarms_ = std::move(s.alarms);
  handlerTables_ = std::move(s.handlerTables);
  nextThreadId_ = s.nextThreadId;
  nextPseudoThreadId_ = s.nextPseudoThreadId;
  nextSemaphoreId_ = s.nextSemaphoreId;
  nextEventFlagId_ = s.nextEventFlagId;
  nextAlarmId_ = s.nextAlarmId;
  nextHandlerId_ = s.nextHandlerId;
  handlerOrderCounters_ = s.handlerOrderCounters;
  causeEnableMasks_ = s.causeEnableMasks;
  currentThreadId_ = s.currentThreadId;
  switchRequested_ = s.switchRequested;
  rotateOnSwitch_ = s.rotateOnSwitch;
  inInterruptDispatch_ = s.inInterruptDispatch;
  pendingTimerInterrupts_ = s.pendingTimerInterrupts;
  eeClock_ = s.eeClock;
  sliceEnd_ = s.sliceEnd;
  eventSequence_ = s.eventSequence;
  invocationSequence_ = s.invocationSequence;
  vsyncRateHz_ = s.vsyncRateHz;
  cyclesPerVsync_ = s.cyclesPerVsync;
  rotateTraceCount_ = s.rotateTraceCount;
  vsyncFlagAddress_ = s.vsyncFlagAddress;
  vsyncCountAddress_ = s.vsyncCountAddress;
  vsyncCallbackFunction_ = s.vsyncCallbackFunction;
  vsyncCallbackGp_ = s.vsyncCallbackGp;
  vsyncCallbackSp_ = s.vsyncCallbackSp;
  invocationStackSlots_ = std::move(s.invocationStackSlots);

  vsyncCount_ = s.vsyncCount;
  machine_.gsPrivileged().tick = s.vsyncCount;
  // The budget and the charged cycles belong to the state being replaced; carried over, they would
  // be counted against the loaded clock.
  machine_.cycleBudget() = 0;
  machine_.cyclesCharged() = 0;
  cycleAccount() = EeCycleAccount{this, 0, kBatchCycles, false};
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The record holds no queued guest calls, and those waiting from before the load must not run
    // inside the loaded game.
    pendingInvocations_.clear();
    postedEvents_ = std::move(s.postedEvents);
    timedEvents_ = std::move(s.timedEvents);
    for (EeTimedEvent& event : timedEvents_) {
      event.dueHostNs = 0;
    }
    // The rebase on the next line serves any request still open, so the loop need not repeat it.
    rebaseRequested_ = false;
    rebaseTiming();
    recomputeNextEvent();
    // A next event cycle of 0 means that none is planned. With the clock at 5000, an event at 4800
    // is due at once, while 0 must not count as long overdue.
    const bool due = nextEventCycle_ != 0 && nextEventCycle_ <= eeClock_;
    postedWork_ = !postedEvents_.empty();
    // Worked out afresh, so a yield left from the old state does not linger. The stop flag is
    // included because a load must not swallow a stop request.
    setYield(!postedEvents_.empty() || due || stopRequested_);
  }
  // Makes the next pass through mirrorMainThread publish at once instead of counting down from the
  // old value.
  mirrorCountdown_ = 0;
  // All bits set, a count no real run reaches, so the remembered tick cannot equal the loaded one.
  snapshotTick_ = ~uint64_t{0};
  syncMainThreadContext();
  publishSnapshot(true);
  { std::lock_guard<std::mutex> lock(tickMutex_); }
  // The loaded count may be lower than the one a waiter last saw. Waiters test for a difference,
  // not for growth, so this wakes them correctly in both directions.
  tickCondition_.notify_all();
  condition_.notify_all();
}
