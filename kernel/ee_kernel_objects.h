#pragma once

#include <cstdint>
#include <deque>

// Kernel error codes, returned as 32-bit results.
namespace ee_error {
inline constexpr int32_t kNoResource = -1;
inline constexpr int32_t kIllegalPriority = -403;
inline constexpr int32_t kIllegalMode = -405;
inline constexpr int32_t kIllegalThreadId = -406;
inline constexpr int32_t kUnknownThreadId = -407;
inline constexpr int32_t kUnknownSemaphoreId = -408;
inline constexpr int32_t kUnknownEventFlagId = -409;
inline constexpr int32_t kThreadDormant = -413;
inline constexpr int32_t kThreadNotDormant = -414;
inline constexpr int32_t kThreadNotSuspended = -415;
inline constexpr int32_t kThreadNotWaiting = -416;
inline constexpr int32_t kReleaseWait = -418;
inline constexpr int32_t kSemaphoreZero = -419;
inline constexpr int32_t kSemaphoreOverflow = -420;
inline constexpr int32_t kEventFlagCondition = -421;
inline constexpr int32_t kEventFlagMultipleWaiters = -422;
inline constexpr int32_t kEventFlagNoBits = -423;
inline constexpr int32_t kWaitObjectDeleted = -425;
}  // namespace ee_error

struct EeSemaphore {
  int32_t id = 0;
  int32_t count = 0;
  int32_t maxCount = 0;  // 0 or less: no maximum
  int32_t initialCount = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  std::deque<int32_t> waiters;
};

struct EeEventFlag {
  int32_t id = 0;
  uint32_t attr = 0;
  uint32_t option = 0;
  uint32_t initialBits = 0;
  uint32_t bits = 0;
  std::deque<int32_t> waiters;
};

struct EeAlarm {
  int32_t id = 0;
  uint32_t time = 0;  // horizontal lines, 16 bits
  uint32_t handler = 0;
  uint32_t argument = 0;
  uint32_t gp = 0;
  uint32_t sp = 0;
};

struct EeHandler {
  int32_t id = 0;
  int32_t cause = 0;
  uint32_t handler = 0;
  uint32_t argument = 0;
  uint32_t gp = 0;
  uint32_t sp = 0;
  bool enabled = false;
  int32_t orderKey = 0;
};

enum class EeTimedEventKind : uint8_t { Stop = 0, VblankStart = 1, VblankEnd = 2, ExternalWake = 4, Alarm = 5 };

struct EeTimedEventPayload {
  EeTimedEventKind kind = EeTimedEventKind::Stop;
  uint32_t argument = 0;
  uint64_t value = 0;
};

// A point of guest time; it fires when the EE clock has reached dueCycle and,
// unless turbo is on, the host clock has reached dueHostNs.
struct EeTimedEvent {
  uint64_t dueCycle = 0;
  int64_t dueHostNs = 0;
  EeTimedEventPayload payload;
  uint64_t sequence = 0;
};
