/*
 * Decides for a host frame whether two guest pictures can be blended and by how much. prepareDraw
 * first drops state that a picture change has broken, then feeds the rate estimate, updates the
 * motion for a new picture and picks the blend factor. The order matters, as later steps read what
 * earlier ones leave in the presenter and the estimator.
 */
#include "host/frame_interpolator.h"

#include "host/frame_presenter.h"
#include "rl/rlgl.h"
#include "runtime/ps2_runtime.h"

namespace {

int32_t signedExtent(uint32_t extent) { return static_cast<int32_t>(extent); }

}  // namespace

FrameInterpolator::FrameInterpolator(ps2_present::FrameInterpPresenter& presenter, bool profiling,
                                     PacingClock& clock, std::ostream& report)
    : presenter_(presenter), profiling_(profiling), clock_(clock), reporter_(clock, report) {}

bool FrameInterpolator::keepsHistory(const InterpolationConditions& conditions) const {
  return mode_ != kFrameInterpOff && conditions.inGame && !conditions.paused && !conditions.fastForward;
}

bool FrameInterpolator::takeStateRestore(PS2Runtime& runtime) {
  // The exchange reads and clears the flag in one step, so a restore is handled once and one that
  // arrives meanwhile is not lost.
  if (runtime.stateLoaded.exchange(0, std::memory_order_acq_rel) == 0) return false;
  presenter_.invalidateHistory();
  runtime.framePacing.reset();
  estimator_.clearHistory();
  return true;
}

// A menu, a new size, a pause or fast-forward breaks the motion between the
// last two pictures; a new size also leaves the history unusable.
void FrameInterpolator::followPictureChanges(const InterpolationFrame& frame) {
  const InterpolationConditions& conditions = frame.conditions;
  const bool sizeChanged = frame.width != lastWidth_ || frame.height != lastHeight_;
  // Paused and fast-forward frames go past this test even when nothing changed, so flow and timing
  // are dropped again on each of them.
  if (conditions.inGame == lastInGame_ && !sizeChanged && !conditions.paused && !conditions.fastForward) return;
  presenter_.invalidateFlow();
  if (sizeChanged) presenter_.invalidateHistory();
  estimator_.clearHistory();
  lastInGame_ = conditions.inGame;
  lastWidth_ = frame.width;
  lastHeight_ = frame.height;
}

InterpolationDraw FrameInterpolator::prepareDraw(const InterpolationFrame& frame) {
  followPictureChanges(frame);
  // Runs even with interpolation off, so a rate is at hand once it is turned on. It must follow
  // the clearing above, which would otherwise wipe this picture's own timestamp.
  const double msSinceNewFrame = estimator_.onHostFrame(frame.newPicture, clock_.nowNs());
  const int32_t width = signedExtent(frame.width);
  const int32_t height = signedExtent(frame.height);
  InterpolationDraw draw;
  draw.previousTexture = frame.shared ? frame.sharedPrevious : presenter_.historyTexture();
  const bool hasHistory = frame.shared ? frame.sharedPrevious != 0 : presenter_.hasHistory(width, height);
  draw.active = keepsHistory(frame.conditions) && hasHistory && presenter_.isFlowAvailable();
  if (draw.active && frame.newPicture) {
    // Sends raylib's queued draws to GL before the presenter does its own work, which would
    // otherwise run ahead of them.
    rlDrawRenderBatchActive();
    draw.previousRead = presenter_.updateFlow(draw.previousTexture, frame.texture, width, height,
                                              frame.previousGuide, frame.guide);
  }
  // Without valid flow the factor keeps its default of 1, which shows the new picture alone.
  if (draw.active && presenter_.isFlowValid()) {
    BlendFactorInputs inputs;
    inputs.mode = mode_;
    inputs.inGame = frame.conditions.inGame;
    inputs.hasHistory = hasHistory;
    inputs.guestFps = estimator_.guestFps();
    inputs.msSinceNewFrame = msSinceNewFrame;
    inputs.hostRefreshHz = hostRefreshHz_;
    inputs.framesSinceNewFrame = estimator_.framesSinceNewFrame();
    draw.factor = frameInterpBlendFactor(inputs);
    if (draw.factor > 0.001f && draw.factor < 0.999f) draw.previousRead = true;
  }
  if (profiling_) {
    InterpFrameSample sample;
    sample.mode = mode_;
    sample.flowValid = presenter_.isFlowValid();
    sample.guideActive = presenter_.isGuideActive();
    sample.sharedGl = frame.shared;
    sample.guestFps = estimator_.guestFps();
    sample.hostRefreshHz = hostRefreshHz_;
    sample.interpolationActive = draw.active;
    sample.newPicture = frame.newPicture;
    sample.factor = draw.factor;
    reporter_.record(sample);
  }
  return draw;
}
