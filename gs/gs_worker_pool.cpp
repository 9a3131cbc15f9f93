#include "gs/gs_worker_pool.h"

#include <immintrin.h>

#include <algorithm>

#include "platform/platform.h"

namespace {

enum SlotState : uint32_t { kIdle = 0, kOffered = 1, kWorking = 2 };

// Pauses an idle worker spins through before it sleeps: about as long as a
// short draw, so back-to-back jobs need no wake-up, and no longer.
constexpr int kIdleSpins = 2000;
// Pauses the caller spins through before it sleeps on a worker's last band.
constexpr int kFinishSpins = 4000;

}  // namespace

GSWorkerPool& GSWorkerPool::instance() {
  static GSWorkerPool pool(defaultWorkerCount());
  return pool;
}

int32_t GSWorkerPool::workerCountFor(unsigned processors) {
  if (processors < 2) {
    return 1;
  }
  if (processors < 4) {
    return 2;
  }
  return static_cast<int32_t>(std::min(processors / 2, 8u));
}

int32_t GSWorkerPool::defaultWorkerCount() { return workerCountFor(platform::usableProcessorCount()); }

GSWorkerPool::GSWorkerPool(int32_t workerCount) : workerCount_(std::clamp(workerCount, 1, 8)) {
  if (workerCount_ <= 1) {
    return;
  }
  slots_ = std::make_unique<GSWorkerSlot[]>(static_cast<size_t>(workerCount_));
  threads_.reserve(static_cast<size_t>(workerCount_ - 1));
  try {
    for (int32_t worker = 1; worker < workerCount_; ++worker) {
      threads_.emplace_back([this, worker] { workerLoop(worker); });
    }
  } catch (...) {
    stopWorkers();
    throw;
  }
}

GSWorkerPool::~GSWorkerPool() { stopWorkers(); }

void GSWorkerPool::stopWorkers() {
  if (threads_.empty()) {
    return;
  }
  stop_.store(1, std::memory_order_release);
  wakeCount_.fetch_add(1, std::memory_order_release);
  wakeCount_.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    }
  }
  threads_.clear();
}

void GSWorkerPool::runJob(int32_t firstRow, int32_t lastRow, void* context, Thunk thunk) {
  uint8_t idle = 0;
  if (lastRow - firstRow + 1 <= 1 || workerCount_ <= 1 ||
      !busy_.compare_exchange_strong(idle, 1, std::memory_order_acquire)) {
    thunk(context, firstRow, lastRow);
    return;
  }
  const int32_t bands = (lastRow >> 3) - (firstRow >> 3) + 1;
  const int32_t helpers = std::min(bands, workerCount_) - 1;
  if (helpers <= 0) {
    busy_.store(0, std::memory_order_release);
    thunk(context, firstRow, lastRow);
    return;
  }
  rowFirst_ = firstRow;
  rowLast_ = lastRow;
  bandFirst_ = firstRow >> 3;
  bandLast_ = lastRow >> 3;
  participants_ = helpers + 1;
  jobContext_ = context;
  jobThunk_ = thunk;
  for (int32_t participant = 0; participant < participants_; ++participant) {
    slots_[participant].nextOfShare.store(0, std::memory_order_relaxed);
  }
  jobFailed_.store(0, std::memory_order_relaxed);
  jobFailure_ = nullptr;

  offerJob(helpers);
  runBandsCatching(0);
  finishJob(helpers);

  std::exception_ptr failure = std::move(jobFailure_);
  jobFailure_ = nullptr;
  jobThunk_ = nullptr;
  jobContext_ = nullptr;
  busy_.store(0, std::memory_order_release);
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// The job's fields are written before the offers; a worker reads them only
// after it took its offer.
void GSWorkerPool::offerJob(int32_t helpers) {
  for (int32_t worker = 1; worker <= helpers; ++worker) {
    slots_[worker].state.store(kOffered, std::memory_order_release);
  }
  wakeCount_.fetch_add(1, std::memory_order_release);
  wakeCount_.notify_all();
}

// Withdraws the offers no worker took and waits for those that did.
void GSWorkerPool::finishJob(int32_t helpers) {
  for (int32_t worker = 1; worker <= helpers; ++worker) {
    std::atomic<uint32_t>& state = slots_[worker].state;
    uint32_t offered = kOffered;
    if (state.compare_exchange_strong(offered, kIdle, std::memory_order_acq_rel)) {
      continue;
    }
    for (int spin = 0; spin < kFinishSpins && state.load(std::memory_order_acquire) != kIdle; ++spin) {
      _mm_pause();
    }
    for (uint32_t seen = state.load(std::memory_order_acquire); seen != kIdle;
         seen = state.load(std::memory_order_acquire)) {
      state.wait(seen, std::memory_order_acquire);
    }
  }
}

void GSWorkerPool::drawShare(int32_t participant) {
  std::atomic<int32_t>& next = slots_[participant].nextOfShare;
  for (;;) {
    const int32_t band = bandFirst_ + participant + next.fetch_add(1, std::memory_order_relaxed) * participants_;
    if (band > bandLast_ || jobFailed_.load(std::memory_order_relaxed) != 0) {
      return;
    }
    const int32_t first = std::max(rowFirst_, band * 8);
    const int32_t last = std::min(band * 8 + 7, rowLast_);
    jobThunk_(jobContext_, first, last);
  }
}

void GSWorkerPool::runBands(int32_t participant) {
  for (int32_t offset = 0; offset < participants_; ++offset) {
    drawShare((participant + offset) % participants_);
  }
}

void GSWorkerPool::runBandsCatching(int32_t participant) {
  try {
    runBands(participant);
  } catch (...) {
    uint8_t expected = 0;
    if (jobFailed_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      jobFailure_ = std::current_exception();
    }
  }
}

void GSWorkerPool::waitForOffer(GSWorkerSlot& slot) {
  for (int spin = 0; spin < kIdleSpins; ++spin) {
    if (slot.state.load(std::memory_order_relaxed) == kOffered || stop_.load(std::memory_order_relaxed) != 0) {
      return;
    }
    _mm_pause();
  }
  // Either the new count is seen here, or the offer made before it is.
  const uint32_t seen = wakeCount_.load(std::memory_order_acquire);
  if (slot.state.load(std::memory_order_acquire) == kOffered || stop_.load(std::memory_order_acquire) != 0) {
    return;
  }
  wakeCount_.wait(seen, std::memory_order_acquire);
}

void GSWorkerPool::workerLoop(int32_t worker) {
  GSWorkerSlot& slot = slots_[worker];
  while (stop_.load(std::memory_order_acquire) == 0) {
    uint32_t offered = kOffered;
    if (!slot.state.compare_exchange_strong(offered, kWorking, std::memory_order_acq_rel)) {
      waitForOffer(slot);
      continue;
    }
    runBandsCatching(worker);
    slot.state.store(kIdle, std::memory_order_release);
    slot.state.notify_one();
  }
}
