#pragma once

#include <cstdint>
#include <functional>

#include "kernel/r5900_context.h"

// Who asked for a guest call that the kernel runs on top of a guest thread.
enum class GuestInvocationKind : uint8_t {
  Interrupt = 0,  // INTC or DMAC handler
  Alarm = 1,
  VsyncCallback = 2,
  SifRpcEnd = 3,
  SyscallOverride = 4,
  ThreadExit = 5,
  LibraryPreCall = 6,
  SifCommand = 7,
};

// Kinds 0-2 run in interrupt context.
inline bool runsInInterruptContext(GuestInvocationKind kind) { return static_cast<uint8_t>(kind) <= 2; }

// A pending call of guest code. Its guest function ends by returning to pc 0;
// the completion then sees the finished context and the one that goes on.
struct GuestInvocation {
  using Completion = std::function<void(R5900Context& finished, R5900Context& resumed)>;
  using Dropped = std::function<void()>;

  GuestInvocationKind kind = GuestInvocationKind::Interrupt;
  uint64_t sequence = 0;
  uint64_t tag = 0;
  R5900Context context{};
  Completion completion;
  // Run instead of the completion when the invocation's thread exits or is
  // terminated before its guest code returned, so that work the completion
  // would have ended still ends.
  Dropped dropped;

  GuestInvocation() { context.reset(); }
  GuestInvocation(GuestInvocation&&) = default;
  GuestInvocation& operator=(GuestInvocation&&) = default;
  GuestInvocation(const GuestInvocation&) = delete;
  GuestInvocation& operator=(const GuestInvocation&) = delete;
};
