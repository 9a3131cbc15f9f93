#include "kernel/calls/thread_syscalls.h"

#include <cstring>

#include "kernel/calls/kernel_call_support.h"
#include "kernel/ee_scheduler.h"
#include "kernel/syscall_registers.h"
#include "runtime/ps2_runtime.h"

namespace ps2_syscalls {

using namespace syscall_registers;
using kernel_call_support::argument;
using kernel_call_support::enterKernel;
using kernel_call_support::guestRecord;
using kernel_call_support::readWord;
using kernel_call_support::writeWord;

namespace {

constexpr uint32_t kThreadParamSize = 36;
constexpr uint32_t kThreadStatusSize = 48;
constexpr uint32_t kStackAlignment = 16;
constexpr uint32_t kRotateCost = 4096;

uint32_t guestStatusCode(EeThreadStatus status) {
  switch (status) {
    case EeThreadStatus::Run:
      return 1;
    case EeThreadStatus::Ready:
      return 2;
    case EeThreadStatus::Wait:
      return 4;
    case EeThreadStatus::WaitSuspend:
      return 12;
    case EeThreadStatus::Suspend:
      return 8;
    case EeThreadStatus::Dormant:
      return 16;
  }
  return 0;
}

uint32_t guestWaitType(EeWaitKind kind) {
  switch (kind) {
    case EeWaitKind::None:
      return 0;
    case EeWaitKind::Sleep:
      return 1;
    case EeWaitKind::Sema:
      return 2;
    case EeWaitKind::Event:
      return 3;
    case EeWaitKind::Vsync:
      return 4;
    case EeWaitKind::External:
    case EeWaitKind::Mpeg:
      return 5;
  }
  return 0;
}

uint32_t guestWaitId(const EeWaitInfo& wait) {
  if (const auto* sema = std::get_if<EeSemaWait>(&wait.detail); sema != nullptr && wait.kind == EeWaitKind::Sema) {
    return static_cast<uint32_t>(sema->semaphoreId);
  }
  if (const auto* event = std::get_if<EeEventWait>(&wait.detail); event != nullptr && wait.kind == EeWaitKind::Event) {
    return static_cast<uint32_t>(event->eventFlagId);
  }
  return 0;
}

void fillThreadStatus(uint8_t* record, const EeThread& thread) {
  std::memset(record, 0, kThreadStatusSize);
  const uint32_t words[] = {
      guestStatusCode(thread.status),
      thread.entry,
      thread.stack,
      thread.stackSize,
      thread.gp,
      static_cast<uint32_t>(thread.initialPriority),
      static_cast<uint32_t>(thread.currentPriority),
      thread.attr,
      thread.option,
      guestWaitType(thread.wait.kind),
      guestWaitId(thread.wait),
      static_cast<uint32_t>(thread.wakeupCount),
  };
  for (uint32_t i = 0; i < std::size(words); ++i) {
    writeWord(record, i * 4, words[i]);
  }
}

void changePriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool interruptForm) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  int32_t oldPriority = 0;
  setReturn32(ctx, scheduler->changePriority(argument(ctx, 0), argument(ctx, 1), interruptForm, oldPriority));
  scheduler->switchIfRequested(interruptForm);
}

void rotateReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool interruptForm) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  scheduler->flushCycles(kRotateCost);
  setReturn32(ctx, scheduler->rotateReadyQueue(argument(ctx, 0), interruptForm));
  scheduler->switchIfRequested(interruptForm);
}

void releaseWait(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool interruptForm) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  setReturn32(ctx, scheduler->releaseWait(argument(ctx, 0), interruptForm));
  scheduler->switchIfRequested(interruptForm);
}

void wakeup(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool interruptForm) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  setReturn32(ctx, scheduler->wakeupThread(argument(ctx, 0), interruptForm));
  scheduler->switchIfRequested(interruptForm);
}

void returnStackToHeap(PS2Runtime* runtime, uint32_t stack) {
  if (stack != 0) {
    runtime->guestFree(stack);
  }
}

}  // namespace

void CreateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t address = low32(ctx, kA0);
  const uint8_t* record = address == 0 ? nullptr : guestRecord(rdram, address, kThreadParamSize);
  if (record == nullptr) {
    setReturn32(ctx, ee_error::kNoResource);
    return;
  }
  EeThreadParameters parameters;
  parameters.entry = readWord(record, 4);
  parameters.stack = readWord(record, 8);
  parameters.stackSize = readWord(record, 12);
  parameters.gp = readWord(record, 16);
  parameters.initialPriority = static_cast<int32_t>(readWord(record, 20));
  parameters.attr = readWord(record, 28);
  parameters.option = readWord(record, 32);
  const bool stackOutside =
      parameters.stack != 0 &&
      guest_records::resolveRecord(rdram, parameters.stack, parameters.stackSize, 1) == nullptr;
  if (static_cast<int32_t>(parameters.stackSize) < 0 || stackOutside) {
    setReturn32(ctx, ee_error::kNoResource);
    return;
  }
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->createThread(parameters));
  }
}

void DeleteThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  const int32_t id = argument(ctx, 0);
  uint32_t stack = 0;
  const int32_t result = scheduler->deleteThread(id, stack);
  if (result == 0) {
    runtime->clearThreadExitHandlers(id);
  }
  returnStackToHeap(runtime, stack);
  setReturn32(ctx, result);
}

void StartThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  EeThread* thread = scheduler->findThread(argument(ctx, 0));
  if (thread == nullptr) {
    setReturn32(ctx, ee_error::kUnknownThreadId);
    return;
  }
  if (thread->status != EeThreadStatus::Dormant) {
    setReturn32(ctx, ee_error::kThreadNotDormant);
    return;
  }
  if (!runtime->hasGuestFunction(thread->entry)) {
    setReturn32(ctx, ee_error::kNoResource);
    return;
  }
  if (thread->stack == 0 && thread->stackSize != 0) {
    const uint32_t stack = runtime->guestMalloc(thread->stackSize, kStackAlignment);
    if (stack == 0) {
      setReturn32(ctx, ee_error::kNoResource);
      return;
    }
    thread->stack = stack;
    thread->stackOwned = true;
  }
  setReturn32(ctx, scheduler->startThread(thread->id, low32(ctx, kA0 + 1), *ctx, false));
  scheduler->switchIfRequested(false);
}

void ExitThread(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
  exitThreadWithHandlers(scheduler != nullptr ? scheduler->currentThreadId() : 0, ctx, runtime, false);
}

void ExitDeleteThread(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
  exitThreadWithHandlers(scheduler != nullptr ? scheduler->currentThreadId() : 0, ctx, runtime, true);
}

void exitThreadWithHandlers(int32_t threadId, R5900Context* ctx, PS2Runtime* runtime, bool deleteRecord) {
  EeScheduler* scheduler = runtime != nullptr ? runtime->scheduler() : nullptr;
  if (scheduler == nullptr) {
    throw EeDispatcherTransfer{};
  }
  std::vector<GuestInvocation> calls;
  for (const ThreadExitHandler& handler : runtime->takeThreadExitHandlers(threadId)) {
    if (handler.function == 0 || !runtime->hasGuestFunction(handler.function)) {
      continue;
    }
    GuestInvocation call;
    call.kind = GuestInvocationKind::ThreadExit;
    call.context = *ctx;
    call.context.inDelaySlot = 0;
    call.context.pc = handler.function;
    call.context.r[kA0].s64[0] = static_cast<int32_t>(handler.argument);
    call.context.r[kSp].s64[0] = static_cast<int32_t>(scheduler->allocateInvocationStack());
    call.context.r[kRa] = GuestQuadword{};
    calls.push_back(std::move(call));
  }
  if (calls.empty()) {
    scheduler->exitCurrentThread(deleteRecord);
  }
  calls.back().completion = [scheduler, deleteRecord](R5900Context&, R5900Context&) {
    scheduler->exitCurrentThread(deleteRecord);
  };
  scheduler->runNestedInvocations(std::move(calls));
}

void TerminateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  uint32_t stack = 0;
  const int32_t result = scheduler->terminateThread(argument(ctx, 0), stack);
  returnStackToHeap(runtime, stack);
  setReturn32(ctx, result);
}

void ChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  changePriority(rdram, ctx, runtime, false);
}

void iChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  changePriority(rdram, ctx, runtime, true);
}

void RotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  rotateReadyQueue(rdram, ctx, runtime, false);
}

void iRotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  rotateReadyQueue(rdram, ctx, runtime, true);
}

void ReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  releaseWait(rdram, ctx, runtime, false);
}

void iReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  releaseWait(rdram, ctx, runtime, true);
}

void GetThreadId(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->currentThreadId());
  }
}

void ReferThreadStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  const int32_t id = argument(ctx, 0);
  const EeThread* thread = id == 0 ? scheduler->currentThread() : scheduler->findThread(id);
  if (thread == nullptr) {
    setReturn32(ctx, ee_error::kUnknownThreadId);
    return;
  }
  uint8_t* record = guestRecord(rdram, low32(ctx, kA0 + 1), kThreadStatusSize);
  if (record == nullptr) {
    setReturn32(ctx, ee_error::kNoResource);
    return;
  }
  fillThreadStatus(record, *thread);
  setReturn32(ctx, 0);
}

void SleepThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    scheduler->sleepCurrentThread();
    setReturn32(ctx, 0);
  }
}

void WakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { wakeup(rdram, ctx, runtime, false); }

void iWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { wakeup(rdram, ctx, runtime, true); }

void CancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->cancelWakeup(argument(ctx, 0)));
  }
}

void iCancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (argument(ctx, 0) == 0) {
    setReturn32(ctx, ee_error::kIllegalThreadId);
    return;
  }
  CancelWakeupThread(rdram, ctx, runtime);
}

void SuspendThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->suspendThread(argument(ctx, 0), false));
    scheduler->switchIfRequested(false);
  }
}

void ResumeThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->resumeThread(argument(ctx, 0), false));
    scheduler->switchIfRequested(false);
  }
}

}  // namespace ps2_syscalls
