#include <algorithm>
#include <list>
#include <mutex>

#include "kernel/ee_scheduler.h"

namespace {

constexpr uint64_t kLargestBudget = 0x7FFFFFFF;

struct CycleAccountList {
  std::mutex mutex;
  std::list<EeCycleAccount> accounts;  // never shrinks: cached pointers stay valid
};

CycleAccountList& cycleAccounts() {
  static CycleAccountList* list = new CycleAccountList;  // lives to process exit
  return *list;
}

struct CachedAccount {
  const void* owner = nullptr;
  EeCycleAccount* account = nullptr;
};

thread_local CachedAccount t_cachedAccount;

uint64_t cyclesLeft(uint64_t until, uint64_t now) { return until > now ? until - now : 0; }

}  // namespace

EeCycleAccount& EeScheduler::cycleAccount() {
  if (t_cachedAccount.owner == this) {
    return *t_cachedAccount.account;
  }
  CycleAccountList& list = cycleAccounts();
  std::lock_guard<std::mutex> lock(list.mutex);
  auto found = std::find_if(list.accounts.begin(), list.accounts.end(),
                            [this](const EeCycleAccount& account) { return account.owner == this; });
  if (found == list.accounts.end()) {
    list.accounts.push_back(EeCycleAccount{this, 0, kBatchCycles, false});
    found = std::prev(list.accounts.end());
  }
  t_cachedAccount = CachedAccount{this, &*found};
  return *found;
}

bool EeScheduler::chargeCycles(uint32_t cycles) {
  EeCycleAccount& account = cycleAccount();
  const uint64_t charged = uint64_t{std::max<uint32_t>(cycles, 1)} + machine_.cyclesCharged();
  machine_.cycleBudget() = 0;
  machine_.cyclesCharged() = 0;
  eeClock_ += charged;
  account.pending += charged;
  if (account.pending >= account.batchLimit || account.syncRequested) {
    flushCycles(0);
  }

  const auto flushIfPending = [this, &account] {
    if (account.pending != 0) {
      flushCycles(0);
    }
  };
  if (yieldRequested_ || stopRequested_) {
    flushIfPending();
    setYield(true);
    machine_.cycleBudget() = 0;
    return true;
  }
  if (nextEventCycle_ != 0 && eeClock_ >= nextEventCycle_) {
    flushIfPending();
    setYield(true);
    machine_.cycleBudget() = 0;
    return true;
  }
  if (eeClock_ >= sliceEnd_) {
    const EeThread* current = currentThread();
    if (current != nullptr && hasReadyAtOrAbove(current->currentPriority)) {
      flushIfPending();
      switchRequested_ = true;
      rotateOnSwitch_ = true;
      machine_.cycleBudget() = 0;
      return true;
    }
    resetSlice();
  }

  uint64_t budget = account.batchLimit > account.pending ? account.batchLimit - account.pending : 0;
  if (nextEventCycle_ != 0) {
    budget = std::min(budget, cyclesLeft(nextEventCycle_, eeClock_));
  }
  budget = std::min(budget, cyclesLeft(sliceEnd_, eeClock_));
  if (account.syncRequested || yieldRequested_ || stopRequested_) {
    budget = 0;
  }
  machine_.cycleBudget() = static_cast<uint32_t>(std::min(budget, kLargestBudget));
  return false;
}

void EeScheduler::flushCycles(uint32_t extra) {
  EeCycleAccount& account = cycleAccount();
  const uint64_t uncharged = uint64_t{machine_.cyclesCharged()} + extra;
  machine_.cycleBudget() = 0;
  machine_.cyclesCharged() = 0;
  const uint64_t total = account.pending + uncharged;
  account.pending = 0;
  account.syncRequested = false;
  if (total == 0) {
    return;
  }
  eeClock_ += uncharged;
  pendingTimerInterrupts_ |= machine_.advanceTimers(total);
  machine_.advanceIop(total);
  if (pendingTimerInterrupts_ != 0) {
    setYield(true);
  }
  account.batchLimit = std::clamp<uint64_t>(machine_.cyclesUntilNextTimerEvent(), 1, kBatchCycles);
}

void EeScheduler::absorbRuntimeCycles() {
  const uint32_t uncharged = machine_.cyclesCharged();
  machine_.cycleBudget() = 0;
  machine_.cyclesCharged() = 0;
  if (uncharged != 0) {
    eeClock_ += uncharged;
    cycleAccount().pending += uncharged;
  }
}

void EeScheduler::resetSlice() {
  absorbRuntimeCycles();
  sliceEnd_ = eeClock_ + kTimeSliceCycles;
  rotateOnSwitch_ = false;
  machine_.cycleBudget() = 0;
}

void EeScheduler::threadSyncHook(void* scheduler, uint32_t phase) {
  auto* self = static_cast<EeScheduler*>(scheduler);
  if (phase == 0) {
    self->flushCycles(0);
    return;
  }
  self->cycleAccount().syncRequested = true;
  self->machine_.cycleBudget() = 0;
}
