/*
 * Plain value records for threads, semaphores and event flags, gathered with the clock values into
 * one object that can be read without touching live kernel objects.
 */
#pragma once

#include <cstdint>
#include <vector>

// The debugger's copy of the kernel, built on the game thread.
struct EeThreadSnapshot {
  // Unsigned, while EeThread::id is signed: pseudo-thread -1 converted to this type reads
  // 0xFFFFFFFF.
  uint32_t id = 0;
  uint32_t pc = 0;
  uint32_t ra = 0;
  uint32_t sp = 0;
  uint32_t gp = 0;
  uint32_t entry = 0;
  uint32_t stack = 0;
  uint32_t stackSize = 0;
  uint32_t creationGp = 0;
  int32_t initialPriority = 0;
  int32_t currentPriority = 0;
  uint8_t status = 0;
  uint8_t waitKind = 0;
  // Fills the two bytes after status and waitKind, so waitId starts at offset 48 without implicit
  // padding.
  uint8_t alignment[2] = {};
  uint32_t waitId = 0;
  int32_t suspendCount = 0;
  int32_t wakeupCount = 0;
  uint32_t nestedInvocations = 0;
};

struct EeSemaphoreSnapshot {
  int32_t id = 0;
  int32_t count = 0;
  int32_t maxCount = 0;
  uint32_t waiters = 0;
};

struct EeEventFlagSnapshot {
  int32_t id = 0;
  uint32_t bits = 0;
  uint32_t initialBits = 0;
  uint32_t attr = 0;
  uint32_t waiters = 0;
};

struct EeSchedulerSnapshot {
  uint64_t generation = 0;
  uint64_t eeClock = 0;  // including cycles generated code has not charged yet
  uint64_t sliceEnd = 0;
  uint64_t nextEventCycle = 0;
  int32_t currentThreadId = 0;
  std::vector<EeThreadSnapshot> threads;
  std::vector<EeSemaphoreSnapshot> semaphores;
  std::vector<EeEventFlagSnapshot> eventFlags;
};
