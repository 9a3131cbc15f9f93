// The demo in its window, as `scripts/run.sh` opens it: one second in, the
// window shows the torus over the bars.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/demo/demo_pictures.h"
#include "tests/host/program_process.h"
#include "tests/platform/generous_wait.h"
#include "tests/platform/scoped_environment.h"

namespace {

TEST(DemoWindow, ShowsTheTorusOverTheBarsWithinTheFirstSecond) {
  TemporaryFolder folder;
  const std::string shot = (folder / "window.png").string();
  ProgramProcess program({PROGRAM,
                          {"--gs", "cpu"},
                          {"VORLANE_MAX_VSYNCS=90", "VORLANE_AUTOTEST_GL_SHOT_VSYNC=60",
                           "VORLANE_AUTOTEST_GL_SHOT_PATH=" + shot, "VORLANE_MC0_DIR=" + (folder / "mc0").string()},
                          true,
                          {}});
  const int status = program.finish(kGenerousWait);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.output();
  ASSERT_NE(program.output().find("[autotest] glShot="), std::string::npos) << program.output();

  const Picture window = loadPicture(shot);
  ASSERT_EQ(window.width, 960u);
  ASSERT_EQ(window.height, 720u);
  // The 640 x 448 picture fills the 4:3 window; the presenter sharpens and
  // dithers it, so colours are compared with a margin.
  uint32_t edgePixels = 0;
  uint32_t edgeMatches = 0;
  uint32_t torusPixels = 0;
  for (uint32_t y = 0; y < window.height; ++y) {
    for (uint32_t x = 0; x < window.width; ++x) {
      const uint32_t pictureX = x * 640 / 960;
      const int distance = colourDistance(window.at(x, y), barsAt(pictureX, y * 448 / 720));
      if (pictureX < 100 || pictureX >= 540) {
        ++edgePixels;
        edgeMatches += distance < 60 ? 1 : 0;
      } else {
        torusPixels += distance > 120 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(edgeMatches, edgePixels * 95 / 100);
  EXPECT_GT(torusPixels, 30000u);
}

}  // namespace
