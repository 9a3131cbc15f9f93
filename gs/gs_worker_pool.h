#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

// One worker's words on a cache line of its own: its offer (idle, offered the
// job in flight, or working on it) and the next band of its share.
struct alignas(64) GSWorkerSlot {
  std::atomic<uint32_t> state{0};
  std::atomic<int32_t> nextOfShare{0};
};

// Runs row kernels in bands of 8 rows on the calling thread (worker 0) and up
// to seven pool threads. A call behaves like kernel(first, last) on the caller:
// it returns when every row is done, and an exception thrown by any band is
// rethrown here once all workers have left the job.
//
// Participant w's share is bands w, w + n, w + 2n, ... of the n taking part,
// so a frame's rows stay with the same cores from one draw to the next. Each
// draws its own share, then takes undrawn bands from the others' shares: a
// worker that is slow to wake leaves its share to the rest. The caller then
// withdraws the offers no worker took and waits only for bands being drawn.
// Idle workers spin briefly, then sleep until the next offer.
class GSWorkerPool {
 public:
  using Thunk = void (*)(void* context, int32_t firstRow, int32_t lastRow);

  // The process-wide pool, of defaultWorkerCount() workers.
  static GSWorkerPool& instance();
  // 1 below 2 processors, 2 for 2 or 3, else half of them but at most 8.
  static int32_t workerCountFor(unsigned processors);
  // For the processors the calling thread may run on, not those the machine has:
  // more workers than those only take turns on them.
  static int32_t defaultWorkerCount();

  explicit GSWorkerPool(int32_t workerCount);
  ~GSWorkerPool();
  GSWorkerPool(const GSWorkerPool&) = delete;
  GSWorkerPool& operator=(const GSWorkerPool&) = delete;

  int32_t workerCount() const { return workerCount_; }

  // Rows firstRow..lastRow inclusive; the kernel is called as kernel(first, last)
  // for disjoint inclusive ranges, possibly at the same time on several threads.
  template <typename Kernel>
  void parallelRows(int32_t firstRow, int32_t lastRow, Kernel& kernel) {
    runJob(firstRow, lastRow, &kernel, &rowThunk<Kernel>);
  }

 private:
  template <typename Kernel>
  static void rowThunk(void* context, int32_t firstRow, int32_t lastRow) {
    (*static_cast<Kernel*>(context))(firstRow, lastRow);
  }

  void runJob(int32_t firstRow, int32_t lastRow, void* context, Thunk thunk);
  void offerJob(int32_t helpers);
  void finishJob(int32_t helpers);
  void drawShare(int32_t participant);
  void runBands(int32_t participant);
  void runBandsCatching(int32_t participant);
  void workerLoop(int32_t worker);
  void waitForOffer(GSWorkerSlot& slot);
  void stopWorkers();

  int32_t workerCount_ = 1;
  std::unique_ptr<GSWorkerSlot[]> slots_;
  std::vector<std::thread> threads_;
  std::atomic<uint32_t> wakeCount_{0};
  std::atomic<uint8_t> stop_{0};
  std::atomic<uint8_t> busy_{0};

  int32_t rowFirst_ = 0;
  int32_t rowLast_ = -1;
  int32_t bandFirst_ = 0;
  int32_t bandLast_ = -1;
  int32_t participants_ = 1;
  void* jobContext_ = nullptr;
  Thunk jobThunk_ = nullptr;

  // The first exception of the job in flight; later ones are dropped.
  std::atomic<uint8_t> jobFailed_{0};
  std::exception_ptr jobFailure_;
};
