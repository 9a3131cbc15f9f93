// Semaphores ("thsemap") and event flags ("thevent").

#include <algorithm>

#include "iop/iop_thread_manager.h"

namespace zuno::iop {
namespace {

// Provides counting semaphores and event flags to guest code through numbered calls that take
// arguments from the a registers and leave the result in v0. Blocking marks the current thread's
// record with a state and a wait id and requests a reschedule; there is no separate wait queue.
// Signalling, setting and deleting therefore scan the shared thread list for records with the
// matching state and id and make them ready. New ids come from increasing counters, one for
// semaphores and one for flags.
void setResult(IopCpuState& cpu, int32_t value) { cpu.gpr[kV0] = static_cast<uint32_t>(value); }

// With bits 0x5 and pattern 0x6, any-bit mode is satisfied by the shared 0x4, but all-bits mode is
// not because 0x2 is absent. A zero pattern would satisfy all-bits mode at once, so both callers
// exclude it first.
bool flagSatisfies(uint32_t bits, uint32_t pattern, uint32_t mode) {
  return (mode & kWaitAnyBit) != 0 ? (bits & pattern) != 0 : (bits & pattern) == pattern;
}

void releaseWait(IopThread& thread, int32_t result) {
  thread.state = IopThreadState::ready;
  thread.waitId = 0;
  // Written to the waiter's own saved registers, not the caller's, so the blocked call returns
  // this value when that thread next runs.
  setResult(thread.cpu, result);
}

}  // namespace

uint32_t IopThreadManager::countWaiting(IopThreadState state, int32_t id) const {
  return static_cast<uint32_t>(std::count_if(threads.begin(), threads.end(), [&](const auto& thread) {
    // The state must match as well as the id, because semaphores and flags are numbered
    // independently: semaphore 1 and flag 1 can exist together.
    return thread->state == state && thread->waitId == id;
  }));
}

// The waiters of a deleted semaphore or flag return -1.
void IopThreadManager::releaseWaiters(IopThreadState state, int32_t id) {
  for (const auto& thread : threads) {
    if (thread->state == state && thread->waitId == id) releaseWait(*thread, -1);
  }
}

void IopThreadManager::writeWords(uint32_t address, std::initializer_list<uint32_t> words) {
  for (const uint32_t word : words) {
    memory.write32(address, word);
    address += 4;
  }
}

// A signal at the maximum count is kept without an error; the most urgent
// waiter takes it, the first created among equals.
int32_t IopThreadManager::signalSemaphore(int32_t id) {
  const auto found = semaphores.find(id);
  if (found == semaphores.end()) return kIopErrorNotFound;
  IopSemaphore& semaphore = found->second;
  // The unit is added first and then handed on below: with count 0, max 1 and one waiter, the
  // count goes to 1 and back to 0.
  if (semaphore.count < semaphore.max) ++semaphore.count;
  IopThread* waiter = nullptr;
  for (const auto& thread : threads) {
    if (thread->state != IopThreadState::waitSemaphore || thread->waitId != id) continue;
    // The strict comparison keeps the earlier thread on a tie, since the list is in creation
    // order.
    if (waiter == nullptr || thread->priority < waiter->priority) waiter = thread.get();
  }
  if (waiter != nullptr && semaphore.count > 0) {
    --semaphore.count;
    // No result is written here: the blocked call already put 0 in v0 when it returned through
    // handleThsemap.
    waiter->state = IopThreadState::ready;
    waiter->waitId = 0;
  }
  return 0;
}

// Outside any thread there is nobody to block: the call fails as a poll does.
int32_t IopThreadManager::waitSemaphore(int32_t id, IopCpuState& cpu) {
  const auto found = semaphores.find(id);
  if (found == semaphores.end()) return kIopErrorNotFound;
  if (found->second.count >= 1) {
    --found->second.count;
    return 0;
  }
  if (current == nullptr) return kIopErrorSemaphoreZero;
  // No unit is taken now. signalSemaphore takes it on the waiter's behalf, so the woken thread
  // does not test the count again.
  current->state = IopThreadState::waitSemaphore;
  current->waitId = id;
  cpu.rescheduleRequested = true;
  return 0;
}

// Waiters would otherwise wait for a semaphore that no longer exists.
int32_t IopThreadManager::deleteSemaphore(int32_t id) {
  if (semaphores.erase(id) == 0) return kIopErrorNotFound;
  releaseWaiters(IopThreadState::waitSemaphore, id);
  return 0;
}

bool IopThreadManager::handleThsemap(uint16_t exportNumber, IopCpuState& cpu) {
  const uint32_t a0 = cpu.gpr[kA0];
  const auto id = static_cast<int32_t>(a0);
  int32_t result = 0;
  switch (exportNumber) {
    case 4: {
      IopSemaphore semaphore;
      semaphore.id = nextSemaphoreId++;
      // a0 points to four words: attr, option, starting count and maximum.
      semaphore.attr = memory.read32(a0);
      semaphore.option = memory.read32(a0 + 4);
      semaphore.count = static_cast<int32_t>(memory.read32(a0 + 8));
      // A maximum below 1 is raised to 1; otherwise signalSemaphore could not lift the count above
      // zero and waiters would stay blocked.
      semaphore.max = std::max(static_cast<int32_t>(memory.read32(a0 + 12)), 1);
      semaphores[semaphore.id] = semaphore;
      result = semaphore.id;
      break;
    }
    case 5:
      result = deleteSemaphore(id);
      break;
    case 6:
    case 7:
      result = signalSemaphore(id);
      break;
    case 8:
      result = waitSemaphore(id, cpu);
      break;
    // The poll takes a unit when there is one and otherwise fails at once, without touching the
    // thread's state.
    case 9: {
      const auto found = semaphores.find(id);
      if (found == semaphores.end()) {
        result = kIopErrorNotFound;
      } else if (found->second.count < 1) {
        result = kIopErrorSemaphoreZero;
      } else {
        --found->second.count;
      }
      break;
    }
    case 11:
    case 12: {
      const auto found = semaphores.find(id);
      if (found == semaphores.end()) {
        result = kIopErrorNotFound;
        break;
      }
      const uint32_t info = cpu.gpr[kA1];
      // A zero address still returns 0 for a known id; just the write is skipped.
      if (info == 0) break;
      const IopSemaphore& semaphore = found->second;
      // Here the maximum comes before the count, the reverse of the creation block, and the third
      // word is a constant zero.
      writeWords(info, {semaphore.attr, semaphore.option, 0, static_cast<uint32_t>(semaphore.max),
                        static_cast<uint32_t>(semaphore.count), countWaiting(IopThreadState::waitSemaphore, id)});
      break;
    }
    default:
      // Leaves before setResult, so v0 is unchanged for an export that is not handled.
      return false;
  }
  setResult(cpu, result);
  return true;
}

int32_t IopThreadManager::createEventFlag(uint32_t attr, uint32_t option, uint32_t bits) {
  IopEventFlag flag;
  flag.id = nextEventFlagId++;
  flag.attr = attr;
  flag.option = option;
  flag.bits = bits;
  eventFlags[flag.id] = flag;
  return flag.id;
}

bool IopThreadManager::setEventFlag(int32_t id, uint32_t bits) {
  const auto found = eventFlags.find(id);
  if (found == eventFlags.end()) return false;
  IopEventFlag& flag = found->second;
  flag.bits |= bits;
  // Waiters are tested in creation order, not by priority, against the bits as they stand. If 0x3
  // is set and two threads wait for 0x1, the first with clear-on-release, the first receives 0x3
  // and empties the flag, and the second goes on waiting.
  for (const auto& thread : threads) {
    // Waiters with an empty pattern are skipped, so once the flag is empty no later one can match.
    if (flag.bits == 0) break;
    if (thread->state != IopThreadState::waitEventFlag || thread->waitId != id || thread->waitBits == 0) continue;
    if (!flagSatisfies(flag.bits, thread->waitBits, thread->waitMode)) continue;
    // Must come before the clear below, so that the waiter sees the bits that released it.
    if (thread->waitResultAddress != 0) memory.write32(thread->waitResultAddress, flag.bits);
    if ((thread->waitMode & kWaitClearOnRelease) != 0) flag.bits = 0;
    releaseWait(*thread, 0);
    thread->waitBits = 0;
    thread->waitMode = 0;
    thread->waitResultAddress = 0;
  }
  return true;
}

// WaitEventFlag and PollEventFlag: (flag, pattern, mode, result address).
int32_t IopThreadManager::waitEventFlag(IopCpuState& cpu, bool mayBlock) {
  const auto id = static_cast<int32_t>(cpu.gpr[kA0]);
  const uint32_t pattern = cpu.gpr[kA1];
  const uint32_t mode = cpu.gpr[kA2];
  const uint32_t resultAddress = cpu.gpr[kA3];
  const auto found = eventFlags.find(id);
  if (found == eventFlags.end()) return kIopErrorNotFound;
  IopEventFlag& flag = found->second;
  if (pattern != 0 && flagSatisfies(flag.bits, pattern, mode)) {
    if (resultAddress != 0) memory.write32(resultAddress, flag.bits);
    if ((mode & kWaitClearOnRelease) != 0) flag.bits = 0;
    return 0;
  }
  // Reached with an unsatisfied or an empty pattern. A poll, or a call made while no thread runs,
  // fails here because there is nothing to block.
  if (!mayBlock || current == nullptr) return kIopErrorEventFlagCondition;
  current->state = IopThreadState::waitEventFlag;
  current->waitId = id;
  // The pattern, mode and address are kept because setEventFlag evaluates them later, when this
  // call's registers are no longer at hand.
  current->waitBits = pattern;
  current->waitMode = mode;
  current->waitResultAddress = resultAddress;
  cpu.rescheduleRequested = true;
  return 0;
}

bool IopThreadManager::handleThevent(uint16_t exportNumber, IopCpuState& cpu) {
  const uint32_t a0 = cpu.gpr[kA0];
  const uint32_t a1 = cpu.gpr[kA1];
  const auto id = static_cast<int32_t>(a0);
  int32_t result = 0;
  switch (exportNumber) {
    case 4:
      result = createEventFlag(memory.read32(a0), memory.read32(a0 + 4), memory.read32(a0 + 8));
      break;
    case 5:
      if (eventFlags.erase(id) == 0) {
        result = kIopErrorNotFound;
        break;
      }
      // Runs after the erase and makes the blocked waits return -1. The old pattern and mode stay
      // in the record, but the next wait overwrites them.
      releaseWaiters(IopThreadState::waitEventFlag, id);
      break;
    case 6:
    case 7:
      result = setEventFlag(id, a1) ? 0 : kIopErrorNotFound;
      break;
    case 8:
    case 9:
      if (const auto found = eventFlags.find(id); found != eventFlags.end()) {
        // The argument is the mask of bits to keep: 0x7 with 0x5 leaves 0x5. Waiters need no scan,
        // since removing bits cannot satisfy a pattern that failed before.
        found->second.bits &= a1;
      } else {
        result = kIopErrorNotFound;
      }
      break;
    case 10:
    case 11:
      // The two exports share one path; 10 may block and 11 polls.
      result = waitEventFlag(cpu, exportNumber == 10);
      break;
    case 13:
    case 14: {
      const auto found = eventFlags.find(id);
      if (found == eventFlags.end()) {
        result = kIopErrorNotFound;
        break;
      }
      if (a1 == 0) break;
      const IopEventFlag& flag = found->second;
      // The flag's starting bits are not stored separately, so the third and fourth words both
      // carry the current bits.
      writeWords(a1, {flag.attr, flag.option, flag.bits, flag.bits, countWaiting(IopThreadState::waitEventFlag, id)});
      break;
    }
    default:
      return false;
  }
  setResult(cpu, result);
  return true;
}

}  // namespace zuno::iop
