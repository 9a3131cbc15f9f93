#pragma once

#include <cstdint>
#include <iosfwd>

#include "host/frame_pacing.h"
#include "host/setting_values.h"

namespace ps2_present {
class FrameInterpPresenter;
}
class PS2Runtime;

// What the game is doing in this host frame.
struct InterpolationConditions {
  bool inGame = false;
  bool paused = false;
  bool fastForward = false;
};

// One windowed frame's picture as the upload left it.
struct InterpolationFrame {
  InterpolationConditions conditions;
  uint32_t texture = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  bool newPicture = false;
  // A picture the renderer shares brings its previous frame (0: none) and
  // its guides in place of the presenter's history.
  bool shared = false;
  uint32_t sharedPrevious = 0;
  uint32_t guide = 0;
  uint32_t previousGuide = 0;
};

// How the presenter draws this frame.
struct InterpolationDraw {
  uint32_t previousTexture = 0;  // 0: no previous frame
  bool active = false;
  float factor = 1.0f;
  bool previousRead = false;  // the previous frame is sampled by the motion estimate or the blend
};

// The host loop's side of frame interpolation: which pictures keep a
// history, when the presenter's flow and history are dropped, the guest
// frame-rate estimate and the blend factor of every draw, with the
// "[prof-interp]" counts when profiling.
class FrameInterpolator {
 public:
  FrameInterpolator(ps2_present::FrameInterpPresenter& presenter, bool profiling, PacingClock& clock,
                    std::ostream& report);

  void setMode(FrameInterpMode mode) { mode_ = mode; }
  FrameInterpMode mode() const { return mode_; }
  void setHostRefreshHz(double hz) { hostRefreshHz_ = hz; }

  // Whether a changed picture must first be copied into the history.
  bool keepsHistory(const InterpolationConditions& conditions) const;
  // After a state restore (stateLoaded, taken and cleared here) the old
  // picture is no previous frame and the presented-frame record is stale;
  // true when there was one.
  bool takeStateRestore(PS2Runtime& runtime);
  // Called once per windowed frame, after the upload and before the draw;
  // may estimate motion for a new picture.
  InterpolationDraw prepareDraw(const InterpolationFrame& frame);

 private:
  void followPictureChanges(const InterpolationFrame& frame);

  ps2_present::FrameInterpPresenter& presenter_;
  bool profiling_;
  PacingClock& clock_;
  FrameInterpMode mode_ = kFrameInterpOff;
  double hostRefreshHz_ = 60.0;
  GuestFrameRateEstimator estimator_;
  InterpolationReporter reporter_;
  bool lastInGame_ = false;
  uint32_t lastWidth_ = 0;
  uint32_t lastHeight_ = 0;
};
