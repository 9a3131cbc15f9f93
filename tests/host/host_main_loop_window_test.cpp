// The host loop with a window (run under Xvfb): a guest that flips between
// two pictures every second vertical blank, drawn with frame interpolation.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "common/png_files.h"
#include "kernel/ee_scheduler.h"
#include "rl/raylib.h"
#include "runtime/ps2_runtime.h"
#include "tests/host/gs_test_picture.h"
#include "tests/host/host_loop_run.h"
#include "tests/platform/scoped_environment.h"
#include "tests/runtime/runtime_test_support.h"

namespace {

constexpr uint32_t kCodeStart = 0x100000;
constexpr uint32_t kCodeEnd = 0x100100;
constexpr uint32_t kEntry = 0x100000;
// The picture fills the 128x96 window across, so its columns are window columns.
constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 64;
constexpr int kWindowWidth = 128;
constexpr int kWindowHeight = 96;
constexpr uint32_t kBufferWidth = kWidth / 64;
constexpr uint32_t kSecondPage = kWidth * kHeight * 4 / 8192;
// Column 64 is one the change test samples: it is lit in the second picture only.
constexpr uint32_t kBarWidth = 24;
constexpr uint32_t kFirstBar = 40;
constexpr uint32_t kSecondBar = 48;
constexpr uint8_t kBarLevel = 230;
constexpr uint8_t kFieldLevel = 40;

std::vector<uint8_t> barPicture(uint32_t barLeft) {
  std::vector<uint8_t> pixels(size_t{kWidth} * kHeight * 4);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const bool bar = x >= barLeft && x < barLeft + kBarWidth;
      uint8_t* pixel = &pixels[(size_t{y} * kWidth + x) * 4];
      pixel[0] = pixel[1] = pixel[2] = bar ? kBarLevel : kFieldLevel;
      pixel[3] = 0x80;
    }
  }
  return pixels;
}

// The guest's frame loop: the first picture on even pairs of vertical
// blanks, the second on odd ones.
void flipEverySecondVsync(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const uint64_t count = runtime->scheduler()->vsyncCount();
  const uint32_t page = (count / 2) % 2 == 0 ? 0 : kSecondPage;
  {
    std::lock_guard lock(runtime->gs.stateMutex());
    runtime->memory.gsPrivileged.dispfb1 = (uint64_t{kBufferWidth} << 9) | page;
  }
  ctx->pc = kEntry;
  runtime->chargeCycles(4096);
}

// One window row: pixels as lit as the bar, pixels half way to the field
// (what a plain cross-fade of the two pictures leaves), and the lit centre.
struct RowBar {
  int lit = 0;
  int halfLit = 0;
  double centre = 0.0;
};

RowBar barInRow(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t row) {
  RowBar bar;
  double columns = 0.0;
  for (uint32_t x = 0; x < width; ++x) {
    const int level = pixels[(size_t{row} * width + x) * 4];
    if (level > 180) {
      ++bar.lit;
      columns += x + 0.5;
    } else if (level > 80) {
      ++bar.halfLit;
    }
  }
  if (bar.lit > 0) bar.centre = columns / bar.lit;
  return bar;
}

// The guest flips between the two pictures at 30 pictures a second while the
// loop draws at 60 (it paces on the guest's vertical blank).
class HostMainLoopWindow : public ::testing::Test {
 protected:
  HostMainLoopWindow()
      : environment_({"VORLANE_HEADLESS", "VORLANE_FAST_HEADLESS", "VORLANE_TURBO", "VORLANE_FRAME_INTERP",
                      "VORLANE_MAX_FPS", "VORLANE_VSYNC", "VORLANE_DISPLAY_FILTER", "VORLANE_SHARPNESS",
                      "VORLANE_DITHER", "VORLANE_GAMMA", "VORLANE_POST_FX", "VORLANE_PROFILE", "VORLANE_MAX_FRAMES",
                      "VORLANE_MAX_VSYNCS", "VORLANE_SCREENSHOT_DIR", "VORLANE_AUTOTEST_GL_SHOT_PATH",
                      "VORLANE_AUTOTEST_GL_SHOT_VSYNC", "VORLANE_AUTOTEST_GL_SHOT_INTERP_ONLY"}) {
    environment_.unsetAll();
    environment_.set("VORLANE_MAX_FPS", "60");
    environment_.set("VORLANE_VSYNC", "0");
    environment_.set("VORLANE_DISPLAY_FILTER", "bilinear");
    environment_.set("VORLANE_SHARPNESS", "0");
    environment_.set("VORLANE_DITHER", "0");
    environment_.set("VORLANE_PROFILE", "1");
    environment_.set("VORLANE_MAX_FRAMES", "30");
    environment_.set("VORLANE_AUTOTEST_GL_SHOT_PATH", shotPath.string());
    environment_.set("VORLANE_AUTOTEST_GL_SHOT_INTERP_ONLY", "1");
  }

  void SetUp() override {
    ASSERT_TRUE(runtime.memory.initialize());
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(kWindowWidth, kWindowHeight, "Halvorsund host loop");
    ASSERT_TRUE(IsWindowReady()) << "no window; run under xvfb-run";
    table.set(kEntry, flipEverySecondVsync);
    runtime.mainContext.pc = kEntry;
    showPicture(runtime, kWidth, kHeight, barPicture(kFirstBar));
    showPicture(runtime, kWidth, kHeight, barPicture(kSecondBar), kSecondPage);
    runtime.inGame = 1;
  }

  std::string runWithInterpolation(const char* mode) {
    environment_.set("VORLANE_FRAME_INTERP", mode);
    testing::internal::CaptureStderr();
    const bool endedByItself = runHostLoopWithWatchdog(runtime);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(endedByItself) << text;
    EXPECT_NE(text.find("[autotest] Reached VORLANE_MAX_FRAMES=30"), std::string::npos) << text;
    return text;
  }

  TemporaryFolder folder;
  const std::filesystem::path shotPath = folder.path() / "shot.png";
  ScopedEnvironment environment_;
  PS2Runtime runtime;
  TestDispatchTable table{kCodeStart, kCodeEnd};
};

TEST_F(HostMainLoopWindow, InterpolatedShotDrawsTheMovingBarBetweenItsPositions) {
  const std::string text = runWithInterpolation("auto");
  std::smatch shot;
  ASSERT_TRUE(std::regex_search(text, shot, std::regex(R"(\[autotest\] glShot=\S+ size=128x96 vsync=\d+ )"
                                                       R"(interpAlpha=([0-9.]+) guide=0\n)")))
      << text;
  const double alpha = std::stod(shot[1].str());
  EXPECT_GT(alpha, 0.15) << text;
  EXPECT_LT(alpha, 0.85) << text;

  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
  ASSERT_TRUE(loadPngRgba(shotPath.c_str(), width, height, pixels));
  ASSERT_EQ(width, static_cast<uint32_t>(kWindowWidth));
  const RowBar bar = barInRow(pixels, width, height / 2);
  // A cross-fade would leave two half-lit edges of 8 columns each; the moved
  // bar keeps its width and its full contrast.
  EXPECT_NEAR(bar.lit, static_cast<int>(kBarWidth), 3);
  EXPECT_LE(bar.halfLit, 3);
  EXPECT_GT(bar.centre, kFirstBar + kBarWidth / 2.0);
  EXPECT_LT(bar.centre, kSecondBar + kBarWidth / 2.0);
}

TEST_F(HostMainLoopWindow, WithInterpolationOffNoFrameIsBlended) {
  const std::string text = runWithInterpolation("off");
  EXPECT_EQ(text.find("[autotest] glShot="), std::string::npos) << text;
  EXPECT_EQ(text.find("[prof-interp]"), std::string::npos) << text;
  EXPECT_FALSE(std::filesystem::exists(shotPath));
}

}  // namespace
