#pragma once
// IOP threads, semaphores and event flags: the exports of "thbase",
// "thsemap" and "thevent", and the choice of the thread the core runs next.
// Each thread's processor state lives in its record; the core runs it there
// one slice at a time.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "iop/iop_cpu_state.h"
#include "iop/iop_memory.h"

namespace zuno::iop {

inline constexpr uint64_t kIopCyclesPerSecond = 36864000;
inline constexpr uint64_t kIopNever = ~uint64_t{0};

enum class IopThreadState : uint8_t {
  dormant = 0,
  ready = 1,
  running = 2,
  sleeping = 3,
  delayed = 4,
  waitSemaphore = 5,
  waitEventFlag = 6,
  suspended = 7,
  deletePending = 8,  // removed when its slice ends
};

// Event-flag wait modes.
inline constexpr uint32_t kWaitAnyBit = 0x01;
inline constexpr uint32_t kWaitClearOnRelease = 0x10;

struct IopThread {
  int32_t id = 0;
  IopThreadState state = IopThreadState::dormant;
  IopCpuState cpu;
  uint32_t entry = 0;
  uint32_t stackBase = 0;
  uint32_t stackSize = 0;
  uint32_t priority = 64;  // 1..126, smaller is more urgent
  uint32_t initialPriority = 64;
  uint32_t option = 0;
  uint32_t attr = 0;
  uint64_t wakeTime = 0;
  int32_t waitId = 0;
  uint32_t waitBits = 0;
  uint32_t waitMode = 0;
  uint32_t waitResultAddress = 0;
  int32_t wakeupCount = 0;
};

struct IopSemaphore {
  int32_t id = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  int32_t count = 0;
  int32_t max = 1;
};

struct IopEventFlag {
  int32_t id = 0;
  uint32_t bits = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
};

// IOP kernel results.
inline constexpr int32_t kIopErrorNotFound = -1;
inline constexpr int32_t kIopErrorNoMemory = -400;
inline constexpr int32_t kIopErrorEventFlagCondition = -418;
inline constexpr int32_t kIopErrorSemaphoreZero = -419;

class IopThreadManager {
 public:
  explicit IopThreadManager(IopMemory& memory) : memory(memory) {}

  // Wakes the delayed threads that are due and starts the best ready one.
  IopThread* pickNextThread(uint64_t now);
  // After every slice: the thread competes again, ends, or is removed.
  void endSlice(IopThread& thread, uint32_t exitAddress);
  // The earliest wake time of a delayed thread, or limit when sooner.
  uint64_t nextWakeTime(uint64_t limit);

  // One import call each; false when the export is not handled here.
  bool handleThbase(uint16_t exportNumber, IopCpuState& cpu, uint64_t now);
  bool handleThsemap(uint16_t exportNumber, IopCpuState& cpu);
  bool handleThevent(uint16_t exportNumber, IopCpuState& cpu);

  // Puts the current thread to sleep without looking at its wakeup count
  // and ends its slice; none when no thread runs.
  IopThread* sleepCurrent(IopCpuState& cpu);
  // Delays the current thread until the given cycle; none when no thread runs.
  IopThread* delayCurrentUntil(uint64_t time, IopCpuState& cpu);
  // A new flag with its initial bits; never fails.
  int32_t createEventFlag(uint32_t attr, uint32_t option, uint32_t bits);
  // Sets bits and releases the waiters the flag now satisfies; false for an
  // unknown id.
  bool setEventFlag(int32_t id, uint32_t bits);

  size_t threadCount() const { return threads.size(); }
  const IopThread* findThread(int32_t id) const { return find(id); }
  const IopThread* currentThread() const { return current; }

  // Drops every record without freeing stacks: the core resets memory too.
  void reset();
  void saveState(std::vector<uint8_t>& out) const;
  // Replaces everything only when the whole record reads.
  bool loadState(const uint8_t* data, size_t size, size_t& cursor);

 private:
  IopThread* find(int32_t id) const;
  IopThread* threadOrCurrent(int32_t id);
  void leaveDelayed(const IopThread& thread);
  void lowerWakeTimes(uint64_t time);
  void removeDeletedThreads();
  int32_t createThread(uint32_t parameter);
  int32_t startThread(int32_t id, const IopCpuState& caller, uint32_t secondArgument);
  int32_t deleteThread(int32_t id);
  int32_t referThreadStatus(int32_t id, uint32_t info);
  int32_t delayThread(uint32_t microseconds, IopCpuState& cpu, uint64_t now);
  int32_t signalSemaphore(int32_t id);
  int32_t waitSemaphore(int32_t id, IopCpuState& cpu);
  int32_t deleteSemaphore(int32_t id);
  int32_t waitEventFlag(IopCpuState& cpu, bool mayBlock);
  void writeClock(uint32_t address, uint64_t cycles);
  void writeWords(uint32_t address, std::initializer_list<uint32_t> words);
  uint32_t countWaiting(IopThreadState state, int32_t id) const;
  void releaseWaiters(IopThreadState state, int32_t id);

  IopMemory& memory;
  std::vector<std::unique_ptr<IopThread>> threads;  // creation order
  std::map<int32_t, IopSemaphore> semaphores;
  std::map<int32_t, IopEventFlag> eventFlags;
  int32_t nextThreadId = 1;
  int32_t nextSemaphoreId = 1;
  int32_t nextEventFlagId = 1;
  IopThread* current = nullptr;
  uint64_t pickWakeTime = kIopNever;
  uint64_t wakeTimeCache = kIopNever;
  bool wakeTimesDirty = false;
  bool deletePending = false;
};

// Clock conversions of the thread library, exact for every 32-bit or 64-bit
// argument.
uint64_t iopDelayCycles(uint32_t microseconds);
uint64_t iopMicrosecondsToClock(uint32_t microseconds);
uint64_t iopClockToMicroseconds(uint64_t cycles);

}  // namespace zuno::iop
