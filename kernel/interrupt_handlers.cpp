/*
 * Keeps the guest's interrupt handlers in numbered tables and turns a raised cause into queued
 * guest calls. Registration gives a handler an id and an order key; raising a cause filters its
 * table by mask, enable flag and cause, sorts the matches by key and queues one invocation for
 * each. The calls run later, when the run loop takes them from the queue.
 */
#include <algorithm>
#include <vector>

#include "kernel/ee_scheduler.h"

namespace {

constexpr int kGprA0 = 4;
constexpr int kGprA1 = 5;
constexpr int kGprGp = 28;
constexpr size_t kHeadCounter = 0;
constexpr size_t kTailCounter = 1;

// The cast turns a negative cause into a huge number, so only 0 to 31 pass. Other causes have no
// mask bit and cannot be masked.
bool isMaskableCause(int32_t cause) { return static_cast<uint32_t>(cause) < 32; }

}  // namespace

int32_t EeScheduler::addHandler(uint8_t table, int32_t cause, uint32_t handler, bool atTail, uint32_t argument,
                                uint32_t gp, uint32_t sp) {
  if (table >= handlerTables_.size()) {
    return ee_error::kNoResource;
  }
  const int32_t id = allocateObjectId(handlerTables_[table], nextHandlerId_[table]);
  if (id < 0) {
    return id;
  }
  std::array<int32_t, 2>& counters = handlerOrderCounters_[table];
  // From zeroed counters, two tail adds get 1 and 2 and two head adds get -1 and -2. Sorting
  // upwards then runs the newest head entry first.
  const int32_t orderKey = atTail ? ++counters[kTailCounter] : --counters[kHeadCounter];
  handlerTables_[table][id] = EeHandler{id, cause, handler, argument, gp, sp, true, orderKey};
  return id;
}

int32_t EeScheduler::removeHandler(uint8_t table, int32_t cause, int32_t id) {
  if (table < handlerTables_.size()) {
    auto& handlers = handlerTables_[table];
    const auto found = handlers.find(id);
    // The id alone is not enough; a wrong cause leaves the handler in place, and the call still
    // returns 0.
    if (found != handlers.end() && found->second.cause == cause) {
      handlers.erase(found);
    }
  }
  return 0;
}

int32_t EeScheduler::setHandlerEnabled(uint8_t table, int32_t id, bool enabled) {
  if (table < handlerTables_.size()) {
    if (const auto found = handlerTables_[table].find(id); found != handlerTables_[table].end()) {
      found->second.enabled = enabled;
    }
  }
  return 0;
}

int32_t EeScheduler::setCauseEnabled(uint8_t table, uint32_t cause, bool enabled) {
  if (table < causeEnableMasks_.size() && cause < 32) {
    if (enabled) {
      causeEnableMasks_[table] |= 1u << cause;
    } else {
      causeEnableMasks_[table] &= ~(1u << cause);
    }
  }
  return 0;
}

void EeScheduler::raiseInterrupt(uint8_t table, int32_t cause) {
  if (table >= handlerTables_.size()) {
    return;
  }
  if (table == kIntcTable) {
    // Comes before the mask test, so the machine learns of the cause even when no handler may run.
    machine_.raiseInterrupt(static_cast<uint32_t>(cause));
  }
  if (isMaskableCause(cause) && (causeEnableMasks_[table] & (1u << cause)) == 0) {
    return;
  }
  std::vector<const EeHandler*> matching;
  for (const auto& [id, handler] : handlerTables_[table]) {
    if (handler.enabled && handler.cause == cause && handler.handler != 0 &&
        machine_.hasGuestFunction(handler.handler)) {
      matching.push_back(&handler);
    }
  }
  std::sort(matching.begin(), matching.end(),
            [](const EeHandler* a, const EeHandler* b) { return a->orderKey < b->orderKey; });
  for (const EeHandler* handler : matching) {
    GuestInvocation call;
    call.kind = GuestInvocationKind::Interrupt;
    call.context.pc = handler->handler;
    call.context.r[kGprA0].s64[0] = cause;
    // Widens with the sign, as the 64-bit registers hold 32-bit values: 0x80001000 becomes
    // 0xFFFFFFFF80001000.
    call.context.r[kGprA1].s64[0] = static_cast<int32_t>(handler->argument);
    call.context.r[kGprGp].s64[0] = static_cast<int32_t>(handler->gp);
    queueGuestInvocation(std::move(call));
  }
}
