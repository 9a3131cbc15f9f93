/*
 * Serves the guest's semaphore and event flag calls as thin wrappers around EeScheduler, which
 * holds the objects and their waiters. A call takes its arguments from the registers, checks the
 * guest record it needs, enters the kernel through enterKernel and puts the scheduler's answer in
 * v0. Signalling, setting and deleting then give the scheduler a chance to switch threads, and
 * their interrupt forms run the same helper with interruptForm set.
 */
#include <initializer_list>

#include "kernel/calls/kernel_call_support.h"
#include "kernel/calls/thread_syscalls.h"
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

// Record sizes in bytes, all made of 32-bit words: six for a semaphore, three for creating an
// event flag and seven for its status.
constexpr uint32_t kSemaParamSize = 24;
constexpr uint32_t kEventFlagParamSize = 12;
constexpr uint32_t kEventFlagStatusSize = 28;
// Bits 0, 4 and 5 are the accepted mode bits: mode 0x11 passes, while 0x02 gives kIllegalMode.
constexpr uint32_t kEventModeBits = 0x31;
constexpr uint32_t kEventAttrMultipleWaiters = 0x2;

// Stores the words one after another from offset 0. The caller must already hold a record with
// four bytes for each word; the six semaphore words fill exactly kSemaParamSize.
void writeWords(uint8_t* record, std::initializer_list<uint32_t> words) {
  uint32_t offset = 0;
  for (const uint32_t word : words) {
    writeWord(record, offset, word);
    offset += 4;
  }
}

// The checks WaitEventFlag and PollEventFlag share, in their order; 0 when
// the call may go ahead.
int32_t checkEventWait(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, EeScheduler*& scheduler) {
  const uint32_t bits = low32(ctx, kA0 + 1);
  const uint32_t mode = low32(ctx, kA0 + 2);
  const uint32_t resultAddress = low32(ctx, kA0 + 3);
  // Mode and bits are judged before the kernel is entered, so a call refused here leaves scheduler
  // null; callers may use it only after a result of 0.
  if ((mode & ~kEventModeBits) != 0) {
    return ee_error::kIllegalMode;
  }
  if (bits == 0) {
    return ee_error::kEventFlagNoBits;
  }
  scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return ee_error::kNoResource;
  }
  const EeEventFlag* flag = scheduler->findEventFlag(argument(ctx, 0));
  if (flag == nullptr) {
    return ee_error::kUnknownEventFlagId;
  }
  // Without attribute bit 0x2 the flag takes one waiter at a time. PollEventFlag meets the same
  // test, so it is refused while a thread waits although it would not wait itself.
  if ((flag->attr & kEventAttrMultipleWaiters) == 0 && !flag->waiters.empty()) {
    return ee_error::kEventFlagMultipleWaiters;
  }
  // Address 0 means the caller wants no pattern back. Any other address is checked now, before the
  // thread may block, and PollEventFlag relies on this for its later write.
  if (resultAddress != 0 && guestRecord(rdram, resultAddress, 4) == nullptr) {
    return ee_error::kNoResource;
  }
  return 0;
}

void deleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool interruptForm) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    // v0 is written before switchIfRequested, so the caller's result is already in its context if
    // another thread takes over there.
    setReturn32(ctx, scheduler->deleteSema(argument(ctx, 0), interruptForm));
    scheduler->switchIfRequested(interruptForm);
  }
}

void signalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool interruptForm) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->signalSema(argument(ctx, 0), interruptForm));
    scheduler->switchIfRequested(interruptForm);
  }
}

void setEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, bool interruptForm) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->setEventFlag(argument(ctx, 0), low32(ctx, kA0 + 1), interruptForm));
    scheduler->switchIfRequested(interruptForm);
  }
}

}  // namespace

void CreateSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t address = low32(ctx, kA0);
  const uint8_t* record = address == 0 ? nullptr : guestRecord(rdram, address, kSemaParamSize);
  if (record == nullptr) {
    setReturn32(ctx, ee_error::kNoResource);
    return;
  }
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    // Offsets 8, 4, 16 and 20 hold the initial count, the maximum count, attr and option, the same
    // places where ReferSemaStatus writes them. The words at 0 and 12, which there carry the
    // current count and the number of waiters, are not read.
    setReturn32(ctx, scheduler->createSema(static_cast<int32_t>(readWord(record, 8)),
                                           static_cast<int32_t>(readWord(record, 4)), readWord(record, 16),
                                           readWord(record, 20)));
  }
}

void DeleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { deleteSema(rdram, ctx, runtime, false); }

void iDeleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { deleteSema(rdram, ctx, runtime, true); }

void SignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { signalSema(rdram, ctx, runtime, false); }

void iSignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { signalSema(rdram, ctx, runtime, true); }

void WaitSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    // No v0 is set here: the outcome of the wait is left to the scheduler, unlike PollSema, which
    // returns its result directly.
    scheduler->waitSema(argument(ctx, 0));
  }
}

void PollSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->pollSema(argument(ctx, 0)));
  }
}

void ReferSemaStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  const EeSemaphore* semaphore = scheduler->findSema(argument(ctx, 0));
  if (semaphore == nullptr) {
    setReturn32(ctx, ee_error::kUnknownSemaphoreId);
    return;
  }
  // The id is judged before the address, so an unknown id decides the answer when both are bad.
  uint8_t* record = guestRecord(rdram, low32(ctx, kA0 + 1), kSemaParamSize);
  if (record == nullptr) {
    setReturn32(ctx, ee_error::kNoResource);
    return;
  }
  writeWords(record, {static_cast<uint32_t>(semaphore->count), static_cast<uint32_t>(semaphore->maxCount),
                      static_cast<uint32_t>(semaphore->initialCount), static_cast<uint32_t>(semaphore->waiters.size()),
                      semaphore->attr, semaphore->option});
  setReturn32(ctx, 0);
}

void CreateEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const uint32_t address = low32(ctx, kA0);
  const uint8_t* record = address == 0 ? nullptr : guestRecord(rdram, address, kEventFlagParamSize);
  if (record == nullptr) {
    setReturn32(ctx, ee_error::kNoResource);
    return;
  }
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    // Offsets 8, 0 and 4 hold the initial bits, attr and option, matching the first three words of
    // the status record.
    setReturn32(ctx, scheduler->createEventFlag(readWord(record, 8), readWord(record, 0), readWord(record, 4)));
  }
}

void DeleteEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->deleteEventFlag(argument(ctx, 0), false));
    scheduler->switchIfRequested(false);
  }
}

void SetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setEventFlag(rdram, ctx, runtime, false); }

void iSetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) { setEventFlag(rdram, ctx, runtime, true); }

void ClearEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  if (EeScheduler* scheduler = enterKernel(rdram, ctx, runtime)) {
    setReturn32(ctx, scheduler->clearEventFlag(argument(ctx, 0), low32(ctx, kA0 + 1)));
  }
}

void WaitEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = nullptr;
  if (const int32_t refused = checkEventWait(rdram, ctx, runtime, scheduler); refused != 0) {
    setReturn32(ctx, refused);
    return;
  }
  // The result address goes along to the scheduler, because the matching pattern may not be known
  // until the wait ends.
  scheduler->waitEventFlag(argument(ctx, 0), low32(ctx, kA0 + 1), low32(ctx, kA0 + 2), low32(ctx, kA0 + 3));
}

void PollEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = nullptr;
  if (const int32_t refused = checkEventWait(rdram, ctx, runtime, scheduler); refused != 0) {
    setReturn32(ctx, refused);
    return;
  }
  uint32_t pattern = 0;
  const int32_t result =
      scheduler->pollEventFlag(argument(ctx, 0), low32(ctx, kA0 + 1), low32(ctx, kA0 + 2), pattern);
  const uint32_t resultAddress = low32(ctx, kA0 + 3);
  // The pattern is stored only on success; otherwise the guest's word stays as it was.
  // checkEventWait already found a record at this address, so guestRecord is not tested again.
  if (result == 0 && resultAddress != 0) {
    writeWord(guestRecord(rdram, resultAddress, 4), 0, pattern);
  }
  setReturn32(ctx, result);
}

void ReferEventFlagStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  EeScheduler* scheduler = enterKernel(rdram, ctx, runtime);
  if (scheduler == nullptr) {
    return;
  }
  const EeEventFlag* flag = scheduler->findEventFlag(argument(ctx, 0));
  if (flag == nullptr) {
    setReturn32(ctx, ee_error::kUnknownEventFlagId);
    return;
  }
  uint8_t* record = guestRecord(rdram, low32(ctx, kA0 + 1), kEventFlagStatusSize);
  if (record == nullptr) {
    setReturn32(ctx, ee_error::kNoResource);
    return;
  }
  // The waiter count sits at offset 16, and the last two of the seven words are written as 0.
  writeWords(record, {flag->attr, flag->option, flag->initialBits, flag->bits,
                      static_cast<uint32_t>(flag->waiters.size()), 0, 0});
  setReturn32(ctx, 0);
}

}  // namespace ps2_syscalls
