/*
 * Collects call counts, times and byte counts for fills, copies and uploads. A scope object reads
 * the clock when built and adds the elapsed time and one call to its counters when destroyed,
 * provided profiling is on. The counters are relaxed atomics because they are independent tallies
 * that order no other data.
 */
#pragma once

#include <atomic>
#include <cstdint>

// Process-wide profile counters of the CPU backend; the host loop's profile
// report reads each one by exchanging it with 0.
struct GSCpuProfileCounters {
  // UploadClassCount is the size of uploadsByClass, so new classes go before it.
  enum UploadClass : uint32_t { Upload32, Upload16, Upload8, Upload4, UploadOther, UploadClassCount };

  std::atomic<uint64_t> fillMicros{0};
  std::atomic<uint64_t> fillCalls{0};
  std::atomic<uint64_t> fillPixels{0};
  std::atomic<uint64_t> fill32Calls{0};  // PSMCT32 and PSMCT24
  std::atomic<uint64_t> fill16Calls{0};  // every other format
  std::atomic<uint64_t> fillMaskedCalls{0};
  std::atomic<uint64_t> copyMicros{0};
  std::atomic<uint64_t> copyCalls{0};
  std::atomic<uint64_t> uploadMicros{0};
  std::atomic<uint64_t> uploadCalls{0};
  std::atomic<uint64_t> uploadBytes{0};
  std::atomic<uint64_t> uploadsByClass[UploadClassCount] = {};
};

GSCpuProfileCounters& gsCpuProfileCounters();
// VORLANE_PROFILE, read once: set when non-empty and not beginning with "0".
bool gsCpuProfilingEnabled();
GSCpuProfileCounters::UploadClass gsUploadClassOf(uint32_t psm);

namespace gs_profile_detail {
int64_t nowNanoseconds();
}

// Times one operation into a pair of counters while profiling is on.
class GSProfileScope {
 public:
  GSProfileScope(std::atomic<uint64_t>& micros, std::atomic<uint64_t>& calls)
      : enabled_(gsCpuProfilingEnabled() ? 1 : 0),
        start_(enabled_ != 0 ? gs_profile_detail::nowNanoseconds() : 0),
        micros_(micros),
        calls_(calls) {}
  ~GSProfileScope() {
    if (enabled_ != 0) {
      // Whole microseconds only: 2500 ns adds 2, and anything under 1000 ns adds 0 but still
      // counts as a call.
      micros_.fetch_add(static_cast<uint64_t>((gs_profile_detail::nowNanoseconds() - start_) / 1000),
                        std::memory_order_relaxed);
      calls_.fetch_add(1, std::memory_order_relaxed);
    }
  }
  // A copied scope would add its time and call a second time on destruction.
  GSProfileScope(const GSProfileScope&) = delete;
  GSProfileScope& operator=(const GSProfileScope&) = delete;

  bool enabled() const { return enabled_ != 0; }

 private:
  // Must stay declared before start_: members are initialised in declaration order, and start_
  // depends on this value.
  uint8_t enabled_;
  int64_t start_;
  // The counters must outlive the scope; those from gsCpuProfileCounters have static storage.
  std::atomic<uint64_t>& micros_;
  std::atomic<uint64_t>& calls_;
};

struct fillProfileScope : GSProfileScope {
  fillProfileScope() : GSProfileScope(gsCpuProfileCounters().fillMicros, gsCpuProfileCounters().fillCalls) {}
};

struct copyProfileScope : GSProfileScope {
  copyProfileScope() : GSProfileScope(gsCpuProfileCounters().copyMicros, gsCpuProfileCounters().copyCalls) {}
};

struct uploadProfileScope : GSProfileScope {
  explicit uploadProfileScope(uint32_t byteCount)
      : GSProfileScope(gsCpuProfileCounters().uploadMicros, gsCpuProfileCounters().uploadCalls), bytes(byteCount) {}
  // Runs before the base destructor, so enabled() is still valid here, and the time is added
  // afterwards.
  ~uploadProfileScope() {
    if (enabled()) {
      gsCpuProfileCounters().uploadBytes.fetch_add(bytes, std::memory_order_relaxed);
    }
  }
  uint32_t bytes;
};
