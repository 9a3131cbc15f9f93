/*
 * Checks how the display settings turn into an aspect ratio, a HUD scale, a window title and a
 * window size. The ratio and scale are read from a runtime whose fields are set by hand, the title
 * from plain inputs, and the size from an environment variable with the aspect mode as fallback.
 * Overlay registration also affects the ratio, which is why inGame is set explicitly in the aspect
 * tests.
 */
#include "host/display_switches.h"

#include <gtest/gtest.h>

#include <vector>

#include "runtime/ps2_runtime.h"
#include "tests/platform/scoped_environment.h"

namespace {

struct AspectCase {
  int32_t mode;
  float windowAspect;
  float ratio;
  float hudScale;
};

// inGame is set in every row, so a registered overlay cannot change them.
TEST(DisplayAspect, RatioAndHudScaleFollowTheMode) {
  // The HUD scale is 4:3 divided by the ratio: 1.3333334 / 1.7777778 = 0.75 for 16:9. Fixed modes
  // ignore the window. Auto follows it within limits: 1.0 is raised to 1.3333334 and 4.0 lowered
  // to 3.5555556. At 1.34 the quotient would be about 0.995, yet the scale stays 1, so a ratio
  // this near 4:3 gets no correction. The unknown mode 17 acts as 4:3.
  const std::vector<AspectCase> cases = {
      {kAspect4x3, 1.0f, 1.3333334f, 1.0f},         {kAspect16x10, 1.0f, 1.6f, 0.8333333f},
      {kAspect16x9, 1.0f, 1.7777778f, 0.75f},       {kAspect21x9, 1.0f, 2.3888888f, 1.3333334f / 2.3888888f},
      {kAspectAuto, 1.0f, 1.3333334f, 1.0f},        {kAspectAuto, 4.0f, 3.5555556f, 1.3333334f / 3.5555556f},
      {kAspectAuto, 1.34f, 1.34f, 1.0f},            {kAspectAuto, 2.0f, 2.0f, 1.3333334f / 2.0f},
      {17, 2.0f, 1.3333334f, 1.0f},
  };
  PS2Runtime runtime;
  runtime.inGame = 1;
  for (const AspectCase& c : cases) {
    runtime.aspectMode = c.mode;
    runtime.windowAspect = c.windowAspect;
    EXPECT_FLOAT_EQ(runtime.displayAspectRatio(), c.ratio) << "mode " << c.mode << " window " << c.windowAspect;
    EXPECT_FLOAT_EQ(hudAspectScale(runtime), c.hudScale) << "mode " << c.mode << " window " << c.windowAspect;
  }
}

TEST(DisplayAspect, MenuOverlaysOutsideTheGameAreShownAt4x3) {
  // Static, because the overlay table holds a pointer to it and nothing here takes the
  // registration back when the test returns.
  static GuestFunction slots[1] = {nullptr};
  registerOverlay(GuestOverlayTable{"menu.prg", 0x500000, 0x500000, 0x500004, 1, slots});
  PS2Runtime runtime;
  runtime.aspectMode = kAspect16x9;
  // The mode stays 16:9 throughout; with an overlay registered, inGame alone decides whether it
  // applies.
  runtime.inGame = 0;
  EXPECT_FLOAT_EQ(runtime.displayAspectRatio(), 1.3333334f);
  runtime.inGame = 1;
  EXPECT_FLOAT_EQ(runtime.displayAspectRatio(), 1.7777778f);
}

TEST(WindowTitle, ShowsRendererAspectCapFilterAndVsync) {
  struct TitleCase {
    WindowTitleInputs inputs;
    int32_t scale;
    int32_t samples;
    const char* title;
  };
  // Scale 0 shows as CPU and hides the sample count, even with 4 samples; 1 sample is not shown
  // either. A cap of 0 reads Uncapped. Sharp turns into Bilinear when the flag after the filter is
  // false, and the unknown aspect 9 reads 4:3.
  const std::vector<TitleCase> cases = {
      {{"Game", 60, kFilterSharp, true, true, kAspect16x9}, 2, 4, "Game [VK 2x 4xMSAA | 16:9 | 60 FPS | Sharp | VSync]"},
      {{"Game", 0, kFilterSharp, false, false, kAspect16x9}, 0, 1, "Game [CPU | 16:9 | Uncapped | Bilinear]"},
      {{"Game", 30, kFilterNearest, true, false, kAspectAuto}, 3, 1, "Game [VK 3x | Auto | 30 FPS | Nearest]"},
      {{"G", 144, kFilterBilinear, true, true, 9}, 0, 4, "G [CPU | 4:3 | 144 FPS | Bilinear | VSync]"},
      {{"G", 60, kFilterSharp, true, false, kAspect21x9}, 0, 1, "G [CPU | 21:9 | 60 FPS | Sharp]"},
      {{"G", 60, kFilterSharp, true, false, kAspect16x10}, 0, 1, "G [CPU | 16:10 | 60 FPS | Sharp]"},
  };
  for (const TitleCase& c : cases) {
    EXPECT_EQ(formatWindowTitle(c.inputs, c.scale, c.samples), c.title);
  }
}

TEST(WindowSize, VariableWinsElseTheAspectDefault) {
  struct SizeCase {
    const char* variable;  // null: unset
    int32_t aspect;
    int width;
    int height;
    const char* text;
  };
  // An empty value counts as unset, and 100x100 is refused, so both give the default size of the
  // aspect mode.
  const std::vector<SizeCase> cases = {
      {"800x600", kAspect21x9, 800, 600, "800x600"}, {nullptr, kAspect21x9, 1720, 720, "1720x720"},
      {nullptr, kAspect16x10, 1280, 800, "1280x800"}, {nullptr, kAspect16x9, 1280, 720, "1280x720"},
      {nullptr, kAspectAuto, 1280, 720, "1280x720"},  {nullptr, kAspect4x3, 960, 720, "960x720"},
      {"", kAspect4x3, 960, 720, "960x720"},          {"100x100", kAspect16x9, 1280, 720, "1280x720"},
  };
  // Declared once outside the loop, so each row has to set or unset the variable itself or it
  // would see the value of the row before.
  ScopedEnvironment environment({"VORLANE_WINDOW_SIZE"});
  for (const SizeCase& c : cases) {
    if (c.variable != nullptr) {
      environment.set("VORLANE_WINDOW_SIZE", c.variable);
    } else {
      environment.unset("VORLANE_WINDOW_SIZE");
    }
    // Both are passed by reference and overwritten. They start at the 4:3 size, so the wider rows
    // are the ones that show a write took place.
    int width = 960;
    int height = 720;
    windowSizeFromEnv(c.aspect, width, height);
    EXPECT_EQ(width, c.width) << (c.variable ? c.variable : "unset") << " aspect " << c.aspect;
    EXPECT_EQ(height, c.height) << (c.variable ? c.variable : "unset") << " aspect " << c.aspect;
    // The text form must agree with the numbers for the same variable and mode.
    EXPECT_EQ(windowSizeText(c.aspect), c.text) << (c.variable ? c.variable : "unset") << " aspect " << c.aspect;
  }
}

}  // namespace
