#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "host/setting_values.h"

class EeScheduler;
class PS2Runtime;
struct FramePacingState;

// VORLANE_MAX_FPS: 60 when unset or not all digits, 0 for uncapped, else 15..1000.
int32_t maxFpsFromEnv();

struct FrameTargetChoice {
  int swapInterval = 0;
  int targetFps = 0;
  bool paceOnGuestTick = false;
};

// What applyVsyncAndFpsCap sets; monitorRefreshHz is 0 when unknown. A swap
// that does not wait for vsync (swapWaits false) leaves the pace to the loop,
// as with vsync off, though the swap interval stays as asked.
FrameTargetChoice chooseFrameTarget(int32_t fpsCap, uint64_t guestVsyncHz, bool vsync, int monitorRefreshHz,
                                    bool swapWaits);

// Sets the swap interval and the frame target; true when the host loop must
// pace on the guest's vertical-blank tick instead. Nothing without a window.
bool applyVsyncAndFpsCap(int32_t fpsCap, uint64_t guestVsyncHz, bool vsync, bool swapWaits = true);

// Whether the swap waits for the display while vsync is asked for. A display
// without vsync (Xvfb, many virtual machines) hands every swap back at once,
// and the loop must then hold the cap itself. One quick frame proves nothing
// (a display that waits may take a frame or two ahead), so the watch judges
// the span of a run of frames against the period of the faster of the cap
// and the monitor; once the swap is found not to wait, that holds until the
// watch restarts.
class SwapWaitWatch {
 public:
  static constexpr int kWatchedFrames = 16;

  // Afresh, whenever the vsync flag, the cap or the display changed;
  // monitorRefreshHz is 0 when unknown. Nothing to watch without vsync or cap.
  void restart(bool vsync, int32_t fpsCap, int monitorRefreshHz);
  // One host frame shown at nowNs; true on the frame that shows the swap does not wait.
  bool frameShown(int64_t nowNs);
  bool swapWaits() const { return swapWaits_; }

 private:
  bool watching_ = false;
  bool swapWaits_ = true;
  int64_t periodNs_ = 0;
  int64_t shownNs_[kWatchedFrames + 1] = {};
  int shown_ = 0;  // frames seen since the restart
};

// 0 or 1; only with a window, whose context is current on this thread.
void setSwapInterval(int interval);

// How long one wait for the guest tick may last, in milliseconds.
int64_t tickWaitTimeoutMs(uint64_t guestVsyncHz);

// The host loop's clock and its ways of waiting; tests drive their own.
class PacingClock {
 public:
  virtual ~PacingClock() = default;
  virtual int64_t nowNs() = 0;
  virtual void sleepUntilNs(int64_t deadlineNs) = 0;
  virtual void yieldThread() = 0;
  virtual void spinPause() = 0;
};

PacingClock& steadyPacingClock();

// The guest's vertical-blank tick as the scheduler offers it.
class VsyncTickSource {
 public:
  virtual ~VsyncTickSource() = default;
  virtual uint64_t vsyncCount() = 0;
  // Returns when the tick differs from startTick, on pause or stop, or after timeoutMs.
  virtual void waitForTickChange(uint64_t startTick, int64_t timeoutMs) = 0;
};

// The scheduler's own tick and tick wait.
class SchedulerVsyncTicks final : public VsyncTickSource {
 public:
  explicit SchedulerVsyncTicks(EeScheduler& scheduler) : scheduler_(scheduler) {}
  uint64_t vsyncCount() override;
  void waitForTickChange(uint64_t startTick, int64_t timeoutMs) override;

 private:
  EeScheduler& scheduler_;
};

struct WindowedWaitInputs {
  bool guestVsyncPacing = false;
  int64_t tickTimeoutMs = 50;
};

// The windowed loop's wait for a new guest tick; every other windowed case is
// paced by EndDrawing. ticks is null without a scheduler.
void windowedTickWait(const WindowedWaitInputs& inputs, const PS2Runtime& runtime, VsyncTickSource* ticks);

struct HeadlessWaitInputs {
  bool fastOrTurbo = false;
  int32_t fpsCap = 60;
  uint64_t guestVsyncHz = 60;
  int64_t tickTimeoutMs = 50;
};

// The headless loop's wait between iterations, with its deadline and the last
// guest tick it waited from.
class HeadlessPacer {
 public:
  void wait(const HeadlessWaitInputs& inputs, const PS2Runtime& runtime, VsyncTickSource* ticks, PacingClock& clock);
  bool hasDeadline() const { return deadlineValid_; }
  int64_t deadlineNs() const { return deadlineNs_; }

 private:
  void advanceDeadline(int64_t periodNs, int64_t nowNs);
  void waitForDeadline(const PS2Runtime& runtime, PacingClock& clock) const;

  int64_t deadlineNs_ = 0;
  bool deadlineValid_ = false;
  uint64_t lastTick_ = 0;
  bool tickWaited_ = false;
};

// The guest's frame rate, estimated from the host times of new pictures.
class GuestFrameRateEstimator {
 public:
  // One host frame; returns the milliseconds since the last new picture.
  double onHostFrame(bool newPicture, int64_t nowNs);
  // After a state restore or a lost presenter history; the estimate stays.
  void clearHistory();
  double guestFps() const { return guestFps_; }
  double averageIntervalMs() const { return averageMs_; }
  int32_t framesSinceNewFrame() const { return framesSinceNew_; }
  bool hasPreviousNewFrame() const { return hasPrevious_; }

 private:
  int64_t lastNewFrameNs_ = 0;
  bool hasPrevious_ = false;
  int32_t framesSinceNew_ = 0;
  double averageMs_ = 33.3333;
  double guestFps_ = 30.0;
};

// The host rate interpolation aims at; monitorRefreshHz is 0 without a window
// or monitor.
double interpolationHostRefreshHz(int32_t fpsCap, bool vsync, int monitorRefreshHz);

struct BlendFactorInputs {
  FrameInterpMode mode = kFrameInterpOff;
  bool inGame = false;
  bool hasHistory = false;
  double guestFps = 30.0;
  double msSinceNewFrame = 0.0;
  double hostRefreshHz = 60.0;
  int32_t framesSinceNewFrame = 0;
};

// How far the shown picture is between the previous and the new guest frame, in (0, 1].
float frameInterpBlendFactor(const BlendFactorInputs& inputs);

// The "[prof-pacing]" report: host frame times and guest tick progress, about once a second.
class FramePacingReporter {
 public:
  FramePacingReporter(bool profiling, int32_t fpsCap, PacingClock& clock, std::ostream& out);
  void record(uint64_t vsyncTick);
  void setFpsCap(int32_t fpsCap) { fpsCap_ = fpsCap; }

 private:
  void printWindow(int64_t nowNs, uint64_t vsyncTick);

  bool profiling_;
  int32_t fpsCap_;
  PacingClock& clock_;
  std::ostream& out_;
  int64_t previousCallNs_;
  std::vector<double> frameMs_;
  bool hasLastTick_ = false;
  uint64_t lastTick_ = 0;
  uint64_t duplicates_ = 0;
  uint64_t skipped_ = 0;
  int64_t windowStartNs_;
  uint64_t windowStartTick_ = 0;
};

struct InterpFrameSample {
  FrameInterpMode mode = kFrameInterpOff;
  bool flowValid = false;
  bool guideActive = false;
  bool sharedGl = false;  // the frame came from the shared Vulkan image
  double guestFps = 0.0;
  double hostRefreshHz = 0.0;
  bool interpolationActive = false;
  bool newPicture = false;
  float factor = 1.0f;
};

// The "[prof-interp]" report: how often frames were blended, about once a
// second. Frames with interpolation off are not counted.
class InterpolationReporter {
 public:
  InterpolationReporter(PacingClock& clock, std::ostream& out) : clock_(clock), out_(out) {}
  void record(const InterpFrameSample& frame);

 private:
  PacingClock& clock_;
  std::ostream& out_;
  bool windowStarted_ = false;
  int64_t windowStartNs_ = 0;
  uint64_t flowUpdates_ = 0;
  uint64_t interpolated_ = 0;
  uint64_t exact_ = 0;
  double factorSum_ = 0.0;
};

// VORLANE_PROFILE beginning with "1"; read once per process.
bool isInterpProfilingEnabled();
