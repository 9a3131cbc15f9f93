// The demo as the main executable runs it headless, drawn by the CPU
// rasteriser: its frame dumps.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/demo/demo_pictures.h"
#include "tests/host/program_process.h"
#include "tests/platform/scoped_environment.h"

namespace {

// The torus never leaves the columns between these.
constexpr uint32_t kTorusLeft = 100;
constexpr uint32_t kTorusRight = 540;

class DemoMainProgram : public ::testing::Test {
 protected:
  // Runs the demo to the vertical blank, dumping a frame every 60 of them.
  std::string run(uint32_t vsyncs, std::vector<std::string> variables = {}) {
    const std::vector<std::string> automation = {
        "VORLANE_HEADLESS=1",
        "VORLANE_FAST_HEADLESS=1",
        "VORLANE_MAX_VSYNCS=" + std::to_string(vsyncs),
        "VORLANE_SCREENSHOT_VSYNC_EVERY=60",
        "VORLANE_SCREENSHOT_DIR=" + frames().string(),
        "VORLANE_MC0_DIR=" + (folder / "mc0").string(),
    };
    variables.insert(variables.end(), automation.begin(), automation.end());
    ProgramProcess program({PROGRAM, {"--gs", "cpu"}, variables, true});
    const int status = program.finish(std::chrono::seconds(60));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << program.output();
    return program.output();
  }

  std::filesystem::path frames() const { return folder / "frames"; }

  TemporaryFolder folder;
};

// Pixels of the middle columns where two pictures differ.
uint32_t differingTorusPixels(const Picture& a, const Picture& b) {
  uint32_t count = 0;
  for (uint32_t y = 0; y < a.height; ++y) {
    for (uint32_t x = kTorusLeft; x < kTorusRight; ++x) count += a.at(x, y) == b.at(x, y) ? 0 : 1;
  }
  return count;
}

TEST_F(DemoMainProgram, FrameDumpsShowTheTorusTurnedThreeWaysOverUnchangedBars) {
  run(180);
  const std::vector<Picture> dumps = loadPictures(frames());
  ASSERT_EQ(dumps.size(), 3u);
  for (const Picture& dump : dumps) {
    ASSERT_EQ(dump.width, 640u);
    ASSERT_EQ(dump.height, 448u);
    uint32_t wrongBackground = 0;
    uint32_t torusPixels = 0;
    for (uint32_t y = 0; y < dump.height; ++y) {
      for (uint32_t x = 0; x < dump.width; ++x) {
        const bool bars = dump.at(x, y) == barsAt(x, y);
        if (x < kTorusLeft || x >= kTorusRight) {
          wrongBackground += bars ? 0 : 1;
        } else {
          torusPixels += bars ? 0 : 1;
        }
      }
    }
    EXPECT_EQ(wrongBackground, 0u);
    EXPECT_GT(torusPixels, 20000u);
  }
  for (size_t first = 0; first < dumps.size(); ++first) {
    for (size_t second = first + 1; second < dumps.size(); ++second) {
      EXPECT_GT(differingTorusPixels(dumps[first], dumps[second]), 10000u) << first << " and " << second;
    }
  }
}

}  // namespace
