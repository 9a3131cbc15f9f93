#include "gs/gs_worker_pool.h"

#include <immintrin.h>

#include <algorithm>

namespace {

// Pauses a worker spins through after a job before it goes to sleep.
constexpr int kIdleSpins = 16000;

}  // namespace

GSWorkerPool& GSWorkerPool::instance() {
  static GSWorkerPool pool(workerCountFor(std::thread::hardware_concurrency()));
  return pool;
}

int32_t GSWorkerPool::workerCountFor(unsigned hardwareThreads) {
  if (hardwareThreads < 2) {
    return 1;
  }
  if (hardwareThreads < 4) {
    return 2;
  }
  return static_cast<int32_t>(std::min(hardwareThreads / 2, 8u));
}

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
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(1, std::memory_order_seq_cst);
  }
  wake_.notify_all();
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
  const int32_t active = std::min(bands, workerCount_);
  if (active <= 1) {
    busy_.store(0, std::memory_order_release);
    thunk(context, firstRow, lastRow);
    return;
  }

  ++generation_;
  rowFirst_ = firstRow;
  rowLast_ = lastRow;
  bandFirst_ = firstRow >> 3;
  bandLast_ = lastRow >> 3;
  activeWorkers_ = active;
  jobContext_ = context;
  jobThunk_ = thunk;
  jobFailed_.store(0, std::memory_order_relaxed);
  jobFailure_ = nullptr;

  // Sequentially consistent on both sides: either we see a worker's sleeping
  // flag and wake it, or the worker sees the new generation before it waits.
  for (int32_t worker = 1; worker < active; ++worker) {
    slots_[worker].publishedGeneration.store(generation_, std::memory_order_seq_cst);
  }
  wakeSleepingWorkers(active);

  runBandsCatching(0);

  for (int32_t worker = 1; worker < active; ++worker) {
    while (slots_[worker].doneGeneration.load(std::memory_order_acquire) != generation_) {
      _mm_pause();
    }
  }
  std::exception_ptr failure = std::move(jobFailure_);
  jobFailure_ = nullptr;
  jobThunk_ = nullptr;
  jobContext_ = nullptr;
  busy_.store(0, std::memory_order_release);
  if (failure) {
    std::rethrow_exception(failure);
  }
}

void GSWorkerPool::wakeSleepingWorkers(int32_t active) {
  for (int32_t worker = 1; worker < active; ++worker) {
    if (slots_[worker].sleeping.load(std::memory_order_seq_cst) != 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      wake_.notify_all();
      return;
    }
  }
}

void GSWorkerPool::runBands(int32_t worker) {
  for (int32_t band = bandFirst_ + worker; band <= bandLast_; band += activeWorkers_) {
    if (jobFailed_.load(std::memory_order_relaxed) != 0) {
      return;
    }
    const int32_t first = std::max(rowFirst_, band * 8);
    const int32_t last = std::min(band * 8 + 7, rowLast_);
    if (first <= last) {
      jobThunk_(jobContext_, first, last);
    }
  }
}

void GSWorkerPool::runBandsCatching(int32_t worker) {
  try {
    runBands(worker);
  } catch (...) {
    uint8_t expected = 0;
    if (jobFailed_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
      jobFailure_ = std::current_exception();
    }
  }
}

uint64_t GSWorkerPool::waitForJob(int32_t worker, uint64_t lastSeen) {
  GSWorkerSlot& slot = slots_[worker];
  uint64_t generation = slot.publishedGeneration.load(std::memory_order_acquire);
  for (int spin = 0; generation == lastSeen && spin < kIdleSpins; ++spin) {
    if (stop_.load(std::memory_order_relaxed) != 0) {
      return lastSeen;
    }
    _mm_pause();
    generation = slot.publishedGeneration.load(std::memory_order_acquire);
  }
  if (generation != lastSeen) {
    return generation;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  slot.sleeping.store(1, std::memory_order_seq_cst);
  wake_.wait(lock, [&] {
    return slot.publishedGeneration.load(std::memory_order_seq_cst) != lastSeen ||
           stop_.load(std::memory_order_relaxed) != 0;
  });
  slot.sleeping.store(0, std::memory_order_relaxed);
  return slot.publishedGeneration.load(std::memory_order_acquire);
}

void GSWorkerPool::workerLoop(int32_t worker) {
  uint64_t lastSeen = 0;
  for (;;) {
    const uint64_t generation = waitForJob(worker, lastSeen);
    if (stop_.load(std::memory_order_acquire) != 0) {
      return;
    }
    if (generation == lastSeen) {
      continue;
    }
    runBandsCatching(worker);
    slots_[worker].doneGeneration.store(generation, std::memory_order_release);
    lastSeen = generation;
  }
}
