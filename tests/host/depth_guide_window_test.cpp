// The host loop with a window (run under Xvfb) and the Vulkan renderer: a
// guest that clears depth and draws a depth-tested triangle on every vertical
// blank, and Ctrl+F4 pressed at given vertical blanks. The renderer draws its
// depth guides only between the press that turns frame interpolation on and
// the one that turns it off.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "gs/gs.h"
#include "gs/vulkan/vulkan_backend_impl.h"
#include "kernel/ee_scheduler.h"
#include "rl/raylib.h"
#include "runtime/ps2_runtime.h"
#include "tests/host/gs_test_picture.h"
#include "tests/host/host_loop_run.h"
#include "tests/input/host_input_fixture.h"
#include "tests/platform/scoped_environment.h"
#include "tests/runtime/runtime_test_support.h"

namespace {

constexpr uint32_t kCodeStart = 0x100000;
constexpr uint32_t kCodeEnd = 0x100100;
constexpr uint32_t kEntry = 0x100000;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 448;
constexpr uint64_t kDepthPage = 0x100;
// Three presses (Off to 60, 60 to Auto, Auto to Off), each this many
// vertical blanks after the one before; the run ends as long after the last.
constexpr size_t kPresses = 3;
constexpr uint64_t kBlanksBetweenPresses = 30;
// Only a run that never gets there ends by it.
constexpr uint64_t kLastVsync = 2000;

constexpr uint8_t kPrim = 0x00;
constexpr uint8_t kRgbaq = 0x01;
constexpr uint8_t kXyz2 = 0x05;
constexpr uint8_t kTest1 = 0x47;
constexpr uint8_t kZbuf1 = 0x4E;
constexpr uint64_t kTriangle = 3;
constexpr uint64_t kSprite = 6;
constexpr uint64_t kDepthTestOn = uint64_t{1} << 16;
constexpr uint64_t kDepthAlways = uint64_t{1} << 17;
constexpr uint64_t kDepthGreaterOrEqual = uint64_t{2} << 17;

uint64_t vertex(uint32_t x, uint32_t y, uint32_t z) {
  return uint64_t{x << 4} | (uint64_t{y << 4} << 16) | (uint64_t{z} << 32);
}

GSVulkanBackend* vulkanOf(PS2Runtime& runtime) { return dynamic_cast<GSVulkanBackend*>(runtime.gs.backend()); }

uint64_t guidePasses(PS2Runtime& runtime) { return vulkanOf(runtime)->impl()->guidePassesDrawn.load(); }

// Once per vertical blank: a sprite that clears depth over the frame, then a
// triangle that tests against it and writes its own.
void drawDepthFrame(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  static uint64_t drawnVsync = ~uint64_t{0};
  const uint64_t vsync = runtime->scheduler()->vsyncCount();
  if (vsync != drawnVsync) {
    drawnVsync = vsync;
    std::lock_guard lock(runtime->gs.stateMutex());
    GS& gs = runtime->gs;
    gs.writeRegister(kZbuf1, kDepthPage);
    gs.writeRegister(kTest1, kDepthTestOn | kDepthAlways);
    gs.writeRegister(kPrim, kSprite);
    gs.writeRegister(kRgbaq, 0x80202020);
    gs.writeRegister(kXyz2, vertex(0, 0, 0));
    gs.writeRegister(kXyz2, vertex(kWidth, kHeight, 0));
    gs.writeRegister(kTest1, kDepthTestOn | kDepthGreaterOrEqual);
    gs.writeRegister(kPrim, kTriangle);
    gs.writeRegister(kRgbaq, 0x8000C0FF);
    const uint32_t shift = static_cast<uint32_t>(vsync % 64);
    gs.writeRegister(kXyz2, vertex(100 + shift, 80, 5000));
    gs.writeRegister(kXyz2, vertex(500 + shift, 120, 5000));
    gs.writeRegister(kXyz2, vertex(300 + shift, 400, 5000));
  }
  ctx->pc = kEntry;
  runtime->chargeCycles(4096);
}

// Ctrl held, and F4 pressed on the first host frame that reaches each mark;
// the renderer's guide count is noted at every press and on the frame after
// the last one, and the run is stopped at the last mark.
class ScriptedCtrlF4 final : public FakeWindowInput {
 public:
  explicit ScriptedCtrlF4(PS2Runtime& runtime) : runtime_(runtime) { keysDown.insert(KEY_LEFT_CONTROL); }

  bool isKeyPressed(int key) override {
    if (key != KEY_F4) return false;
    if (countAtPress.size() == kPresses && countAfterLastPress == kNotNoted) {
      countAfterLastPress = guidePasses(runtime_);
    }
    const uint64_t vsync = runtime_.scheduler()->vsyncCount();
    if (vsync < nextMark_) return false;
    nextMark_ = vsync + kBlanksBetweenPresses;
    if (countAtPress.size() < kPresses) {
      countAtPress.push_back(guidePasses(runtime_));
      return true;
    }
    runtime_.requestStop();
    return false;
  }

  static constexpr uint64_t kNotNoted = ~uint64_t{0};
  std::vector<uint64_t> countAtPress;
  uint64_t countAfterLastPress = kNotNoted;

 private:
  PS2Runtime& runtime_;
  uint64_t nextMark_ = kBlanksBetweenPresses;
};

class DepthGuideWindow : public ::testing::Test {
 protected:
  DepthGuideWindow()
      : environment_({"VORLANE_HEADLESS", "VORLANE_FRAME_INTERP", "VORLANE_MAX_FPS", "VORLANE_VSYNC", "VORLANE_GS_SCALE",
                      "VORLANE_GS_MSAA", "VORLANE_MAX_VSYNCS", "VORLANE_MAX_FRAMES", "VORLANE_SCREENSHOT_DIR",
                      "VORLANE_NO_SAVE_SETTINGS", "VORLANE_INPUT_SCRIPT"}) {
    environment_.unsetAll();
    environment_.set("VORLANE_FRAME_INTERP", "off");
    environment_.set("VORLANE_MAX_FPS", "60");
    environment_.set("VORLANE_VSYNC", "0");
    environment_.set("VORLANE_GS_SCALE", "1");
    environment_.set("VORLANE_GS_MSAA", "1");
    environment_.set("VORLANE_MAX_VSYNCS", std::to_string(kLastVsync));
    environment_.set("VORLANE_NO_SAVE_SETTINGS", "1");
  }

  void SetUp() override {
    ASSERT_TRUE(runtime.memory.initialize());
    runtime.gsBackend = kGsBackendVulkan;
    ASSERT_TRUE(runtime.syncCoreSubsystems());
    ASSERT_NE(vulkanOf(runtime), nullptr);
    SetTraceLogLevel(LOG_WARNING);
    InitWindow(320, 224, "Halvorsund depth guides");
    ASSERT_TRUE(IsWindowReady()) << "no window; run under xvfb-run";
    table.set(kEntry, drawDepthFrame);
    runtime.mainContext.pc = kEntry;
    showPicture(runtime, kWidth, kHeight, halfLitPicture(kWidth, kHeight));
    runtime.inGame = 1;
    HostInputSources sources = defaultHostInputSources();
    sources.window = &keys;
    setHostInputSources(sources);
  }

  void TearDown() override { setHostInputSources(defaultHostInputSources()); }

  ScopedEnvironment environment_;
  PS2Runtime runtime;
  TestDispatchTable table{kCodeStart, kCodeEnd};
  ScriptedCtrlF4 keys{runtime};
};

TEST_F(DepthGuideWindow, CtrlF4DuringTheRunStartsAndStopsTheRenderersDepthGuides) {
  testing::internal::CaptureStderr();
  const bool endedByItself = runHostLoopWithWatchdog(runtime, std::chrono::seconds(90));
  const std::string text = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(endedByItself) << text;
  ASSERT_EQ(keys.countAtPress.size(), kPresses) << text;
  ASSERT_NE(keys.countAfterLastPress, ScriptedCtrlF4::kNotNoted) << text;
  EXPECT_EQ(keys.countAtPress[0], 0u) << "no guides while interpolation is off";
  EXPECT_GT(keys.countAtPress[1], keys.countAtPress[0]) << "guides are drawn once it is on";
  EXPECT_GT(keys.countAtPress[2], keys.countAtPress[1]) << "and on through Auto";
  EXPECT_EQ(guidePasses(runtime), keys.countAfterLastPress) << "none once it is off again";
  std::lock_guard lock(vulkanOf(runtime)->impl()->mutex);
  EXPECT_EQ(vulkanOf(runtime)->impl()->guidesEnabled, 0);
}

}  // namespace
