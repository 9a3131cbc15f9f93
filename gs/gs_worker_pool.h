#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "gs/gs_split_policy.h"

// One pool thread's words on a cache line of its own.
struct alignas(64) GSWorkerSlot {
  std::atomic<uint32_t> offer{0};
  std::atomic<uint32_t> sleeping{0};  // the worker sleeps until it is woken
  std::atomic<uint32_t> wakes{0};     // raised to wake it
  std::atomic<uint32_t> awaited{0};   // the caller waits for the worker to leave the job
  int32_t participant = 0;            // its place in the job offered, set before the offer
  int64_t startedAt = 0;              // steady-clock nanoseconds at which it took the job
};

// One participant's share of a job on a cache line of its own:
// front | back << 32, positions front..back - 1 not yet taken.
struct alignas(64) GSShareSlot {
  std::atomic<uint64_t> undrawn{0};
};

// Runs row kernels in bands of 8 rows on the calling thread (participant 0)
// and up to seven pool threads. A call behaves like kernel(first, last) on the
// caller: it returns when every row is done, and an exception thrown by any
// band is rethrown here once all workers have left the job.
//
// The pool splits a job only when jobs of its size have lately taken less
// time split than drawn alone, or to measure splitting again, and wakes
// sleeping workers only for a burst of jobs that outlasts their wake-up or
// for such a measurement (GSSplitPolicy); other jobs run on the caller alone.
//
// Rows go out in runs of 32 (a page of the 32-bit formats): of the n taking
// part, participant p's share is runs p and 2n - 1 - p of each 2n, so no two
// threads write lines of one page, nor lines that a prefetcher fetches beside
// theirs, and a triangle's wide and narrow rows even out among them.
// Each draws its share from the front, then takes half of what another has
// left from the back, away from where that one draws. The caller then
// withdraws the offers no worker took and waits only for bands being drawn.
// Idle workers poll for a millisecond, longer than a large draw takes, so
// consecutive jobs find them awake, then sleep until they are woken for one.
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

  explicit GSWorkerPool(int32_t workerCount, const GSJobTimings& timings = {},
                        GSCostMode mode = GSCostMode::Measured);
  ~GSWorkerPool();
  GSWorkerPool(const GSWorkerPool&) = delete;
  GSWorkerPool& operator=(const GSWorkerPool&) = delete;

  int32_t workerCount() const { return workerCount_; }
  // Read while no job runs.
  const GSJobTimings& timings() const { return policy_.timings(); }
  uint64_t splitJobs() const { return splitJobs_.load(std::memory_order_relaxed); }
  uint64_t aloneJobs() const { return aloneJobs_.load(std::memory_order_relaxed); }

  // Rows firstRow..lastRow inclusive, covering about `pixels` pixels; the
  // kernel is called as kernel(first, last) for disjoint inclusive ranges,
  // possibly at the same time on several threads.
  template <typename Kernel>
  void parallelRows(int32_t firstRow, int32_t lastRow, int64_t pixels, Kernel& kernel) {
    runJob(firstRow, lastRow, pixels, &kernel, &rowThunk<Kernel>);
  }

 private:
  template <typename Kernel>
  static void rowThunk(void* context, int32_t firstRow, int32_t lastRow) {
    (*static_cast<Kernel*>(context))(firstRow, lastRow);
  }

  void runJob(int32_t firstRow, int32_t lastRow, int64_t pixels, void* context, Thunk thunk);
  void runAlone(int32_t firstRow, int32_t lastRow, int64_t pixels, void* context, Thunk thunk, int64_t start);
  void runSplit(int32_t firstRow, int32_t lastRow, int64_t pixels, bool wake, int64_t start);
  GSSplitChoice chooseHelpers(int64_t pixels, int32_t wanted, int64_t now);
  void shareOut();
  void offerJob();
  void wakeSleepers();
  static void wake(GSWorkerSlot& slot);
  void finishJob(int64_t offeredAt);
  // The run, counted from the job's first, of a participant's turn.
  int32_t runOf(int32_t participant, int32_t turn) const;
  int32_t bandAt(int32_t participant, int32_t position) const;
  void drawBand(int32_t band);
  // Positions first..end - 1 of a share.
  struct Positions {
    int32_t first = 0;
    int32_t end = 0;
  };
  Positions take(int32_t participant, bool owner);
  bool drawTaken(int32_t participant, bool owner);
  void runBands(int32_t participant);
  void runBandsCatching(int32_t participant);
  void workerLoop(int32_t worker);
  void waitForOffer(GSWorkerSlot& slot);
  void stopWorkers();

  int32_t workerCount_ = 1;
  std::unique_ptr<GSWorkerSlot[]> slots_;
  std::unique_ptr<GSShareSlot[]> shares_;
  std::vector<std::thread> threads_;
  std::atomic<uint8_t> busy_{0};

  // Used by the holder of busy_ alone.
  GSSplitPolicy policy_;
  std::atomic<uint64_t> splitJobs_{0};
  std::atomic<uint64_t> aloneJobs_{0};

  // The job in flight.
  int32_t rowFirst_ = 0;
  int32_t rowLast_ = -1;
  int32_t bandFirst_ = 0;
  int32_t bandLast_ = -1;
  int32_t runFirst_ = 0;
  int32_t participants_ = 1;
  int8_t workerOf_[8] = {};   // pool thread of each participant but the caller
  uint8_t woken_[8] = {};     // whether the caller woke that participant
  void* jobContext_ = nullptr;
  Thunk jobThunk_ = nullptr;

  // The first exception of the job in flight; later ones are dropped.
  std::atomic<uint8_t> jobFailed_{0};
  std::exception_ptr jobFailure_;
};
