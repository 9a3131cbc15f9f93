/*
 * Parks the current thread with a record of what it waits for, and wakes threads whose record
 * matches an event. The block functions fill an EeWaitInfo and pass it to blockOnWait; the wake
 * functions collect matching ids, sort them, and wake each with a result.
 */
#include <algorithm>
#include <vector>

#include "kernel/ee_scheduler.h"

namespace {

constexpr int kGprV0 = 2;

bool isWaiting(const EeThread& thread) {
  return thread.status == EeThreadStatus::Wait || thread.status == EeThreadStatus::WaitSuspend;
}

// After an even count the next field is odd and the other way round.
int32_t vsyncWakeResult(const EeVsyncWait& wait, uint64_t count) {
  // A result of 0 or more is returned as given; a negative one asks for the field, so count 6
  // gives 1 and count 7 gives 0.
  return wait.result >= 0 ? wait.result : static_cast<int32_t>(~count & 1);
}

}  // namespace

void EeScheduler::blockUntilVsync(uint64_t target, int32_t value, EeResumeFunction resume) {
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Vsync;
  wait.detail = EeVsyncWait{target, value};
  wait.resume = std::move(resume);
  blockOnWait(std::move(wait));
}

// wakeExternalWaiters finds the thread only if kind is External or Mpeg.
void EeScheduler::blockCurrentThread(EeWaitKind kind, int32_t waitId, uint64_t token, EeResumeFunction resume) {
  EeWaitInfo wait;
  wait.kind = kind;
  wait.detail = EeExternalWait{waitId, token};
  wait.resume = std::move(resume);
  blockOnWait(std::move(wait));
}

void EeScheduler::blockForCdStreamRetry(uint64_t target, int32_t value, EeDeferredAction request) {
  EeWaitInfo wait;
  wait.kind = EeWaitKind::Vsync;
  wait.detail = EeVsyncWait{target, value};
  wait.action = request;
  // Set after the copy, so the kind in the request does not matter.
  wait.action.kind = EeDeferredActionKind::ResumeCdStreamRead;
  blockOnWait(std::move(wait));
}

void EeScheduler::wakeVsyncWaiters(uint64_t newCount) {
  std::vector<std::pair<int32_t, int32_t>> woken;
  for (const auto& [id, thread] : threads_) {
    const auto* wait = std::get_if<EeVsyncWait>(&thread.wait.detail);
    // The comparison is strict: a target of 5 wakes at count 6 or any later one.
    if (isWaiting(thread) && thread.wait.kind == EeWaitKind::Vsync && wait != nullptr &&
        wait->targetVsyncCount < newCount) {
      woken.emplace_back(id, vsyncWakeResult(*wait, newCount));
    }
  }
  // Waking in ascending id order keeps the result independent of how the map iterates.
  std::sort(woken.begin(), woken.end());
  for (const auto& [id, result] : woken) {
    if (EeThread* thread = findThread(id)) {
      wakeThread(*thread, result, false);
    }
  }
  publishSnapshot(true);
}

void EeScheduler::wakeExternalWaiters(int32_t waitId, uint64_t token, int32_t result) {
  std::vector<int32_t> woken;
  for (const auto& [id, thread] : threads_) {
    const auto* wait = std::get_if<EeExternalWait>(&thread.wait.detail);
    const bool external = thread.wait.kind == EeWaitKind::External || thread.wait.kind == EeWaitKind::Mpeg;
    // The token must match as well, so a wake meant for an earlier wait on the same id does
    // nothing.
    if (isWaiting(thread) && external && wait != nullptr && wait->waitId == waitId && wait->token == token) {
      woken.push_back(id);
    }
  }
  std::sort(woken.begin(), woken.end());
  for (const int32_t id : woken) {
    if (EeThread* thread = findThread(id)) {
      wakeThread(*thread, result, false);
    }
  }
  publishSnapshot(false);
}

void EeScheduler::setCdStreamReadResume(CdStreamReadResume resume) { cdStreamReadResume_ = std::move(resume); }

void EeScheduler::resumeCdStreamRead(R5900Context& ctx, const EeDeferredAction& action) {
  // A negative v0 is left for the guest and no read is resumed.
  if (ctx.r[kGprV0].s64[0] >= 0 && cdStreamReadResume_) {
    cdStreamReadResume_(ctx, action);
  }
}
