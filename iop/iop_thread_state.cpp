// The thread manager's record: counters, threads with their processor
// states, semaphores and event flags.

#include <algorithm>

#include "iop/iop_record_io.h"
#include "iop/iop_thread_manager.h"

namespace zuno::iop {
namespace {

// Turns the thread manager into a flat record and rebuilds it from one. The transfer templates
// serve both directions: with a writer they emit each field, with a reader they fill it, so the
// field order of a structure is stated once. The header fields and list lengths are instead listed
// separately in saveState and loadState, and the two orders must stay equal. Loading collects
// everything in local containers and swaps them in after the last check, so a refused record
// leaves the manager's threads, semaphores and flags as they were.
constexpr uint32_t kRecordVersion = 1;
constexpr size_t kMaximumEntries = 4096;
// Must name the highest enumerator: a state added after deletePending would otherwise be refused
// by transferThread.
constexpr uint8_t kLastThreadState = static_cast<uint8_t>(IopThreadState::deletePending);

template <typename Io>
bool transferCpu(Io& io, IopCpuState& cpu) {
  for (uint32_t& value : cpu.gpr) {
    if (!io.field(value)) return false;
  }
  if (!io.field(cpu.hi) || !io.field(cpu.lo) || !io.field(cpu.pc)) return false;
  for (uint32_t& value : cpu.cop0) {
    if (!io.field(value)) return false;
  }
  return io.field(cpu.loadDelayRegister) && io.field(cpu.loadDelayValue) && io.flag(cpu.loadDelayPending) &&
         io.flag(cpu.branchPending) && io.field(cpu.branchTarget) && io.flag(cpu.exitRequested) &&
         io.flag(cpu.rescheduleRequested) && io.flag(cpu.exceptionTaken);
}

template <typename Io>
bool transferThread(Io& io, IopThread& thread) {
  auto state = static_cast<uint8_t>(thread.state);
  // The state travels as a raw byte and is range-checked before the cast back, so 8 is accepted
  // and 9 fails the whole record.
  if (!io.field(thread.id) || !io.field(state) || state > kLastThreadState) return false;
  thread.state = static_cast<IopThreadState>(state);
  return transferCpu(io, thread.cpu) && io.field(thread.entry) && io.field(thread.stackBase) &&
         io.field(thread.stackSize) && io.field(thread.priority) && io.field(thread.initialPriority) &&
         io.field(thread.option) && io.field(thread.attr) && io.field(thread.wakeTime) && io.field(thread.waitId) &&
         io.field(thread.waitBits) && io.field(thread.waitMode) && io.field(thread.waitResultAddress) &&
         io.field(thread.wakeupCount);
}

template <typename Io>
bool transferSemaphore(Io& io, int32_t& key, IopSemaphore& semaphore) {
  return io.field(key) && io.field(semaphore.id) && io.field(semaphore.attr) && io.field(semaphore.option) &&
         io.field(semaphore.count) && io.field(semaphore.max);
}

template <typename Io>
bool transferEventFlag(Io& io, int32_t& key, IopEventFlag& flag) {
  return io.field(key) && io.field(flag.id) && io.field(flag.bits) && io.field(flag.attr) && io.field(flag.option);
}

}  // namespace

void IopThreadManager::saveState(std::vector<uint8_t>& out) const {
  IopRecordWriter io(out);
  io.field(kRecordVersion);
  io.field(nextThreadId);
  io.field(nextSemaphoreId);
  io.field(nextEventFlagId);
  // A pointer would mean nothing after a load, so the running thread is stored by id. Zero can
  // stand for none because ids start at 1.
  io.field(current != nullptr ? current->id : 0);
  io.field(pickWakeTime);
  io.flag(deletePending);
  io.field(static_cast<uint32_t>(threads.size()));
  // The list order is part of the state: signalSemaphore breaks priority ties by it.
  for (const auto& thread : threads) transferThread(io, *thread);
  io.field(static_cast<uint32_t>(semaphores.size()));
  for (const auto& [id, semaphore] : semaphores) {
    // Map entries are const here, while the transfer functions take mutable references so that a
    // reader can fill them; hence the copies.
    int32_t key = id;
    IopSemaphore copy = semaphore;
    transferSemaphore(io, key, copy);
  }
  io.field(static_cast<uint32_t>(eventFlags.size()));
  for (const auto& [id, flag] : eventFlags) {
    int32_t key = id;
    IopEventFlag copy = flag;
    transferEventFlag(io, key, copy);
  }
}

bool IopThreadManager::loadState(const uint8_t* data, size_t size, size_t& cursor) {
  IopRecordReader io(data, size, cursor);
  uint32_t version = 0;
  int32_t threadId = 0;
  int32_t semaphoreId = 0;
  int32_t eventFlagId = 0;
  int32_t currentId = 0;
  uint64_t savedPickWakeTime = 0;
  bool savedDeletePending = false;
  uint32_t count = 0;
  // The version is tested before the fields after it are read, so a record with another layout is
  // refused at once.
  if (!io.field(version) || version != kRecordVersion || !io.field(threadId) || !io.field(semaphoreId) ||
      !io.field(eventFlagId) || !io.field(currentId) || !io.field(savedPickWakeTime) ||
      !io.flag(savedDeletePending) || !io.count(count, kMaximumEntries)) {
    return false;
  }
  std::vector<std::unique_ptr<IopThread>> loadedThreads;
  for (uint32_t i = 0; i < count; ++i) {
    auto thread = std::make_unique<IopThread>();
    if (!transferThread(io, *thread)) return false;
    loadedThreads.push_back(std::move(thread));
  }
  std::map<int32_t, IopSemaphore> loadedSemaphores;
  if (!io.count(count, kMaximumEntries)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    IopSemaphore semaphore;
    if (!transferSemaphore(io, key, semaphore)) return false;
    // With a repeated key, emplace keeps the first entry and drops the later one.
    loadedSemaphores.emplace(key, semaphore);
  }
  std::map<int32_t, IopEventFlag> loadedFlags;
  if (!io.count(count, kMaximumEntries)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    IopEventFlag flag;
    if (!transferEventFlag(io, key, flag)) return false;
    loadedFlags.emplace(key, flag);
  }
  IopThread* loadedCurrent = nullptr;
  if (currentId != 0) {
    const auto found = std::find_if(loadedThreads.begin(), loadedThreads.end(),
                                    [currentId](const auto& thread) { return thread->id == currentId; });
    // An id that matches no loaded thread makes the record inconsistent, so the load fails instead
    // of continuing without a current thread.
    if (found == loadedThreads.end()) return false;
    // The raw pointer survives the swap below, because swapping vectors of unique_ptr moves
    // ownership and not the thread objects.
    loadedCurrent = found->get();
  }

  // No step from here on reports failure. The replaced containers end up in the locals and are
  // destroyed on return.
  threads.swap(loadedThreads);
  semaphores.swap(loadedSemaphores);
  eventFlags.swap(loadedFlags);
  nextThreadId = threadId;
  nextSemaphoreId = semaphoreId;
  nextEventFlagId = eventFlagId;
  current = loadedCurrent;
  // The cached wake time still belongs to the replaced threads, so it is marked stale before
  // nextWakeTime is asked for the new earliest one.
  wakeTimesDirty = true;
  wakeTimeCache = nextWakeTime(kIopNever);
  // The earlier of the two wins: with a delayed thread due at 500, a saved value of 800 becomes
  // 500, while a saved 300 stays.
  pickWakeTime = std::min(wakeTimeCache, savedPickWakeTime);
  wakeTimesDirty = true;
  deletePending = savedDeletePending;
  cursor = io.position();
  return true;
}

}  // namespace zuno::iop
