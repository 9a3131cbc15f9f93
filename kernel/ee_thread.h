#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <variant>

#include "kernel/guest_invocation.h"
#include "kernel/r5900_context.h"

enum class EeThreadStatus : uint8_t { Run = 0, Ready = 1, Wait = 2, WaitSuspend = 3, Suspend = 4, Dormant = 5 };

enum class EeWaitKind : uint8_t { None = 0, Sleep = 1, Sema = 2, Event = 3, Vsync = 4, External = 5, Mpeg = 6 };

struct EeSemaWait {
  int32_t semaphoreId = 0;
};

struct EeEventWait {
  int32_t eventFlagId = 0;
  uint32_t waitBits = 0;
  uint32_t mode = 0;  // bit 0 OR, bit 4 clear matched bits, bit 5 clear all
  uint32_t resultAddress = 0;
};

struct EeVsyncWait {
  uint64_t targetVsyncCount = 0;
  int32_t result = 0;
};

struct EeExternalWait {
  int32_t waitId = 0;
  uint64_t token = 0;
};

// Selected by the wait kind: None and Sleep carry nothing.
using EeWaitDetail = std::variant<std::monostate, EeSemaWait, EeEventWait, EeVsyncWait, EeExternalWait>;

enum class EeDeferredActionKind : uint8_t { None = 0, SetPc = 1, ResumeCdStreamRead = 2 };

struct EeDeferredAction {
  EeDeferredActionKind kind = EeDeferredActionKind::None;
  uint32_t words[4] = {};
};

using EeResumeFunction = std::function<void(R5900Context&)>;

struct EeWaitInfo {
  EeWaitKind kind = EeWaitKind::None;
  EeWaitDetail detail;
  EeResumeFunction resume;
  EeDeferredAction action;
};

struct EeThread {
  int32_t id = 0;  // 1 boot thread, 2..255 created, negative pseudo-thread
  R5900Context context{};
  uint32_t entry = 0;
  uint32_t stack = 0;
  uint32_t stackSize = 0;
  uint32_t gp = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  uint32_t startArgument = 0;
  int32_t initialPriority = 0;
  int32_t currentPriority = 0;
  EeThreadStatus status = EeThreadStatus::Dormant;
  int32_t suspendCount = 0;
  int32_t wakeupCount = 0;
  bool stackOwned = false;
  uint32_t reservedWord = 0;
  EeWaitInfo wait;
  EeResumeFunction pendingResume;
  EeDeferredAction pendingAction;
  // Innermost last. A deque, so a context handed to guest code stays put
  // while further calls are pushed on top of it.
  std::deque<GuestInvocation> nestedInvocations;

  EeThread() { context.reset(); }
  EeThread(EeThread&&) = default;
  EeThread& operator=(EeThread&&) = default;
  EeThread(const EeThread&) = delete;
  EeThread& operator=(const EeThread&) = delete;

  // The innermost nested call's context, else the thread's own.
  R5900Context& currentContext() { return nestedInvocations.empty() ? context : nestedInvocations.back().context; }
};
