#include "gs/gs_worker_pool.h"

#include <immintrin.h>

#include <algorithm>
#include <chrono>

#include "platform/platform.h"

namespace {

enum OfferState : uint32_t { kIdle = 0, kOffered = 1, kWorking = 2, kStop = 3 };

using Clock = std::chrono::steady_clock;

// An idle worker polls longer than the caller takes to draw a large primitive
// alone, so a worker that missed one job (it was preempted, or woke late) is
// awake for the next. A shorter wait sleeps between jobs for good: each offer
// then wakes it, which on a loaded machine takes about as long as the draw,
// so it never helps again.
constexpr auto kIdlePoll = std::chrono::nanoseconds(GSSplitPolicy::kIdlePollNanos);
// An idle worker pauses this long before it starts yielding between looks: a
// thread that only pauses keeps its processor from every thread waiting for
// it, which on a loaded machine may be the caller or this job's other workers.
constexpr auto kIdlePausing = std::chrono::microseconds(20);
// The caller polls this long on a band being drawn before it sleeps, and
// yields from the start: a band takes microseconds unless its worker shares
// the caller's processor or lost its own.
constexpr auto kFinishPoll = std::chrono::microseconds(200);
constexpr auto kFinishPausing = std::chrono::microseconds(2);
// Pauses between two looks at the clock.
constexpr int kPausesPerClockRead = 16;

// Bands of 8 rows, runs of 4 bands.
constexpr int32_t kBandShift = 3;
constexpr int32_t kBandRows = 1 << kBandShift;
constexpr int32_t kRunShift = 2;
constexpr int32_t kRunBands = 1 << kRunShift;

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

uint64_t packUndrawn(int32_t front, int32_t back) {
  return static_cast<uint32_t>(front) | (uint64_t{static_cast<uint32_t>(back)} << 32);
}
int32_t undrawnFront(uint64_t undrawn) { return static_cast<int32_t>(static_cast<uint32_t>(undrawn)); }
int32_t undrawnBack(uint64_t undrawn) { return static_cast<int32_t>(static_cast<uint32_t>(undrawn >> 32)); }

// Polls until done() holds or `limit` has passed, pausing between looks for
// the first `pausing` and yielding the processor after; true when done() held.
template <typename Done>
bool pollUntil(Done done, Clock::duration pausing, Clock::duration limit) {
  const Clock::time_point start = Clock::now();
  for (;;) {
    for (int pause = 0; pause < kPausesPerClockRead; ++pause) {
      if (done()) {
        return true;
      }
      _mm_pause();
    }
    const Clock::duration waited = Clock::now() - start;
    if (waited >= limit) {
      return done();
    }
    if (waited >= pausing) {
      std::this_thread::yield();
    }
  }
}

// Releases the pool when a job run alone ends, also by an exception.
struct BusyRelease {
  std::atomic<uint8_t>& busy;
  ~BusyRelease() { busy.store(0, std::memory_order_release); }
};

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

GSWorkerPool::GSWorkerPool(int32_t workerCount, const GSJobTimings& timings, GSCostMode mode)
    : workerCount_(std::clamp(workerCount, 1, 8)), policy_(timings, mode) {
  if (workerCount_ <= 1) {
    return;
  }
  slots_ = std::make_unique<GSWorkerSlot[]>(static_cast<size_t>(workerCount_));
  shares_ = std::make_unique<GSShareSlot[]>(static_cast<size_t>(workerCount_));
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
  for (int32_t worker = 1; worker <= static_cast<int32_t>(threads_.size()); ++worker) {
    slots_[worker].offer.store(kStop, std::memory_order_seq_cst);
    wake(slots_[worker]);
  }
  for (std::thread& thread : threads_) {
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) {
      thread.join();
    }
  }
  threads_.clear();
}

void GSWorkerPool::runJob(int32_t firstRow, int32_t lastRow, int64_t pixels, void* context, Thunk thunk) {
  uint8_t idle = 0;
  if (lastRow - firstRow + 1 <= 1 || workerCount_ <= 1 ||
      !busy_.compare_exchange_strong(idle, 1, std::memory_order_acquire)) {
    thunk(context, firstRow, lastRow);
    return;
  }
  // Both ways are timed from here, the choice and the hand-out included.
  const int64_t start = nowNanos();
  policy_.jobStarts(start);
  const int32_t runs = (lastRow >> (kBandShift + kRunShift)) - (firstRow >> (kBandShift + kRunShift)) + 1;
  const int32_t wanted = std::min(runs, workerCount_) - 1;
  const GSSplitChoice choice = wanted > 0 ? chooseHelpers(pixels, wanted, start) : GSSplitChoice{};
  if (!choice.split) {
    runAlone(firstRow, lastRow, pixels, context, thunk, start);
    return;
  }
  rowFirst_ = firstRow;
  rowLast_ = lastRow;
  jobContext_ = context;
  jobThunk_ = thunk;
  runSplit(firstRow, lastRow, pixels, choice.wakeSleepers, start);
}

void GSWorkerPool::runAlone(int32_t firstRow, int32_t lastRow, int64_t pixels, void* context, Thunk thunk,
                            int64_t start) {
  const BusyRelease release{busy_};
  aloneJobs_.fetch_add(1, std::memory_order_relaxed);
  thunk(context, firstRow, lastRow);
  const int64_t end = nowNanos();
  policy_.recordAlone(pixels, static_cast<double>(end - start), end);
}

// Fills workerOf_ with the pool threads that take part, those polling for an
// offer first; participants_ counts the caller too.
GSSplitChoice GSWorkerPool::chooseHelpers(int64_t pixels, int32_t wanted, int64_t now) {
  int32_t awake = 0;
  int32_t sleeping = 0;
  int8_t sleepers[8] = {};
  for (int32_t worker = 1; worker < workerCount_; ++worker) {
    if (slots_[worker].sleeping.load(std::memory_order_relaxed) == 0) {
      if (awake < wanted) {
        workerOf_[1 + awake++] = static_cast<int8_t>(worker);
      }
    } else {
      sleepers[sleeping++] = static_cast<int8_t>(worker);
    }
  }
  const int32_t wakeable = std::min(sleeping, wanted - awake);
  const GSSplitChoice choice = policy_.choose(pixels, awake, wakeable, now);
  participants_ = 1 + awake;
  for (int32_t i = 0; choice.wakeSleepers && i < wakeable; ++i) {
    workerOf_[participants_++] = sleepers[i];
  }
  return choice;
}

void GSWorkerPool::runSplit(int32_t firstRow, int32_t lastRow, int64_t pixels, bool wake, int64_t start) {
  splitJobs_.fetch_add(1, std::memory_order_relaxed);
  bandFirst_ = firstRow >> kBandShift;
  bandLast_ = lastRow >> kBandShift;
  runFirst_ = bandFirst_ >> kRunShift;
  jobFailed_.store(0, std::memory_order_relaxed);
  jobFailure_ = nullptr;
  shareOut();

  offerJob();
  const int64_t offered = nowNanos();
  if (wake) {
    wakeSleepers();
  }
  const int64_t drawStart = nowNanos();
  runBandsCatching(0);
  finishJob(start);
  // Waking workers is paid once for a burst, not by each split.
  const int64_t end = nowNanos();
  policy_.recordSplit(pixels, static_cast<double>(end - start - (drawStart - offered)), end);

  std::exception_ptr failure = std::move(jobFailure_);
  jobFailure_ = nullptr;
  jobThunk_ = nullptr;
  jobContext_ = nullptr;
  busy_.store(0, std::memory_order_release);
  if (failure) {
    std::rethrow_exception(failure);
  }
}

// Position k of participant p's share is band k % 4 of its run k / 4; the
// job's first run may start after its first band, its last end before its end.
void GSWorkerPool::shareOut() {
  const int32_t runs = (bandLast_ >> kRunShift) - runFirst_ + 1;
  const int32_t bandsInLastRun = (bandLast_ & (kRunBands - 1)) + 1;
  for (int32_t participant = 0; participant < participants_; ++participant) {
    int32_t ownRuns = 0;
    while (runOf(participant, ownRuns) < runs) {
      ++ownRuns;
    }
    const bool ownsLastRun = runOf(participant, ownRuns - 1) == runs - 1;
    const int32_t front = participant == 0 ? bandFirst_ - (runFirst_ << kRunShift) : 0;
    const int32_t back = (ownRuns - 1) * kRunBands + (ownsLastRun ? bandsInLastRun : kRunBands);
    shares_[participant].undrawn.store(packUndrawn(front, back), std::memory_order_relaxed);
  }
}

// The job's fields are written before the offers; a worker reads them only
// after it took its offer.
void GSWorkerPool::offerJob() {
  for (int32_t participant = 1; participant < participants_; ++participant) {
    GSWorkerSlot& slot = slots_[workerOf_[participant]];
    slot.participant = participant;
    woken_[participant] = 0;
    slot.offer.store(kOffered, std::memory_order_seq_cst);
  }
}

// Either a worker sees its offer before it sleeps, or it is seen asleep here.
void GSWorkerPool::wakeSleepers() {
  for (int32_t participant = 1; participant < participants_; ++participant) {
    GSWorkerSlot& slot = slots_[workerOf_[participant]];
    if (slot.sleeping.load(std::memory_order_seq_cst) != 0) {
      woken_[participant] = 1;
      wake(slot);
    }
  }
}

void GSWorkerPool::wake(GSWorkerSlot& slot) {
  slot.wakes.fetch_add(1, std::memory_order_seq_cst);
  slot.wakes.notify_one();
}

// Withdraws the offers no worker took and waits for those that did.
void GSWorkerPool::finishJob(int64_t offeredAt) {
  for (int32_t participant = 1; participant < participants_; ++participant) {
    GSWorkerSlot& slot = slots_[workerOf_[participant]];
    std::atomic<uint32_t>& offer = slot.offer;
    uint32_t offered = kOffered;
    // A withdrawn offer says only that the worker was later than the job.
    if (offer.compare_exchange_strong(offered, kIdle, std::memory_order_acq_rel)) {
      continue;
    }
    const auto left = [&offer] { return offer.load(std::memory_order_acquire) == kIdle; };
    if (!pollUntil(left, kFinishPausing, kFinishPoll)) {
      // Either the worker sees this caller waiting, or it is seen gone here.
      slot.awaited.store(1, std::memory_order_seq_cst);
      for (uint32_t seen = offer.load(std::memory_order_seq_cst); seen != kIdle;
           seen = offer.load(std::memory_order_seq_cst)) {
        offer.wait(seen, std::memory_order_acquire);
      }
      slot.awaited.store(0, std::memory_order_relaxed);
    }
    if (woken_[participant] != 0) {
      policy_.recordWake(static_cast<double>(slot.startedAt - offeredAt));
    }
  }
}

// The job's runs go out to the participants in turns, forth and back: a
// triangle's rows narrow or widen evenly, so each participant's wide runs of
// one turn meet narrow ones of the next, and shares stay close to even
// without bands taken by others, whose lines must move between caches.
int32_t GSWorkerPool::runOf(int32_t participant, int32_t turn) const {
  const bool backward = (turn & 1) != 0;
  return turn * participants_ + (backward ? participants_ - 1 - participant : participant);
}

int32_t GSWorkerPool::bandAt(int32_t participant, int32_t position) const {
  const int32_t run = runFirst_ + runOf(participant, position >> kRunShift);
  return (run << kRunShift) + (position & (kRunBands - 1));
}

void GSWorkerPool::drawBand(int32_t band) {
  if (jobFailed_.load(std::memory_order_relaxed) != 0) {
    return;
  }
  const int32_t first = std::max(rowFirst_, band << kBandShift);
  const int32_t last = std::min((band << kBandShift) + kBandRows - 1, rowLast_);
  jobThunk_(jobContext_, first, last);
}

// Takes the first undrawn position of the share for its owner, or the back
// half of them for another; an empty range when none was left.
GSWorkerPool::Positions GSWorkerPool::take(int32_t participant, bool owner) {
  std::atomic<uint64_t>& undrawn = shares_[participant].undrawn;
  uint64_t seen = undrawn.load(std::memory_order_relaxed);
  for (;;) {
    const int32_t front = undrawnFront(seen);
    const int32_t back = undrawnBack(seen);
    if (front >= back) {
      return Positions{};
    }
    const Positions taken = owner ? Positions{front, front + 1} : Positions{back - (back - front + 1) / 2, back};
    const uint64_t left = owner ? packUndrawn(taken.end, back) : packUndrawn(front, taken.first);
    if (undrawn.compare_exchange_weak(seen, left, std::memory_order_relaxed)) {
      return taken;
    }
  }
}

// Draws the positions of the share taken; false when none was left.
bool GSWorkerPool::drawTaken(int32_t participant, bool owner) {
  const Positions taken = take(participant, owner);
  for (int32_t position = taken.first; position < taken.end; ++position) {
    drawBand(bandAt(participant, position));
  }
  return taken.first < taken.end;
}

// Shares only shrink, so one pass over the others finds every band left.
void GSWorkerPool::runBands(int32_t participant) {
  while (drawTaken(participant, true)) {
  }
  for (int32_t offset = 1; offset < participants_; ++offset) {
    const int32_t victim = (participant + offset) % participants_;
    while (drawTaken(victim, false)) {
    }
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

// A worker woken for an offer already withdrawn (its job was short) polls
// again: the jobs after it in the burst find it awake.
void GSWorkerPool::waitForOffer(GSWorkerSlot& slot) {
  const auto offered = [&slot] { return slot.offer.load(std::memory_order_relaxed) != kIdle; };
  if (pollUntil(offered, kIdlePausing, kIdlePoll)) {
    return;
  }
  slot.sleeping.store(1, std::memory_order_seq_cst);
  const uint32_t wakes = slot.wakes.load(std::memory_order_seq_cst);
  if (slot.offer.load(std::memory_order_seq_cst) == kIdle) {
    slot.wakes.wait(wakes, std::memory_order_seq_cst);
  }
  slot.sleeping.store(0, std::memory_order_relaxed);
}

void GSWorkerPool::workerLoop(int32_t worker) {
  GSWorkerSlot& slot = slots_[worker];
  for (;;) {
    waitForOffer(slot);
    uint32_t offered = kOffered;
    if (slot.offer.compare_exchange_strong(offered, kWorking, std::memory_order_acq_rel)) {
      slot.startedAt = nowNanos();
      runBandsCatching(slot.participant);
      slot.offer.store(kIdle, std::memory_order_seq_cst);
      if (slot.awaited.load(std::memory_order_seq_cst) != 0) {
        slot.offer.notify_one();
      }
    } else if (offered == kStop) {
      return;
    }
  }
}
