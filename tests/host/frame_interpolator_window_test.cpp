// The host loop's interpolation steps over a real presenter (run under Xvfb).
#include "host/frame_interpolator.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/frame_presenter.h"
#include "rl/raylib.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr int kWidth = 16;
constexpr int kHeight = 8;
constexpr int64_t kHostFrameNs = 16666667;

// The runtime closes the window when it goes away, so one runtime serves
// every case and is destroyed with the window.
PS2Runtime* sharedRuntime = nullptr;

class WindowEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    SetTraceLogLevel(LOG_ERROR);
    InitWindow(kWidth, kHeight, "Halvorsund frame interpolation");
    sharedRuntime = new PS2Runtime;
  }
  void TearDown() override {
    delete sharedRuntime;
    sharedRuntime = nullptr;
  }
};
const auto* const kWindow = ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

class SteppedClock final : public PacingClock {
 public:
  int64_t now = 1000 * kHostFrameNs;
  int64_t nowNs() override { return now; }
  void sleepUntilNs(int64_t) override {}
  void yieldThread() override {}
  void spinPause() override {}
};

Texture2D flatTexture(unsigned char level) {
  Image image = GenImageColor(kWidth, kHeight, Color{level, level, level, 255});
  Texture2D texture = LoadTextureFromImage(image);
  UnloadImage(image);
  return texture;
}

class FrameInterpolation : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsWindowReady()) << "no window; run under xvfb-run";
    ASSERT_TRUE(presenter.initialize());
    // Two flat frames: no motion, full confidence, no scene cut.
    pictures[0] = flatTexture(100);
    pictures[1] = flatTexture(128);
  }
  void TearDown() override {
    for (Texture2D& picture : pictures) UnloadTexture(picture);
  }

  // One host frame as the loop runs it: the upload keeps the old picture as
  // the history when asked to, then the interpolation step runs.
  InterpolationDraw hostFrame(FrameInterpolator& interpolator, const InterpolationConditions& conditions,
                              bool newPicture) {
    if (newPicture) {
      if (interpolator.keepsHistory(conditions)) presenter.captureHistory(pictures[shown].id, kWidth, kHeight);
      shown ^= 1;
    }
    InterpolationFrame frame;
    frame.conditions = conditions;
    frame.texture = pictures[shown].id;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.newPicture = newPicture;
    const InterpolationDraw draw = interpolator.prepareDraw(frame);
    clock.now += kHostFrameNs;
    return draw;
  }

  ps2_present::FrameInterpPresenter presenter;
  Texture2D pictures[2]{};
  int shown = 0;
  SteppedClock clock;
  std::ostringstream report;
};

// A 60 Hz host showing a 30 fps guest for one second: only a running game
// with interpolation on blends, at one half on every new picture but the
// first, which has no history yet.
TEST_F(FrameInterpolation, OnlyARunningGameIsBlended) {
  struct Case {
    const char* name;
    FrameInterpMode mode;
    InterpolationConditions conditions;
    bool blends;
    const char* reportCounts;  // empty: no report at all
  };
  const Case cases[] = {
      {"running", kFrameInterpAuto, {true, false, false}, true, " flowUpd=30 interp=30 exact=31 "},
      {"title screen", kFrameInterpAuto, {false, false, false}, false, " flowUpd=0 interp=0 exact=61 "},
      {"paused", kFrameInterpOn, {true, true, false}, false, " flowUpd=0 interp=0 exact=61 "},
      {"fast-forward", kFrameInterpAuto, {true, false, true}, false, " flowUpd=0 interp=0 exact=61 "},
      {"off", kFrameInterpOff, {true, false, false}, false, ""},
  };
  for (const Case& c : cases) {
    presenter.invalidateHistory();
    report.str("");
    FrameInterpolator interpolator(presenter, true, clock, report);
    interpolator.setMode(c.mode);
    interpolator.setHostRefreshHz(60.0);
    EXPECT_EQ(interpolator.keepsHistory(c.conditions), c.blends) << c.name;
    int blended = 0;
    for (int frame = 0; frame <= 60; ++frame) {
      const InterpolationDraw draw = hostFrame(interpolator, c.conditions, frame % 2 == 0);
      if (draw.factor == 1.0f) continue;
      ++blended;
      EXPECT_TRUE(draw.active) << c.name;
      EXPECT_FLOAT_EQ(draw.factor, 0.5f) << c.name;
      EXPECT_EQ(draw.previousTexture, presenter.historyTexture()) << c.name;
    }
    EXPECT_EQ(blended, c.blends ? 30 : 0) << c.name;
    if (c.reportCounts[0] == '\0') {
      EXPECT_EQ(report.str(), "") << c.name;
    } else {
      EXPECT_NE(report.str().find(c.reportCounts), std::string::npos) << c.name << ": " << report.str();
    }
  }
}

// The loop takes a restored state before its upload: the old picture must
// not be the previous frame of the first draw after it.
TEST_F(FrameInterpolation, StateRestoreDropsTheHistoryBeforeTheNextDraw) {
  PS2Runtime& runtime = *sharedRuntime;
  FrameInterpolator interpolator(presenter, false, clock, report);
  interpolator.setMode(kFrameInterpAuto);
  const InterpolationConditions running{true, false, false};
  for (int frame = 0; frame < 4; ++frame) hostFrame(interpolator, running, frame % 2 == 0);
  ASSERT_TRUE(presenter.hasHistory(kWidth, kHeight));
  runtime.framePacing.valid = 1;
  runtime.framePacing.sizeValid = 1;

  runtime.stateLoaded.store(0);
  EXPECT_FALSE(interpolator.takeStateRestore(runtime));
  EXPECT_TRUE(presenter.hasHistory(kWidth, kHeight));
  EXPECT_EQ(runtime.framePacing.valid, 1);

  runtime.stateLoaded.store(1);
  EXPECT_TRUE(interpolator.takeStateRestore(runtime));
  EXPECT_EQ(runtime.stateLoaded.load(), 0);
  EXPECT_EQ(runtime.framePacing.valid, 0);
  EXPECT_EQ(runtime.framePacing.sizeValid, 0);
  EXPECT_FALSE(presenter.hasHistory(kWidth, kHeight));
  const InterpolationDraw draw = hostFrame(interpolator, running, false);
  EXPECT_FALSE(draw.active);
  EXPECT_EQ(draw.previousTexture, 0u);
  EXPECT_FLOAT_EQ(draw.factor, 1.0f);
  EXPECT_FALSE(interpolator.takeStateRestore(runtime));
}

// A frame the renderer shares brings its previous slot, so no history is
// kept; without a usable previous slot it is never blended. Every blended
// draw reads the previous slot, which the loop then fences, and the
// profile line counts the frames as shared.
TEST_F(FrameInterpolation, ASharedFrameBlendsWithItsPreviousSlot) {
  const InterpolationConditions running{true, false, false};
  for (const bool previousUsable : {true, false}) {
    report.str("");
    FrameInterpolator interpolator(presenter, true, clock, report);
    interpolator.setMode(kFrameInterpAuto);
    interpolator.setHostRefreshHz(60.0);
    int slot = 0;
    int blended = 0;
    for (int hostFrame = 0; hostFrame <= 60; ++hostFrame) {
      const bool newPicture = hostFrame % 2 == 0;
      if (newPicture && hostFrame > 0) slot ^= 1;
      InterpolationFrame frame;
      frame.conditions = running;
      frame.texture = pictures[slot].id;
      frame.width = kWidth;
      frame.height = kHeight;
      frame.newPicture = newPicture;
      frame.shared = true;
      frame.sharedPrevious = previousUsable && hostFrame > 0 ? pictures[slot ^ 1].id : 0;
      const InterpolationDraw draw = interpolator.prepareDraw(frame);
      clock.now += kHostFrameNs;
      EXPECT_EQ(draw.previousTexture, frame.sharedPrevious);
      if (draw.factor == 1.0f) continue;
      ++blended;
      EXPECT_TRUE(draw.previousRead);
    }
    EXPECT_EQ(blended, previousUsable ? 30 : 0);
    EXPECT_FALSE(presenter.hasHistory(kWidth, kHeight));
    EXPECT_NE(report.str().find(" sharedGl=1 "), std::string::npos) << report.str();
  }
}

}  // namespace
