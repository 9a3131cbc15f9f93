// Thread scheduling and the "thbase" exports.

#include <algorithm>
#include <utility>

#include "iop/iop_thread_manager.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kMinimumStackSize = 256;
constexpr uint32_t kStackPadding = 64;
constexpr uint32_t kLowestPriority = 126;
constexpr uint32_t kReportedStackFree = 4096;

// Keeps priorities within 1 to 126, so a guest value of 0 becomes 1 and 200 becomes 126.
uint32_t clampPriority(uint32_t priority) { return std::clamp<uint32_t>(priority, 1, kLowestPriority); }

// The states that exports 18 and 19 may cut short. A suspended thread is not among them and needs
// export 31 or 32 to become ready.
bool isWaiting(IopThreadState state) {
  return state == IopThreadState::sleeping || state == IopThreadState::delayed ||
         state == IopThreadState::waitSemaphore || state == IopThreadState::waitEventFlag;
}

// The state as the guest sees it in referThreadStatus. All four kinds of waiting give 4, which
// waitType then tells apart; dormant and delete-pending threads both give 16.
uint32_t statusWord(IopThreadState state) {
  switch (state) {
    case IopThreadState::ready:
      return 2;
    case IopThreadState::running:
      return 1;
    case IopThreadState::sleeping:
    case IopThreadState::delayed:
    case IopThreadState::waitSemaphore:
    case IopThreadState::waitEventFlag:
      return 4;
    case IopThreadState::suspended:
      return 8;
    case IopThreadState::dormant:
    case IopThreadState::deletePending:
      break;
  }
  return 16;
}

uint32_t waitType(IopThreadState state) {
  switch (state) {
    case IopThreadState::sleeping:
      return 1;
    case IopThreadState::delayed:
      return 2;
    case IopThreadState::waitSemaphore:
      return 3;
    case IopThreadState::waitEventFlag:
      return 4;
    default:
      return 0;
  }
}

// Only raises a flag on the calling processor state. Callers set the thread's new state as well,
// and pickNextThread clears the flag when the thread next runs.
void yield(IopCpuState& cpu) { cpu.rescheduleRequested = true; }

void setResult(IopCpuState& cpu, int32_t value) { cpu.gpr[kV0] = static_cast<uint32_t>(value); }

}  // namespace

uint64_t iopDelayCycles(uint32_t microseconds) {
  // Rounds up so that a delay never ends early, and gives at least one cycle: for 0 microseconds
  // the division yields 0 and the maximum makes it 1. The 64-bit product keeps long delays from
  // wrapping.
  return std::max<uint64_t>((uint64_t{microseconds} * kIopCyclesPerSecond + 999999) / 1000000, 1);
}

uint64_t iopMicrosecondsToClock(uint32_t microseconds) {
  // Rounds down and lets 0 stay 0, unlike iopDelayCycles, since this converts a clock value rather
  // than a wait.
  return uint64_t{microseconds} * kIopCyclesPerSecond / 1000000;
}

// The product needs 84 bits for the largest clocks.
uint64_t iopClockToMicroseconds(uint64_t cycles) {
  return static_cast<uint64_t>(static_cast<unsigned __int128>(cycles) * 1000000 / kIopCyclesPerSecond);
}

IopThread* IopThreadManager::find(int32_t id) const {
  for (const auto& thread : threads) {
    if (thread->id == id) return thread.get();
  }
  return nullptr;
}

// ID 0 stands for the calling thread, so the result is null when no thread is running.
IopThread* IopThreadManager::threadOrCurrent(int32_t id) { return id == 0 ? current : find(id); }

// Must be called before the state is changed, since it looks at the old state. The departing
// thread may have held the earliest wake time, so nextWakeTime has to scan again. pickWakeTime may
// stay too early, which costs pickNextThread one needless scan but misses nobody.
void IopThreadManager::leaveDelayed(const IopThread& thread) {
  if (thread.state == IopThreadState::delayed) wakeTimesDirty = true;
}

// A new delay can only bring the earliest wake time forward, so a minimum is enough and no scan is
// needed.
void IopThreadManager::lowerWakeTimes(uint64_t time) {
  pickWakeTime = std::min(pickWakeTime, time);
  wakeTimeCache = std::min(wakeTimeCache, time);
}

IopThread* IopThreadManager::pickNextThread(uint64_t now) {
  // Delayed threads are scanned only when one may be due. With wake times 100 and 250 and now at
  // 120, the first thread becomes ready and both cached times become 250, so later picks skip the
  // scan until then.
  if (now >= pickWakeTime) {
    uint64_t earliest = kIopNever;
    for (const auto& thread : threads) {
      if (thread->state != IopThreadState::delayed) continue;
      if (thread->wakeTime <= now) {
        thread->state = IopThreadState::ready;
      } else {
        earliest = std::min(earliest, thread->wakeTime);
      }
    }
    pickWakeTime = earliest;
    wakeTimeCache = earliest;
    wakeTimesDirty = false;
  }
  IopThread* best = nullptr;
  for (const auto& thread : threads) {
    if (thread->state != IopThreadState::ready) continue;
    // A lower number means a higher priority, and equal priorities go to the lower ID: of threads
    // 3 and 5, both at priority 10, thread 3 runs.
    if (best == nullptr || thread->priority < best->priority ||
        (thread->priority == best->priority && thread->id < best->id)) {
      best = thread.get();
    }
  }
  if (best == nullptr) return nullptr;
  current = best;
  best->state = IopThreadState::running;
  // Requests left over from the thread's previous slice must not carry into the new one.
  best->cpu.exitRequested = false;
  best->cpu.rescheduleRequested = false;
  return best;
}

void IopThreadManager::endSlice(IopThread& thread, uint32_t exitAddress) {
  // A thread marked for deletion keeps that state so that the sweep below finds it. Otherwise,
  // reaching the exit address or asking to exit makes it dormant. A thread still marked running
  // gave up its slice without waiting and becomes ready again, while a sleeping, delayed or
  // suspended one keeps the state it set.
  if (thread.state != IopThreadState::deletePending) {
    if (thread.cpu.pc == exitAddress || thread.cpu.exitRequested) {
      thread.state = IopThreadState::dormant;
    } else if (thread.state == IopThreadState::running) {
      thread.state = IopThreadState::ready;
    }
  }
  current = nullptr;
  // Only now is it possible to drop the record of a thread that deleted itself, as the core has
  // stopped executing on it.
  if (deletePending) removeDeletedThreads();
}

void IopThreadManager::removeDeletedThreads() {
  deletePending = false;
  std::erase_if(threads, [this](const std::unique_ptr<IopThread>& thread) {
    if (thread->state != IopThreadState::deletePending) return false;
    // The stack belongs to the thread and goes back to the heap with its record.
    if (thread->stackBase != 0) memory.free(thread->stackBase);
    return true;
  });
}

uint64_t IopThreadManager::nextWakeTime(uint64_t limit) {
  // The cached time is reused unless a thread left its delay early. With no delayed threads the
  // cache holds kIopNever and the caller's limit is returned.
  if (wakeTimesDirty) {
    wakeTimeCache = kIopNever;
    for (const auto& thread : threads) {
      if (thread->state == IopThreadState::delayed) wakeTimeCache = std::min(wakeTimeCache, thread->wakeTime);
    }
    wakeTimesDirty = false;
  }
  return std::min(wakeTimeCache, limit);
}

int32_t IopThreadManager::createThread(uint32_t parameter) {
  // The ID is used up even if the stack allocation below fails, so IDs may have gaps.
  const int32_t id = nextThreadId++;
  auto thread = std::make_unique<IopThread>();
  thread->id = id;
  // The guest's parameter block is five words: attributes, option, entry address, stack size and
  // priority, at offsets 0 to 16.
  thread->attr = memory.read32(parameter);
  thread->option = memory.read32(parameter + 4);
  thread->entry = memory.read32(parameter + 8);
  thread->stackSize = std::max(memory.read32(parameter + 12), kMinimumStackSize);
  thread->priority = clampPriority(memory.read32(parameter + 16));
  thread->initialPriority = thread->priority;
  // Added in 64 bits so that a huge guest size cannot wrap to a small one: 0xFFFFFFF0 plus 64
  // would be just 0x30 in 32 bits. Sizes above the allocation limit are answered as out of memory
  // without asking the heap.
  const uint64_t stackBytes = uint64_t{thread->stackSize} + kStackPadding;
  thread->stackBase = stackBytes > kIopMaxAllocation ? 0 : memory.allocate(static_cast<uint32_t>(stackBytes), 16);
  if (thread->stackBase == 0) return kIopErrorNoMemory;
  threads.push_back(std::move(thread));
  return id;
}

int32_t IopThreadManager::startThread(int32_t id, const IopCpuState& caller, uint32_t secondArgument) {
  IopThread* thread = find(id);
  if (thread == nullptr) return kIopErrorNotFound;
  // Both values are copied out before the thread's registers are cleared, because a thread that
  // starts itself passes its own state as the caller.
  const uint32_t argument = caller.gpr[kA1];
  const uint32_t gp = caller.gpr[kGp];
  leaveDelayed(*thread);
  thread->cpu = IopCpuState{};
  thread->cpu.pc = thread->entry;
  thread->cpu.gpr[kA0] = argument;
  thread->cpu.gpr[kA1] = secondArgument;
  thread->cpu.gpr[kGp] = gp;
  // The stack top is rounded up to 16 bytes and then lowered by 16. With a base of 0x1000 and a
  // size of 0x104, the end 0x1104 rounds to 0x1110 and the stack pointer starts at 0x1100, inside
  // the requested size.
  thread->cpu.gpr[kSp] = ((thread->stackBase + thread->stackSize + 15) & ~15u) - 16;
  // When the entry function returns, it jumps to this address, where endSlice recognises the exit
  // and makes the thread dormant.
  thread->cpu.gpr[kRa] = kIopThreadExitAddress;
  thread->state = IopThreadState::ready;
  return 0;
}

// The running thread's record stays alive until its slice ends: the core is
// executing on it.
int32_t IopThreadManager::deleteThread(int32_t id) {
  IopThread* thread = find(id);
  if (thread == nullptr) return kIopErrorNotFound;
  if (thread == current) {
    thread->state = IopThreadState::deletePending;
    deletePending = true;
    return 0;
  }
  leaveDelayed(*thread);
  if (thread->stackBase != 0) memory.free(thread->stackBase);
  std::erase_if(threads, [thread](const std::unique_ptr<IopThread>& entry) { return entry.get() == thread; });
  return 0;
}

int32_t IopThreadManager::referThreadStatus(int32_t id, uint32_t info) {
  const IopThread* thread = threadOrCurrent(id);
  // A null information address gets the same answer as an unknown thread. Otherwise twelve words
  // are written, in an order the guest relies on.
  if (thread == nullptr || info == 0) return kIopErrorNotFound;
  writeWords(info, {thread->attr, thread->option, statusWord(thread->state), thread->entry, thread->stackBase,
                    thread->stackSize, thread->cpu.gpr[kGp], thread->initialPriority, thread->priority,
                    waitType(thread->state), static_cast<uint32_t>(thread->waitId),
                    static_cast<uint32_t>(thread->wakeupCount)});
  return 0;
}

int32_t IopThreadManager::delayThread(uint32_t microseconds, IopCpuState& cpu, uint64_t now) {
  // Even a delay of 0 lasts one cycle, so the thread still gives up its slice.
  delayCurrentUntil(now + iopDelayCycles(microseconds), cpu);
  return 0;
}

IopThread* IopThreadManager::sleepCurrent(IopCpuState& cpu) {
  if (current == nullptr) return nullptr;
  current->state = IopThreadState::sleeping;
  yield(cpu);
  return current;
}

IopThread* IopThreadManager::delayCurrentUntil(uint64_t time, IopCpuState& cpu) {
  if (current == nullptr) return nullptr;
  current->wakeTime = time;
  current->state = IopThreadState::delayed;
  yield(cpu);
  // Without this pickNextThread could skip its scan until a later time already cached, and the
  // thread would oversleep.
  lowerWakeTimes(time);
  return current;
}

void IopThreadManager::writeClock(uint32_t address, uint64_t cycles) {
  // Clocks are stored low word first, the order in which export 40 reads them back.
  writeWords(address, {static_cast<uint32_t>(cycles), static_cast<uint32_t>(cycles >> 32)});
}

bool IopThreadManager::handleThbase(uint16_t exportNumber, IopCpuState& cpu, uint64_t now) {
  const uint32_t a0 = cpu.gpr[kA0];
  const uint32_t a1 = cpu.gpr[kA1];
  const uint32_t a2 = cpu.gpr[kA2];
  const auto id = static_cast<int32_t>(a0);
  int32_t result = 0;
  switch (exportNumber) {
    case 4:
      result = createThread(a0);
      break;
    case 5:
      result = deleteThread(id);
      break;
    case 6:
    case 7:
      // Export 6 hands the new thread A1 as its only argument, with 0 as the second; export 7
      // passes A2 as well.
      result = startThread(id, cpu, exportNumber == 7 ? a2 : 0);
      break;
    case 8:
    case 9:
      if (current != nullptr) {
        // Export 8 leaves the record and stack in place, so the thread can be started again.
        // Export 9 marks them for removal, which endSlice carries out once the slice is over.
        current->state = exportNumber == 8 ? IopThreadState::dormant : IopThreadState::deletePending;
        deletePending = deletePending || exportNumber == 9;
        cpu.exitRequested = true;
        yield(cpu);
      }
      break;
    case 10:
    case 11:
      if (IopThread* thread = find(id)) {
        leaveDelayed(*thread);
        thread->state = IopThreadState::dormant;
      } else {
        result = kIopErrorNotFound;
      }
      break;
    case 12:
    case 13:
    case 35:
    case 36:
    case 37:
    case 38:
    case 41:
      // These exports are accepted and answer 0 without doing anything.
      break;
    case 14:
    case 15:
      if (IopThread* thread = threadOrCurrent(id)) {
        thread->priority = clampPriority(a1);
      } else {
        result = kIopErrorNotFound;
      }
      break;
    case 16:
    case 17:
      // The state stays running, so endSlice puts the thread back among the ready ones.
      yield(cpu);
      break;
    case 18:
    case 19:
      if (IopThread* thread = find(id)) {
        // A thread that is not waiting is left as it is, and the call still answers 0.
        if (isWaiting(thread->state)) {
          leaveDelayed(*thread);
          thread->state = IopThreadState::ready;
        }
      } else {
        result = kIopErrorNotFound;
      }
      break;
    case 20:
      result = current != nullptr ? current->id : 0;
      break;
    case 21:
      result = kReportedStackFree;
      break;
    case 22:
    case 23:
      result = referThreadStatus(id, a1);
      break;
    case 24:
      // A wakeup that arrived earlier is used up instead of sleeping: with a count of 2 the call
      // leaves 1 and the thread runs on.
      if (current != nullptr && current->wakeupCount > 0) {
        --current->wakeupCount;
      } else if (current != nullptr) {
        current->state = IopThreadState::sleeping;
        yield(cpu);
      }
      break;
    case 25:
    case 26:
      if (IopThread* thread = find(id)) {
        if (thread->state == IopThreadState::sleeping) {
          thread->state = IopThreadState::ready;
        } else {
          // The thread is not asleep, so the wakeup is banked for its next sleep through export
          // 24.
          ++thread->wakeupCount;
        }
      } else {
        result = kIopErrorNotFound;
      }
      break;
    case 27:
    case 28:
      if (IopThread* thread = find(id)) {
        // Answers the number of banked wakeups and clears them in one step.
        result = std::exchange(thread->wakeupCount, 0);
      } else {
        result = kIopErrorNotFound;
      }
      break;
    case 29:
    case 30:
      if (IopThread* thread = find(id)) {
        leaveDelayed(*thread);
        // Suspending drops whatever the thread was waiting for, so the wait fields are cleared and
        // resuming makes it ready rather than returning it to the wait.
        thread->state = IopThreadState::suspended;
        thread->waitId = 0;
        thread->waitBits = 0;
        thread->waitMode = 0;
        thread->waitResultAddress = 0;
        // Only the running thread has a slice to give up; endSlice keeps its suspended state.
        if (thread == current) yield(cpu);
      } else {
        result = kIopErrorNotFound;
      }
      break;
    case 31:
    case 32:
      if (IopThread* thread = find(id)) {
        if (thread->state == IopThreadState::suspended) thread->state = IopThreadState::ready;
      } else {
        result = kIopErrorNotFound;
      }
      break;
    case 33:
      result = delayThread(a0, cpu, now);
      break;
    case 34:
      writeClock(a0, now);
      break;
    case 39:
      writeClock(a1, iopMicrosecondsToClock(a0));
      break;
    case 40: {
      const uint64_t clock = memory.read32(a0) | uint64_t{memory.read32(a0 + 4)} << 32;
      const uint64_t microseconds = iopClockToMicroseconds(clock);
      // Either output address may be null and is then skipped. A clock worth 2500000 microseconds
      // gives 2 seconds and 500000 microseconds.
      if (a1 != 0) memory.write32(a1, static_cast<uint32_t>(microseconds / 1000000));
      if (a2 != 0) memory.write32(a2, static_cast<uint32_t>(microseconds % 1000000));
      break;
    }
    default:
      return false;
  }
  setResult(cpu, result);
  return true;
}

void IopThreadManager::reset() {
  threads.clear();
  semaphores.clear();
  eventFlags.clear();
  nextThreadId = 1;
  nextSemaphoreId = 1;
  nextEventFlagId = 1;
  current = nullptr;
  // With no delayed threads there is no wake time to watch for, so scans are skipped until
  // lowerWakeTimes records one.
  pickWakeTime = kIopNever;
  wakeTimeCache = kIopNever;
  wakeTimesDirty = false;
  deletePending = false;
}

}  // namespace zuno::iop
