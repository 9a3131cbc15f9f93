/*
 * Checks how the worker pool divides a range of rows among threads and when it leaves a job to its
 * caller. Rows are handed out in bands of eight that start at multiples of eight, and parallelRows
 * returns only when the whole job is done. Kernels can therefore write separate rows without a
 * lock, but lock what they share. Most tests use a pool with fixed costs that splits jobs of any
 * pixel count, so the counts they expect do not depend on the machine's speed.
 */
#include "gs/gs_worker_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "tests/gs/split_timings.h"
#include "tests/platform/narrowed_affinity.h"

namespace {

// The mechanics below are those of split jobs: any pixel count splits.
constexpr int64_t kAnyPixels = 1;

// Returns the pool as a temporary built directly in the caller's variable, so the pool need not be
// movable.
GSWorkerPool splitting(int32_t workers) { return GSWorkerPool(workers, everyJobSplits(), GSCostMode::Fixed); }

// Remembers which thread ran each row.
struct RowRecorder {
  // Rows start with a default thread id, which matches no running thread, so a row that was not
  // run is missing from rowsOf.
  explicit RowRecorder(int32_t rows) : threadOfRow(static_cast<size_t>(rows)) {}

  void operator()(int32_t first, int32_t last) {
    for (int32_t row = first; row <= last; ++row) {
      // Needs no lock, because the vector keeps its size and each row belongs to one band.
      threadOfRow[static_cast<size_t>(row)] = std::this_thread::get_id();
    }
  }

  std::vector<int32_t> rowsOf(std::thread::id thread) const {
    std::vector<int32_t> rows;
    for (size_t row = 0; row < threadOfRow.size(); ++row) {
      if (threadOfRow[row] == thread) {
        rows.push_back(static_cast<int32_t>(row));
      }
    }
    return rows;
  }

  std::vector<std::thread::id> threadOfRow;
};

// Both ends of a pair count: {33, 38} gives the six rows 33 to 38.
std::vector<int32_t> rowRange(std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
  std::vector<int32_t> rows;
  for (const auto& [first, last] : ranges) {
    for (int32_t row = first; row <= last; ++row) {
      rows.push_back(row);
    }
  }
  return rows;
}

TEST(GSWorkerPool, WorkerCountFollowsTheProcessorCount) {
  // Half the processors, rounded down and kept between 2 and 8: 15 gives 7 and 20 gives 8 rather
  // than 10. One processor, or 0 for an unknown number, gives a single worker.
  const std::pair<unsigned, int32_t> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2},
                                                {5, 2}, {8, 4}, {15, 7}, {16, 8}, {20, 8}};
  for (const auto& [threads, workers] : cases) {
    EXPECT_EQ(GSWorkerPool::workerCountFor(threads), workers) << threads << " processors";
  }
}

// As under `taskset -c 0-2` on a machine with more processors.
TEST(GSWorkerPool, DefaultSizeFollowsTheProcessorsTheThreadMayRunOn) {
  const size_t available = allowedProcessors().size();
  for (const auto& [count, workers] : {std::pair<size_t, int32_t>{1, 1}, {3, 2}, {8, 4}}) {
    // A machine with four processors cannot try the case of eight, so it is skipped instead of
    // failing.
    if (count > available) {
      continue;
    }
    onFirstProcessors(count, [&] { EXPECT_EQ(GSWorkerPool::defaultWorkerCount(), workers) << count << " processors"; });
  }
}

TEST(GSWorkerPool, OneAndEightWorkersGiveTheSameResult) {
  auto render = [](GSWorkerPool& pool) {
    std::vector<uint32_t> image(300 * 64);
    auto kernel = [&](int32_t first, int32_t last) {
      for (int32_t y = first; y <= last; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
          // Depends only on the row and column, so the image is the same whichever thread draws a
          // row and however often. The product wraps modulo 2^32.
          image[static_cast<size_t>(y) * 64 + x] = static_cast<uint32_t>(y) * 2654435761u ^ x;
        }
      }
    };
    for (int job = 0; job < 50; ++job) {
      // The range loses a row at each end per job: job 0 covers rows 3 to 299, which is 297 rows,
      // and job 49 covers rows 52 to 250, which is 199. The pixel count follows the same sum.
      pool.parallelRows(3 + job, 299 - job, (297 - 2 * job) * 64, kernel);
    }
    return image;
  };
  GSWorkerPool single(1);
  GSWorkerPool eight = splitting(8);
  // This pool goes by its own timings, so its jobs may run alone or split; the image must not
  // depend on that choice.
  GSWorkerPool measured(8);
  EXPECT_EQ(eight.workerCount(), 8);
  EXPECT_EQ(render(single), render(eight));
  EXPECT_EQ(eight.splitJobs(), 50u);
  EXPECT_EQ(render(single), render(measured));
}

// Jobs whose rows reach into a second 32-row run, and jobs of several turns
// of runs ending in the middle of a turn, of a run and of a band.
TEST(GSWorkerPool, EveryBandIsDrawnOnceOnEightRowBoundaries) {
  const std::pair<int32_t, int32_t> jobs[] = {{29, 36}, {0, 100},  {17, 63},             {8, 15 + 8 * 40},
                                              {5, 447}, {0, 223}, {40, 40 + 32 * 9 - 3}, {64, 64 + 32 * 8 + 19}};
  for (const int32_t workers : {2, 3, 4, 7}) {
    GSWorkerPool pool = splitting(workers);
    for (const auto& [first, last] : jobs) {
      std::mutex mutex;
      std::vector<std::pair<int32_t, int32_t>> calls;
      auto kernel = [&](int32_t bandFirst, int32_t bandLast) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.emplace_back(bandFirst, bandLast);
      };
      pool.parallelRows(first, last, kAnyPixels, kernel);
      std::vector<std::pair<int32_t, int32_t>> expected;
      // Rows 29 to 36 touch bands 3 and 4 and must arrive as 29 to 31 and 32 to 36: inner edges
      // fall on multiples of eight and the outer ones are cut to the job.
      for (int32_t band = first >> 3; band <= last >> 3; ++band) {
        expected.emplace_back(std::max(first, band * 8), std::min(band * 8 + 7, last));
      }
      // Workers finish in any order, so the calls are sorted before comparing. A band drawn twice
      // or left out still shows.
      std::sort(calls.begin(), calls.end());
      EXPECT_EQ(calls, expected) << first << ".." << last << " on " << workers << " workers";
    }
  }
}

TEST(GSWorkerPool, SmallAndNestedJobsRunOnTheirCaller) {
  GSWorkerPool pool = splitting(4);
  const std::thread::id caller = std::this_thread::get_id();

  RowRecorder oneRow(50);
  pool.parallelRows(40, 40, kAnyPixels, oneRow);
  EXPECT_EQ(oneRow.rowsOf(caller), rowRange({{40, 40}}));

  RowRecorder oneBand(50);
  // All six rows lie in band 4, rows 32 to 39, so there is nothing to share out.
  pool.parallelRows(33, 38, kAnyPixels, oneBand);
  EXPECT_EQ(oneBand.rowsOf(caller), rowRange({{33, 38}}));

  // Two bands of one 32-row run: one call.
  std::vector<std::pair<int32_t, int32_t>> calls;
  // Appends without a lock, which is sound only because this job must stay on the calling thread.
  auto recordCalls = [&](int32_t first, int32_t last) { calls.emplace_back(first, last); };
  pool.parallelRows(5, 12, kAnyPixels, recordCalls);
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{5, 12}}));
  EXPECT_EQ(pool.splitJobs(), 0u);

  std::mutex mutex;
  std::vector<std::pair<std::thread::id, std::thread::id>> outerAndInner;
  auto outer = [&](int32_t first, int32_t last) {
    RowRecorder inner(64);
    // A job started inside a kernel has to run on that kernel's own thread, as the workers are
    // already busy with the outer job. The lock is taken only afterwards, so it does not hold up
    // the inner job.
    pool.parallelRows(0, 63, kAnyPixels, inner);
    std::lock_guard<std::mutex> lock(mutex);
    for (int32_t row = first; row <= last; ++row) {
      for (const std::thread::id thread : inner.threadOfRow) {
        outerAndInner.emplace_back(std::this_thread::get_id(), thread);
      }
    }
  };
  pool.parallelRows(0, 63, kAnyPixels, outer);
  // The outer job counts as split, the nested ones do not.
  EXPECT_EQ(pool.splitJobs(), 1u);
  ASSERT_FALSE(outerAndInner.empty());
  for (const auto& [outerThread, innerThread] : outerAndInner) {
    EXPECT_EQ(outerThread, innerThread);
  }
}

TEST(GSWorkerPool, JobsCompleteAfterTheWorkersFellAsleep) {
  GSWorkerPool pool = splitting(3);
  std::vector<int> hits(64, 0);
  auto kernel = [&](int32_t first, int32_t last) {
    for (int32_t row = first; row <= last; ++row) {
      ++hits[static_cast<size_t>(row)];
    }
  };
  for (int round = 0; round < 3; ++round) {
    pool.parallelRows(0, 63, kAnyPixels, kernel);
    // Gives the workers time to go idle, so the next job has to wake them. A lost wake-up would
    // hang the test or leave rows undrawn.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(hits, std::vector<int>(64, 3));
}

TEST(GSWorkerPool, AThrowInAnyBandIsRethrownOnTheCallerAfterEveryWorker) {
  GSWorkerPool pool = splitting(8);
  // The first, a middle and the last of the 13 bands that rows 0 to 103 make up.
  for (const int32_t failingBand : {0, 5, 12}) {
    std::atomic<int> running{0};
    std::atomic<int> finishedBands{0};
    auto kernel = [&](int32_t first, int32_t) {
      ++running;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      // Lowered before the throw, so the failing band does not stay counted as running.
      --running;
      if (first / 8 == failingBand) {
        throw std::runtime_error("band failed");
      }
      ++finishedBands;
    };
    EXPECT_THROW(pool.parallelRows(0, 103, kAnyPixels, kernel), std::runtime_error) << "band " << failingBand;
    // parallelRows may rethrow only after the bands in progress have ended, because they still use
    // the kernel and the counters by reference.
    EXPECT_EQ(running.load(), 0);
    // The failing band does not reach the count, so 12 of 13 is the most; bands not yet started
    // may be skipped.
    EXPECT_LE(finishedBands.load(), 12);

    std::vector<int> hits(104, 0);
    auto counting = [&](int32_t first, int32_t last) {
      for (int32_t row = first; row <= last; ++row) {
        ++hits[static_cast<size_t>(row)];
      }
    };
    pool.parallelRows(0, 103, kAnyPixels, counting);
    EXPECT_EQ(hits, std::vector<int>(104, 1)) << "the pool is free again";
  }
}

// Jobs below 8,192 pixels were faster alone, larger ones split.
TEST(GSWorkerPool, JobsOfASizeFasterAloneRunOnTheCallerInOneCall) {
  GSWorkerPool pool(4, jobsSplitFrom(8192), GSCostMode::Fixed);
  const std::thread::id caller = std::this_thread::get_id();
  // One pixel below the limit and exactly on it. The rows are the same both times, so only the
  // pixel count passed in can change the choice.
  for (const int64_t pixels : {int64_t{8191}, int64_t{8192}}) {
    RowRecorder rows(100);
    std::vector<std::pair<int32_t, int32_t>> calls;
    std::mutex mutex;
    auto kernel = [&](int32_t first, int32_t last) {
      rows(first, last);
      std::lock_guard<std::mutex> lock(mutex);
      calls.emplace_back(first, last);
    };
    pool.parallelRows(0, 99, pixels, kernel);
    if (pixels < 8192) {
      EXPECT_EQ(rows.rowsOf(caller), rowRange({{0, 99}}));
      EXPECT_EQ(calls.size(), 1u);
    } else {
      // 100 rows make 12 full bands and a last one of four rows, 96 to 99.
      EXPECT_EQ(calls.size(), 13u);
    }
  }
  EXPECT_EQ(pool.aloneJobs(), 1u);
  EXPECT_EQ(pool.splitJobs(), 1u);
}

// Measured timings follow the jobs, which still cover every row once.
TEST(GSWorkerPool, AMeasuringPoolTimesItsJobs) {
  GSWorkerPool pool(4);
  std::vector<int> hits(256, 0);
  auto kernel = [&](int32_t first, int32_t last) {
    for (int32_t row = first; row <= last; ++row) {
      ++hits[static_cast<size_t>(row)];
    }
  };
  // All 20 jobs have 65,536 pixels and so share one size class, which must end up with a timing
  // for each way of running.
  for (int job = 0; job < 20; ++job) {
    pool.parallelRows(0, 255, 256 * 256, kernel);
  }
  EXPECT_EQ(hits, std::vector<int>(256, 20));
  // A job is counted either as split or as alone, so the two add up to the jobs run.
  EXPECT_EQ(pool.splitJobs() + pool.aloneJobs(), 20u);
  const int32_t sizeClass = GSJobTimings::classOf(256 * 256);
  EXPECT_GT(pool.timings().aloneNanosPerPixel[sizeClass], 0.0) << "tried alone";
  EXPECT_GT(pool.timings().splitNanosPerPixel[sizeClass], 0.0) << "tried split";
}

}  // namespace
