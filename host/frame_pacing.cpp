/*
 * Paces the host loop and measures how well it keeps time. A windowed run is paced by the swap,
 * raylib's frame target or the guest's vsync tick, as chooseFrameTarget decides, while a headless
 * run has its own pacer for ticks and deadlines. Times are in nanoseconds and come from a
 * PacingClock. The guest rate estimate feeds the blend factor, and two reporters print a line for
 * each measuring window.
 */
#include "host/frame_pacing.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <ostream>
#include <thread>

#include <immintrin.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "kernel/ee_scheduler.h"
#include "rl/raylib.h"
#include "runtime/frame_pacing_state.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int32_t kDefaultFpsCap = 60;
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;

// Both time calls use steady_clock's own epoch, so a deadline built from nowNs can go straight to
// sleepUntilNs.
class SteadyPacingClock final : public PacingClock {
 public:
  int64_t nowNs() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleepUntilNs(int64_t deadlineNs) override {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(deadlineNs)));
  }
  void yieldThread() override { std::this_thread::yield(); }
  void spinPause() override { _mm_pause(); }
};

bool isSet(const std::atomic<uint8_t>& flag) { return flag.load(std::memory_order_acquire) != 0; }

// Needs a sorted list that is not empty, since size() - 1 would wrap. It rounds down: for 60
// samples, 0.95 picks index 56.
double sampleAt(const std::vector<double>& sorted, double fraction) {
  const size_t last = sorted.size() - 1;
  const size_t index = static_cast<size_t>(std::floor(static_cast<double>(last) * fraction));
  return sorted[std::min(index, last)];
}

}  // namespace

int32_t maxFpsFromEnv() {
  const char* text = std::getenv("VORLANE_MAX_FPS");
  if (text == nullptr || text[0] == '\0') return kDefaultFpsCap;
  const size_t length = std::strlen(text);
  // Signs, spaces and decimals fail here, and a number too big for int32_t fails in from_chars, so
  // both give 60. Zero is kept as no cap; 5 becomes 15 and 5000 becomes 1000.
  if (!std::all_of(text, text + length, [](char c) { return c >= '0' && c <= '9'; })) return kDefaultFpsCap;
  int32_t value = 0;
  const std::from_chars_result parsed = std::from_chars(text, text + length, value);
  if (parsed.ec != std::errc() || parsed.ptr != text + length) return kDefaultFpsCap;
  if (value == 0) return 0;
  return std::clamp(value, 15, 1000);
}

FrameTargetChoice chooseFrameTarget(int32_t fpsCap, uint64_t guestVsyncHz, bool vsync, int monitorRefreshHz,
                                    bool swapWaits) {
  FrameTargetChoice choice;
  if (vsync) choice.swapInterval = 1;
  if (vsync && swapWaits) {
    // The swap already paces at the monitor's rate; a target near it would beat against it.
    const bool nearMonitor = monitorRefreshHz > 0 && std::abs(monitorRefreshHz - fpsCap) <= 2;
    choice.targetFps = (fpsCap < 1 || fpsCap > 59 || nearMonitor) ? 0 : fpsCap;
    return choice;
  }
  // Also reached with vsync on when the swap was found not to wait. A cap equal to the guest rate
  // follows the guest's ticks, as a separate timer could drift against them.
  if (fpsCap > 0 && static_cast<uint64_t>(fpsCap) == guestVsyncHz) {
    choice.paceOnGuestTick = true;
    return choice;
  }
  choice.targetFps = fpsCap;
  return choice;
}

bool applyVsyncAndFpsCap(int32_t fpsCap, uint64_t guestVsyncHz, bool vsync, bool swapWaits) {
  if (!IsWindowReady()) return false;
  const int monitorRefresh = vsync ? GetMonitorRefreshRate(GetCurrentMonitor()) : 0;
  const FrameTargetChoice choice = chooseFrameTarget(fpsCap, guestVsyncHz, vsync, monitorRefresh, swapWaits);
  setSwapInterval(choice.swapInterval);
  SetTargetFPS(choice.targetFps);
  return choice.paceOnGuestTick;
}

void setSwapInterval(int interval) {
  if (!IsWindowReady() || glfwGetCurrentContext() == nullptr) return;
  glfwSwapInterval(interval);
}

void SwapWaitWatch::restart(bool vsync, int32_t fpsCap, int monitorRefreshHz) {
  watching_ = vsync && fpsCap >= 1;
  swapWaits_ = true;
  // The faster of cap and monitor sets the period, so a 60 cap at 144 Hz expects about 6.9 ms. The
  // inner 1 keeps the divisor positive.
  periodNs_ = kNsPerSecond / std::max(fpsCap, std::max(monitorRefreshHz, 1));
  shown_ = 0;
}

bool SwapWaitWatch::frameShown(int64_t nowNs) {
  if (!watching_) return false;
  constexpr int kTimes = kWatchedFrames + 1;
  shownNs_[shown_ % kTimes] = nowNs;
  ++shown_;
  if (shown_ < kTimes) return false;
  // shown_ has moved on, so this slot holds the oldest of the kWatchedFrames + 1 times and the
  // span covers kWatchedFrames intervals. At a 16 ms period, a mean interval below 12 ms means the
  // swap did not wait.
  const int64_t spanNs = nowNs - shownNs_[shown_ % kTimes];
  // Well inside the period: a swap that waited could not have come back this often.
  if (spanNs * 4 >= static_cast<int64_t>(kWatchedFrames) * periodNs_ * 3) return false;
  watching_ = false;
  swapWaits_ = false;
  return true;
}

int64_t tickWaitTimeoutMs(uint64_t guestVsyncHz) {
  const uint64_t rate = std::max<uint64_t>(guestVsyncHz, 1);
  // About two guest periods plus 10 ms, and at least 50: 60 Hz gives 43, raised to 50, and 25 Hz
  // gives 90.
  return std::max<int64_t>(50, static_cast<int64_t>(2000 / rate) + 10);
}

PacingClock& steadyPacingClock() {
  static SteadyPacingClock clock;
  return clock;
}

uint64_t SchedulerVsyncTicks::vsyncCount() { return scheduler_.vsyncCount(); }

void SchedulerVsyncTicks::waitForTickChange(uint64_t startTick, int64_t timeoutMs) {
  scheduler_.waitForVsyncTickChange(startTick, timeoutMs);
}

void windowedTickWait(const WindowedWaitInputs& inputs, const PS2Runtime& runtime, VsyncTickSource* ticks) {
  if (!inputs.guestVsyncPacing || ticks == nullptr) return;
  if (isSet(runtime.paused) || isSet(runtime.hostLoopPauseRequested)) return;
  // Counting from the tick of the last presented frame lets a tick that came during drawing end
  // the wait at once; reading the count now would wait for one more.
  const uint64_t startTick = runtime.framePacing.valid != 0 ? runtime.framePacing.tick : ticks->vsyncCount();
  ticks->waitForTickChange(startTick, inputs.tickTimeoutMs);
}

void HeadlessPacer::wait(const HeadlessWaitInputs& inputs, const PS2Runtime& runtime, VsyncTickSource* ticks,
                         PacingClock& clock) {
  if (inputs.fastOrTurbo) {
    // Dropped in the modes that do not use it, so a later return to the deadline starts a new
    // period rather than chasing an old one.
    deadlineValid_ = false;
    clock.sleepUntilNs(clock.nowNs() + kNsPerMs);
    return;
  }
  if (ticks != nullptr && inputs.fpsCap >= 1 && static_cast<uint64_t>(inputs.fpsCap) == inputs.guestVsyncHz) {
    deadlineValid_ = false;
    const uint64_t startTick = tickWaited_ ? lastTick_ : ticks->vsyncCount();
    ticks->waitForTickChange(startTick, inputs.tickTimeoutMs);
    lastTick_ = ticks->vsyncCount();
    tickWaited_ = true;
    return;
  }
  if (inputs.fpsCap < 1) {
    deadlineValid_ = false;
    clock.sleepUntilNs(clock.nowNs() + kNsPerMs);
    return;
  }
  advanceDeadline(kNsPerSecond / inputs.fpsCap, clock.nowNs());
  waitForDeadline(runtime, clock);
}

void HeadlessPacer::advanceDeadline(int64_t periodNs, int64_t nowNs) {
  // A loop that fell far behind starts a fresh period instead of racing to catch up.
  if (deadlineValid_ && nowNs <= deadlineNs_ + 2 * periodNs) {
    // Adding to the old deadline keeps lateness from building up: at 60 fps, a deadline of 100 ms
    // reached at 103 is followed by 116.7, not 119.7. Past 133.3 the other branch starts anew.
    deadlineNs_ += periodNs;
  } else {
    deadlineNs_ = nowNs + periodNs;
    deadlineValid_ = true;
  }
}

// Sleeps until 2 ms before the deadline, yields until 0.25 ms before and spins the rest, because a
// thread sleep can wake late. A stop or pause request ends the wait early; both are looked at
// between steps, so a sleep under way runs to its end first.
void HeadlessPacer::waitForDeadline(const PS2Runtime& runtime, PacingClock& clock) const {
  constexpr int64_t kSleepMarginNs = 2 * kNsPerMs;
  constexpr int64_t kSleepAboveNs = 2500000;
  constexpr int64_t kYieldAboveNs = 250000;
  if (isSet(runtime.stopRequested)) return;
  while (!isSet(runtime.hostLoopPauseRequested)) {
    const int64_t now = clock.nowNs();
    if (now >= deadlineNs_) return;
    const int64_t remaining = deadlineNs_ - now;
    if (remaining > kSleepAboveNs) {
      clock.sleepUntilNs(deadlineNs_ - kSleepMarginNs);
    } else if (remaining > kYieldAboveNs) {
      clock.yieldThread();
    } else {
      clock.spinPause();
    }
    if (isSet(runtime.stopRequested)) return;
  }
}

// Returns the milliseconds since the last new picture, or 0 when there is none. The first picture
// sets just the start time, as an interval takes two. An average of 33 ms and an interval of 41
// give 35 ms, or 28.6 fps.
double GuestFrameRateEstimator::onHostFrame(bool newPicture, int64_t nowNs) {
  if (newPicture) {
    if (hasPrevious_) {
      const double intervalMs = static_cast<double>(nowNs - lastNewFrameNs_) / static_cast<double>(kNsPerMs);
      // Outliers (a stall, a doubled frame) would swing the estimate.
      if (intervalMs >= 2.0 && intervalMs <= 250.0) {
        averageMs_ = 0.75 * averageMs_ + 0.25 * intervalMs;
        guestFps_ = 1000.0 / std::max(averageMs_, 1.0);
      }
    }
    // Moved even when the interval was rejected, so one stall does not stretch the next
    // measurement.
    lastNewFrameNs_ = nowNs;
    hasPrevious_ = true;
    framesSinceNew_ = 0;
  } else if (hasPrevious_) {
    ++framesSinceNew_;
  }
  return hasPrevious_ ? static_cast<double>(nowNs - lastNewFrameNs_) / static_cast<double>(kNsPerMs) : 0.0;
}

// The average and rate stay, so the estimate resumes from the last known rate and the gap is not
// measured as a frame.
void GuestFrameRateEstimator::clearHistory() {
  hasPrevious_ = false;
  framesSinceNew_ = 0;
}

double interpolationHostRefreshHz(int32_t fpsCap, bool vsync, int monitorRefreshHz) {
  // A cap of 60 or more under vsync gives way to the monitor, so 60 at 144 Hz yields 144; a cap of
  // 30 yields 30 either way.
  if (fpsCap >= 1 && (!vsync || fpsCap < 60)) return fpsCap;
  if (monitorRefreshHz >= 30) return monitorRefreshHz;
  return 60.0;
}

// The result is the new picture's share: 1 shows it alone, 0.5 is halfway. Guest rates below 10 or
// from 45 fps up are not blended.
float frameInterpBlendFactor(const BlendFactorInputs& inputs) {
  const bool interpolating = inputs.mode != kFrameInterpOff && inputs.inGame && inputs.hasHistory &&
                             std::isfinite(inputs.guestFps) && inputs.guestFps >= 10.0 && inputs.guestFps < 45.0;
  if (!interpolating) return 1.0f;
  const double elapsed =
      std::isfinite(inputs.msSinceNewFrame) && inputs.msSinceNewFrame > 0.0 ? inputs.msSinceNewFrame : 0.0;
  const double hostHz =
      std::isfinite(inputs.hostRefreshHz) && inputs.hostRefreshHz >= 30.0 ? inputs.hostRefreshHz : 60.0;
  const double frameMs = 1000.0 / inputs.guestFps;
  // For a 30 fps guest on 120 Hz this gives 0.5 for the first 16.7 ms and 1 after.
  if (hostHz > 75.0 && inputs.mode == kFrameInterpOn) {
    return elapsed < 0.5 * frameMs ? 0.5f : 1.0f;
  }
  if (hostHz > 75.0) {
    // Counting one host period ahead keeps the first draw from repeating the old picture: 30 fps
    // on 120 Hz steps through 0.25, 0.5, 0.75 and 1.
    const double t = (1000.0 / hostHz + elapsed) / frameMs;
    return t >= 0.95 ? 1.0f : static_cast<float>(std::max(t, 0.05));
  }
  return inputs.framesSinceNewFrame < 1 && elapsed < 0.425 * frameMs ? 0.5f : 1.0f;
}

FramePacingReporter::FramePacingReporter(bool profiling, int32_t fpsCap, PacingClock& clock, std::ostream& out)
    : profiling_(profiling), fpsCap_(fpsCap), clock_(clock), out_(out) {
  previousCallNs_ = clock_.nowNs();
  windowStartNs_ = previousCallNs_;
  frameMs_.reserve(128);
}

void FramePacingReporter::record(uint64_t vsyncTick) {
  if (!profiling_) return;
  const int64_t now = clock_.nowNs();
  frameMs_.push_back(static_cast<double>(now - previousCallNs_) / static_cast<double>(kNsPerMs));
  previousCallNs_ = now;
  if (!hasLastTick_) {
    windowStartTick_ = vsyncTick;
  } else {
    if (vsyncTick == lastTick_) {
      ++duplicates_;
    } else if (vsyncTick > lastTick_ + 1) {
      // From tick 10 to 13, ticks 11 and 12 were not shown, so this adds 2.
      skipped_ += vsyncTick - lastTick_ - 1;
    }
  }
  hasLastTick_ = true;
  lastTick_ = vsyncTick;
  if (frameMs_.size() > 59 || now - windowStartNs_ >= kNsPerSecond) printWindow(now, vsyncTick);
}

void FramePacingReporter::printWindow(int64_t nowNs, uint64_t vsyncTick) {
  std::sort(frameMs_.begin(), frameMs_.end());
  double average = 0.0, minimum = 0.0, maximum = 0.0, p95 = 0.0, p99 = 0.0;
  if (!frameMs_.empty()) {
    for (double sample : frameMs_) average += sample;
    average /= static_cast<double>(frameMs_.size());
    minimum = frameMs_.front();
    maximum = frameMs_.back();
    p95 = sampleAt(frameMs_, 0.95);
    p99 = sampleAt(frameMs_, 0.99);
  }
  const double seconds = static_cast<double>(nowNs - windowStartNs_) / static_cast<double>(kNsPerSecond);
  const double ticks = vsyncTick > windowStartTick_ ? static_cast<double>(vsyncTick - windowStartTick_) : 0.0;
  const double hostFps = seconds > 0.0 ? static_cast<double>(frameMs_.size()) / seconds : 0.0;
  const double guestVsyncHz = seconds > 0.0 ? ticks / seconds : 0.0;
  // The stream belongs to the caller, so its number format is put back after the decimals are
  // written.
  const std::ios_base::fmtflags flags = out_.flags();
  const std::streamsize precision = out_.precision();
  out_ << std::fixed << std::setprecision(2) << "[prof-pacing] hostFps=" << hostFps << " frameMs(avg=" << average
       << ",min=" << minimum << ",max=" << maximum << ",p95=" << p95 << ",p99=" << p99 << ")"
       << " guestVsyncHz=" << guestVsyncHz;
  out_.flags(flags);
  out_.precision(precision);
  out_ << " dup=" << duplicates_ << " skip=" << skipped_ << " cap=" << fpsCap_ << "\n";
  frameMs_.clear();
  duplicates_ = 0;
  skipped_ = 0;
  windowStartNs_ = nowNs;
  windowStartTick_ = vsyncTick;
}

// Counts cover the window, but mode, flow, guide and rates are those of the frame that closes it.
// avgAlpha is taken over blended draws and is 1 when there were none. Frames with interpolation
// off neither count nor close a window.
void InterpolationReporter::record(const InterpFrameSample& frame) {
  if (frame.mode == kFrameInterpOff) return;
  const int64_t now = clock_.nowNs();
  if (!windowStarted_) {
    windowStarted_ = true;
    windowStartNs_ = now;
  }
  if (frame.interpolationActive && frame.newPicture) ++flowUpdates_;
  if (frame.factor > 0.001f && frame.factor < 0.999f) {
    ++interpolated_;
    factorSum_ += frame.factor;
  } else {
    ++exact_;
  }
  if (now - windowStartNs_ < kNsPerSecond) return;
  const double averageFactor = interpolated_ != 0 ? factorSum_ / static_cast<double>(interpolated_) : 1.0;
  const std::ios_base::fmtflags flags = out_.flags();
  const std::streamsize precision = out_.precision();
  out_ << std::fixed << "[prof-interp] mode=" << frameInterpModeSettingValue(frame.mode)
       << " flow=" << (frame.flowValid ? 1 : 0) << " guide=" << (frame.guideActive ? 1 : 0)
       << " sharedGl=" << (frame.sharedGl ? 1 : 0) << std::setprecision(1) << " guestFps=" << frame.guestFps
       << " hostHz=" << frame.hostRefreshHz << " flowUpd=" << flowUpdates_ << " interp=" << interpolated_
       << " exact=" << exact_ << std::setprecision(3) << " avgAlpha=" << averageFactor << "\n";
  out_.flags(flags);
  out_.precision(precision);
  flowUpdates_ = 0;
  interpolated_ = 0;
  exact_ = 0;
  factorSum_ = 0.0;
  windowStartNs_ = now;
}

bool isInterpProfilingEnabled() {
  // The lambda runs once, so later changes to the variable have no effect. The first character
  // decides: "1" and "10" both turn profiling on.
  static const bool enabled = [] {
    const char* text = std::getenv("VORLANE_PROFILE");
    return text != nullptr && text[0] == '1';
  }();
  return enabled;
}
