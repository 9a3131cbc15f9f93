/*
 * Guest calls reach a thread along two paths. Queued ones wait in pendingInvocations_ until
 * takePendingInvocation hands out the oldest and deliverInvocation pushes it on a thread; the
 * runNested functions push straight onto the current thread and leave by throwing
 * EeDispatcherTransfer. On both paths a call without a stack pointer first gets a stack slot,
 * cached by thread and nesting depth. The mutex here guards the pending queue; nested lists and
 * stack slots are used without it.
 */
#include <cstdio>
#include <stdexcept>

#include "kernel/ee_scheduler.h"

namespace {

constexpr int kGprSp = 29;

// Thread 3 at depth 2 gives 0x300000002. A negative id is kept as its 32-bit pattern, which
// slotThread turns back into the same negative number.
uint64_t stackSlotKey(int32_t threadId, uint64_t depth) {
  return (uint64_t{static_cast<uint32_t>(threadId)} << 32) | (depth & 0xFFFFFFFF);
}

int32_t slotThread(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32)); }

uint32_t slotDepth(uint64_t key) { return static_cast<uint32_t>(key); }

// A stack pointer the requester already set is kept. This has to run before the invocation is
// pushed, because the slot is chosen by the number of calls nested so far.
void giveStackIfNone(R5900Context& ctx, EeScheduler& scheduler) {
  if (ctx.r[kGprSp].u32[0] == 0) {
    ctx.r[kGprSp].s64[0] = static_cast<int32_t>(scheduler.allocateInvocationStack());
  }
}

}  // namespace

void EeScheduler::queueGuestInvocation(GuestInvocation invocation) {
  invocation.sequence = ++invocationSequence_;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pendingInvocations_.push_back(std::move(invocation));
  }
  setYield(true);
}

size_t EeScheduler::pendingInvocationCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return pendingInvocations_.size();
}

std::optional<GuestInvocation> EeScheduler::takePendingInvocation() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pendingInvocations_.empty()) {
    return std::nullopt;
  }
  GuestInvocation invocation = std::move(pendingInvocations_.front());
  pendingInvocations_.pop_front();
  return invocation;
}

void EeScheduler::deliverInvocation(EeThread& thread, GuestInvocation invocation) {
  giveStackIfNone(invocation.context, *this);
  thread.nestedInvocations.push_back(std::move(invocation));
}

// Does not return: control leaves through the exception, so whatever must follow the guest call
// belongs in the invocation's completion, not after this call.
void EeScheduler::runNestedInvocation(GuestInvocation invocation) {
  EeThread* thread = currentThread();
  if (thread == nullptr) {
    throw std::logic_error("EE nested guest call started without a current guest thread");
  }
  giveStackIfNone(invocation.context, *this);
  invocation.sequence = ++invocationSequence_;
  thread->nestedInvocations.push_back(std::move(invocation));
  publishSnapshot(false);
  throw EeDispatcherTransfer{};
}

void EeScheduler::runNestedInvocations(std::vector<GuestInvocation> invocations) {
  EeThread* thread = currentThread();
  if (thread == nullptr) {
    throw std::logic_error("EE nested guest call started without a current guest thread");
  }
  // The back of the deque is the innermost call and runs first, so pushing in reverse makes the
  // calls run in vector order. For {A, B, C} on an empty list, C gets depth 0, B depth 1 and A
  // depth 2, and A runs first. Each stack is chosen inside the loop because every push changes the
  // depth.
  for (auto it = invocations.rbegin(); it != invocations.rend(); ++it) {
    giveStackIfNone(it->context, *this);
    it->sequence = ++invocationSequence_;
    thread->nestedInvocations.push_back(std::move(*it));
  }
  publishSnapshot(false);
  throw EeDispatcherTransfer{};
}

bool EeScheduler::hasActiveInvocation(GuestInvocationKind kind, uint64_t tag) {
  const EeThread* thread = currentThread();
  if (thread == nullptr) {
    return false;
  }
  // Looks through the whole nest, not just the innermost call, and needs both kind and tag to
  // match.
  for (const GuestInvocation& invocation : thread->nestedInvocations) {
    if (invocation.kind == kind && invocation.tag == tag) {
      return true;
    }
  }
  return false;
}

uint32_t EeScheduler::allocateInvocationStack() {
  const EeThread* thread = currentThread();
  if (thread == nullptr) {
    throw std::logic_error("EE invocation stack requested without a current guest context");
  }
  const uint64_t depth = thread->nestedInvocations.size();
  const uint64_t key = stackSlotKey(thread->id, depth);
  // A slot stays cached after its call ends, so guest stack space is taken only the first time a
  // thread reaches a given depth.
  if (const auto known = invocationStackSlots_.find(key); known != invocationStackSlots_.end()) {
    return known->second;
  }

  uint32_t sp = machine_.allocGuestStack(kInvocationStackSize, 16);
  if (sp != 0) {
    if (verboseLogs_) {
      std::fprintf(stderr,
                   "[vorlane:boot160-invstack-new] thread=%d depth=%llu top=0x%x slotSize=0x%x cachedBefore=%zu "
                   "tick=%llu eeCycle=%llu\n",
                   thread->id, static_cast<unsigned long long>(depth), sp, kInvocationStackSize,
                   invocationStackSlots_.size(), static_cast<unsigned long long>(vsyncCount()),
                   static_cast<unsigned long long>(eeClock_));
    }
  } else {
    // The stack area is used up: take a slot whose call has ended.
    auto reusable = invocationStackSlots_.end();
    size_t liveDepth = 0;
    for (auto it = invocationStackSlots_.begin(); it != invocationStackSlots_.end(); ++it) {
      const EeThread* owner = findThread(slotThread(it->first));
      const size_t ownerDepth = owner == nullptr ? 0 : owner->nestedInvocations.size();
      // A slot at depth d is in use while its thread has more than d nested calls: with two calls,
      // depths 0 and 1 are live and depth 2 is free. Slots of threads that no longer exist are
      // free too.
      if (owner == nullptr || ownerDepth <= slotDepth(it->first)) {
        reusable = it;
        liveDepth = ownerDepth;
        break;
      }
    }
    if (reusable == invocationStackSlots_.end()) {
      std::fprintf(stderr, "[vorlane:invstack-reuse-fail] thread=%d depth=%llu cached=%zu tick=%llu eeCycle=%llu\n",
                   thread->id, static_cast<unsigned long long>(depth), invocationStackSlots_.size(),
                   static_cast<unsigned long long>(vsyncCount()), static_cast<unsigned long long>(eeClock_));
      throw std::runtime_error("EE invocation stack space exhausted");
    }
    sp = reusable->second;
    // Copied out first, since erasing invalidates the iterator and the log below still needs the
    // old key.
    const uint64_t oldKey = reusable->first;
    // Without this the old key would still find the stack, and two live calls could end up sharing
    // it.
    invocationStackSlots_.erase(reusable);
    if (verboseLogs_) {
      std::fprintf(stderr,
                   "[vorlane:invstack-reuse] oldThread=%d oldDepth=%u oldLiveDepth=%zu newThread=%d newDepth=%llu "
                   "top=0x%x tick=%llu eeCycle=%llu\n",
                   slotThread(oldKey), slotDepth(oldKey), liveDepth, thread->id, static_cast<unsigned long long>(depth),
                   sp, static_cast<unsigned long long>(vsyncCount()), static_cast<unsigned long long>(eeClock_));
    }
  }
  invocationStackSlots_[key] = sp;
  return sp;
}
