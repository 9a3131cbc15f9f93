/*
 * Implements the guest's counting semaphores and event flags inside EeScheduler. Create calls add
 * a record under a fresh id, and the other calls look that id up and return an error code when it
 * is gone. A wait that can be met at once changes the object and writes the guest's result
 * register; otherwise the thread id joins the object's waiters and blockOnWait takes over. Signal,
 * set and delete calls later take threads off that list and give wakeThread the result each wait
 * should see. Calls that change an object end with publishSnapshot.
 */
#include <cstring>

#include "kernel/ee_scheduler.h"
#include "kernel/guest_record_address.h"
#include "kernel/syscall_registers.h"

using namespace syscall_registers;

namespace {

constexpr uint32_t kModeOr = 0x01;
constexpr uint32_t kModeClearMatched = 0x10;
constexpr uint32_t kModeClearAll = 0x20;

// Without kModeOr every wanted bit must be set. With flag bits 0x5 and wait bits 0x6 the overlap
// is 0x4, which meets an OR wait but not an AND wait. Wait bits of 0 meet an AND wait at once and
// can never meet an OR wait.
bool conditionMet(uint32_t flagBits, uint32_t waitBits, uint32_t mode) {
  return (mode & kModeOr) != 0 ? (waitBits & flagBits) != 0 : (waitBits & flagBits) == waitBits;
}

// Clear-all wins when both clear modes are given. From flag bits 0x7 and wait bits 0x2,
// kModeClearMatched leaves 0x5, kModeClearAll leaves 0, and neither leaves 0x7.
uint32_t bitsAfterWait(uint32_t flagBits, uint32_t waitBits, uint32_t mode) {
  if ((mode & kModeClearAll) != 0) {
    return 0;
  }
  return (mode & kModeClearMatched) != 0 ? flagBits & ~waitBits : flagBits;
}

}  // namespace

int32_t EeScheduler::createSema(int32_t initialCount, int32_t maxCount, uint32_t attr, uint32_t option) {
  // A maxCount of 0 means no upper limit, here and in signalSema: an initial count of 3 is refused
  // with a maximum of 2 but accepted with 0.
  if (initialCount < 0 || maxCount < 0 || (maxCount > 0 && maxCount < initialCount)) {
    return ee_error::kNoResource;
  }
  const int32_t id = allocateObjectId(semaphores_, nextSemaphoreId_);
  if (id < 0) {
    return id;
  }
  EeSemaphore& semaphore = semaphores_[id];
  semaphore.id = id;
  semaphore.count = initialCount;
  semaphore.maxCount = maxCount;
  semaphore.initialCount = initialCount;
  semaphore.attr = attr;
  semaphore.option = option;
  publishSnapshot(false);
  return id;
}

int32_t EeScheduler::deleteSema(int32_t id, bool interruptForm) {
  const auto found = semaphores_.find(id);
  if (found == semaphores_.end()) {
    return ee_error::kUnknownSemaphoreId;
  }
  // The list is moved out because erasing the record destroys it. The id is already unknown by the
  // time the waiters are woken.
  const std::deque<int32_t> waiters = std::move(found->second.waiters);
  semaphores_.erase(found);
  for (const int32_t waiter : waiters) {
    if (EeThread* thread = findThread(waiter)) {
      wakeThread(*thread, ee_error::kWaitObjectDeleted, interruptForm);
    }
  }
  publishSnapshot(false);
  return id;
}

// With a waiter queued, the signal goes straight to the oldest one and count stays as it is, so
// the woken thread has nothing left to decrement. The waiter receives the semaphore id, the same
// result as a waitSema that did not block. The overflow check applies only when nobody waits.
int32_t EeScheduler::signalSema(int32_t id, bool interruptForm) {
  EeSemaphore* semaphore = findSema(id);
  if (semaphore == nullptr) {
    return ee_error::kUnknownSemaphoreId;
  }
  if (!semaphore->waiters.empty()) {
    const int32_t waiter = semaphore->waiters.front();
    semaphore->waiters.pop_front();
    if (EeThread* thread = findThread(waiter)) {
      wakeThread(*thread, id, interruptForm);
    }
  } else if (semaphore->maxCount > 0 && semaphore->count >= semaphore->maxCount) {
    return ee_error::kSemaphoreOverflow;
  } else {
    ++semaphore->count;
  }
  publishSnapshot(false);
  return id;
}

void EeScheduler::waitSema(int32_t id) {
  EeSemaphore* semaphore = findSema(id);
  R5900Context* ctx = currentGuestContext();
  if (semaphore == nullptr) {
    if (ctx != nullptr) {
      setReturn32(ctx, ee_error::kUnknownSemaphoreId);
    }
    return;
  }
  if (semaphore->count > 0) {
    --semaphore->count;
    if (ctx != nullptr) {
      setReturn32(ctx, id);
    }
    publishSnapshot(false);
    return;
  }
  // The thread joins the list before it blocks, so that signalSema and deleteSema can find it. Id
  // 0 stands for no current thread and is not queued.
  if (currentThreadId_ != 0) {
    semaphore->waiters.push_back(currentThreadId_);
  }
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Sema;
  wait.detail = EeSemaWait{id};
  blockOnWait(std::move(wait));
}

int32_t EeScheduler::pollSema(int32_t id) {
  EeSemaphore* semaphore = findSema(id);
  if (semaphore == nullptr) {
    return ee_error::kUnknownSemaphoreId;
  }
  if (semaphore->count <= 0) {
    return ee_error::kSemaphoreZero;
  }
  --semaphore->count;
  publishSnapshot(false);
  return id;
}

int32_t EeScheduler::createEventFlag(uint32_t bits, uint32_t attr, uint32_t option) {
  const int32_t id = allocateObjectId(eventFlags_, nextEventFlagId_);
  if (id < 0) {
    return id;
  }
  EeEventFlag& flag = eventFlags_[id];
  flag.id = id;
  flag.attr = attr;
  flag.option = option;
  flag.initialBits = bits;
  flag.bits = bits;
  publishSnapshot(false);
  return id;
}

int32_t EeScheduler::deleteEventFlag(int32_t id, bool interruptForm) {
  const auto found = eventFlags_.find(id);
  if (found == eventFlags_.end()) {
    return ee_error::kUnknownEventFlagId;
  }
  // As in deleteSema, the list outlives the record. These waiters get the error code, and their
  // result words are left unwritten.
  const std::deque<int32_t> waiters = std::move(found->second.waiters);
  eventFlags_.erase(found);
  for (const int32_t waiter : waiters) {
    if (EeThread* thread = findThread(waiter)) {
      wakeThread(*thread, ee_error::kWaitObjectDeleted, interruptForm);
    }
  }
  publishSnapshot(false);
  return 0;
}

int32_t EeScheduler::setEventFlag(int32_t id, uint32_t bits, bool interruptForm) {
  EeEventFlag* flag = findEventFlag(id);
  if (flag == nullptr) {
    return ee_error::kUnknownEventFlagId;
  }
  flag->bits |= bits;
  wakeEventFlagWaiters(*flag, interruptForm);
  publishSnapshot(false);
  return 0;
}

// The mask names the bits to keep: 0x7 with mask 0x5 becomes 0x5. Waiters are not checked, since
// removing bits can never make a wait condition true.
int32_t EeScheduler::clearEventFlag(int32_t id, uint32_t mask) {
  EeEventFlag* flag = findEventFlag(id);
  if (flag == nullptr) {
    return ee_error::kUnknownEventFlagId;
  }
  flag->bits &= mask;
  publishSnapshot(false);
  return 0;
}

// The guest gets the bits as they were when the condition held, so the word is copied before any
// clearing. With bits 0x7, wait bits 0x2 and kModeClearMatched, the word receives 0x7 and the flag
// keeps 0x5. A resultAddress of 0 means no word is wanted.
void EeScheduler::completeEventWait(EeEventFlag& flag, uint32_t waitBits, uint32_t mode, uint32_t resultAddress) {
  // A result word in the scratchpad is written there too, not dropped.
  uint8_t* word = resultAddress == 0 ? nullptr : guest_records::resolveRecord(guestRam_, resultAddress, 4, 1);
  if (word != nullptr) {
    std::memcpy(word, &flag.bits, sizeof flag.bits);
  }
  flag.bits = bitsAfterWait(flag.bits, waitBits, mode);
}

void EeScheduler::waitEventFlag(int32_t id, uint32_t bits, uint32_t mode, uint32_t resultAddress) {
  EeEventFlag* flag = findEventFlag(id);
  R5900Context* ctx = currentGuestContext();
  if (flag == nullptr) {
    if (ctx != nullptr) {
      setReturn32(ctx, ee_error::kUnknownEventFlagId);
    }
    return;
  }
  if (conditionMet(flag->bits, bits, mode)) {
    completeEventWait(*flag, bits, mode, resultAddress);
    if (ctx != nullptr) {
      setReturn32(ctx, 0);
    }
    publishSnapshot(false);
    return;
  }
  if (currentThreadId_ != 0) {
    flag->waiters.push_back(currentThreadId_);
  }
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Event;
  // The bits, mode and address are kept with the thread, because wakeEventFlagWaiters needs them
  // to test and finish the wait later.
  wait.detail = EeEventWait{id, bits, mode, resultAddress};
  blockOnWait(std::move(wait));
}

int32_t EeScheduler::pollEventFlag(int32_t id, uint32_t bits, uint32_t mode, uint32_t& pattern) {
  EeEventFlag* flag = findEventFlag(id);
  if (flag == nullptr) {
    return ee_error::kUnknownEventFlagId;
  }
  if (!conditionMet(flag->bits, bits, mode)) {
    return ee_error::kEventFlagCondition;
  }
  // The pattern is taken before clearing, and is left untouched when the poll fails.
  pattern = flag->bits;
  flag->bits = bitsAfterWait(flag->bits, bits, mode);
  publishSnapshot(false);
  return 0;
}

// Waiters are tried in list order against the current bits, so one waiter's clear mode can keep a
// later one asleep. With bits 0x3 and two waiters for 0x1 using kModeClearMatched, the first wakes
// and leaves 0x2, and the second stays queued.
void EeScheduler::wakeEventFlagWaiters(EeEventFlag& flag, bool interruptForm) {
  for (auto waiter = flag.waiters.begin(); waiter != flag.waiters.end();) {
    EeThread* thread = findThread(*waiter);
    const EeEventWait* wait = thread != nullptr ? std::get_if<EeEventWait>(&thread->wait.detail) : nullptr;
    if (wait == nullptr || !conditionMet(flag.bits, wait->waitBits, wait->mode)) {
      ++waiter;
      continue;
    }
    // The wait data lies inside the thread's own record, so it is used up before wakeThread is
    // given that thread.
    completeEventWait(flag, wait->waitBits, wait->mode, wait->resultAddress);
    waiter = flag.waiters.erase(waiter);
    wakeThread(*thread, 0, interruptForm);
  }
}
