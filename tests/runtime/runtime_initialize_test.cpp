/*
 * Initializes the runtime under a controlled environment and checks which display mode and
 * renderer it ends up with and what it reports on stderr. The fixture removes outside influence
 * first, then a test sets only the variables it needs before building a runtime. An explicitly
 * requested renderer either works or fails initialization, while the automatic choice falls back
 * to the CPU. Further tests cover window placement, the global Vulkan registration and binding the
 * core subsystems again.
 */
#include "runtime/runtime_initialize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "gs/gs_cpu_backend.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "gs/vulkan/vulkan_backend_impl.h"
#include "rl/raylib.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_runtime.h"
#include "tests/gs/vulkan/vulkan_driver_files.h"
#include "tests/platform/scoped_environment.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// A variable read during initialization belongs in this list: the fixture clears only these, so a
// value set on the host would otherwise reach the tests.
const std::vector<const char*> kVariables = {"VORLANE_HEADLESS", "VORLANE_PROFILE",  "VORLANE_VERBOSE_LOGS",
                                            "DISPLAY",          "WAYLAND_DISPLAY",  "VK_ICD_FILENAMES",
                                            "VK_DRIVER_FILES",  "VORLANE_GS_SCALE", "VORLANE_GS_MSAA",
                                            "LOCALAPPDATA",     "VORLANE_TEXTURE_PACK", "VORLANE_DUMP_TEXTURES"};

RuntimeSettings withBackend(GsBackendChoice backend) {
  RuntimeSettings settings;
  settings.gsBackend = backend;
  return settings;
}

// Every run starts from a clean environment on Mesa's software Vulkan device,
// with the pipeline cache in a folder of its own, and puts it back afterwards.
class RuntimeInitialize : public ::testing::Test {
 protected:
  RuntimeInitialize() : environment_(kVariables) {
    // Clearing has to come first, since LOCALAPPDATA is itself in the list and would lose the
    // value set below.
    for (const char* name : kVariables) environment_.unset(name);
    environment_.set("LOCALAPPDATA", settings_.path().string());
    useVulkanDriverFiles(environment_, vulkanDriverFileList(true));
  }
  void set(const char* name, const std::string& value) { environment_.set(name, value); }
  // A loader that finds no driver at all.
  void hideVulkanDrivers() { useVulkanDriverFiles(environment_, (settings_.path() / "no-driver.json").string()); }
  std::filesystem::path folder() const { return settings_.path(); }

 private:
  // Declared before the environment and so destroyed after it: the folder still exists while the
  // variables are put back.
  TemporaryFolder settings_;
  ScopedEnvironment environment_;
};

// One PACKED A+D write of RGBAQ with red 0x11.
std::vector<uint8_t> rgbaqPacket() {
  // The first word is the tag: one loop, the end-of-packet bit at 15 and a register count of 1 at
  // bit 60. 0xE selects A+D, whose data word 0x11 is followed by the register address 0x01, making
  // 32 bytes in all.
  const uint64_t words[4] = {1 | (uint64_t{1} << 15) | (uint64_t{1} << 60), 0xE, 0x11, 0x01};
  std::vector<uint8_t> bytes(sizeof words);
  std::memcpy(bytes.data(), words, sizeof words);
  return bytes;
}

TEST(WindowPlacement, CentredOnTheMonitorAndShrunkToFit) {
  struct Case {
    int width;
    int height;
    ScreenRect monitor;
    ScreenRect placed;
  };
  // The first row centres with (1920 - 960) / 2 = 480 and (1080 - 720) / 2 = 180; the third adds
  // the monitor's own origin. In the last row centring would give y = 20, but 28 is expected, so
  // the top is held lower than the exact centre.
  const std::vector<Case> cases = {
      {960, 720, {0, 0, 1920, 1080}, {480, 180, 960, 720}},
      {960, 720, {0, 0, 1000, 700}, {20, 28, 960, 700}},
      {960, 720, {1920, 100, 1920, 1080}, {2400, 280, 960, 720}},
      {2000, 1200, {0, 0, 1280, 720}, {0, 28, 1280, 720}},
      {1280, 720, {0, 0, 1280, 760}, {0, 28, 1280, 720}},
  };
  for (const Case& c : cases) {
    const ScreenRect placed = placeWindowOnMonitor(c.width, c.height, c.monitor);
    EXPECT_EQ(placed.x, c.placed.x) << c.monitor.width << "x" << c.monitor.height;
    EXPECT_EQ(placed.y, c.placed.y) << c.monitor.width << "x" << c.monitor.height;
    EXPECT_EQ(placed.width, c.placed.width) << c.monitor.width << "x" << c.monitor.height;
    EXPECT_EQ(placed.height, c.placed.height) << c.monitor.width << "x" << c.monitor.height;
  }
}

TEST_F(RuntimeInitialize, HeadlessSaysSoWhenVerbose) {
  set("VORLANE_HEADLESS", "1");
  set("VORLANE_VERBOSE_LOGS", "1");
  PS2Runtime runtime;
  // Capturing begins after construction, so the exact comparison below covers initialization alone
  // and also proves that nothing else is printed.
  CaptureStderr();
  ASSERT_TRUE(runtime.initialize("Game", withBackend(kGsBackendCpu)));
  EXPECT_EQ(GetCapturedStderr(), "[runtime] Running in headless mode (VORLANE_HEADLESS=1)\n");
}

TEST_F(RuntimeInitialize, WithoutADisplayItFallsBackToHeadlessAndSaysSo) {
  set("VORLANE_PROFILE", "1");
  PS2Runtime runtime;
  CaptureStderr();
  ASSERT_TRUE(runtime.initialize("Game", withBackend(kGsBackendCpu)));
  const std::string output = GetCapturedStderr();
  // Searches for the line instead of comparing the whole output, so other messages may surround
  // it. The fixture has already cleared both display variables.
  EXPECT_NE(output.find("[runtime] No display monitor detected; falling back to headless mode.\n"), std::string::npos)
      << output;
  EXPECT_FALSE(IsWindowReady());
}

TEST_F(RuntimeInitialize, ExplicitVulkanWithoutVulkanFailsAndAutomaticFallsBack) {
  set("VORLANE_HEADLESS", "1");
  hideVulkanDrivers();
  {
    PS2Runtime runtime;
    CaptureStderr();
    // The failure travels upward: the renderer reports first, then the step that binds the
    // subsystems, and initialization returns false.
    EXPECT_FALSE(runtime.initialize("Game", withBackend(kGsBackendVulkan)));
    EXPECT_EQ(GetCapturedStderr(),
              "[gs] Vulkan backend requested (--gs vulkan), but Vulkan initialization failed.\n"
              "Failed to bind runtime core subsystems\n");
  }
  set("VORLANE_PROFILE", "1");
  {
    PS2Runtime runtime;
    CaptureStderr();
    EXPECT_TRUE(runtime.initialize("Game", withBackend(kGsBackendAuto)));
    EXPECT_NE(GetCapturedStderr().find("[gs] Vulkan unavailable; falling back to CPU GS rasterizer\n"),
              std::string::npos);
    // The cast checks the type of the renderer actually in use, so the log message alone is not
    // taken as proof.
    EXPECT_NE(dynamic_cast<GSCpuBackend*>(runtime.gs.backend()), nullptr);
    EXPECT_EQ(activeVulkanBackend().backend, nullptr);
  }
}

TEST_F(RuntimeInitialize, AutomaticTakesTheCpuRendererWhenTheOnlyDeviceIsASoftwareOneAndSaysSo) {
  set("VORLANE_HEADLESS", "1");
  PS2Runtime runtime;
  CaptureStderr();
  ASSERT_TRUE(runtime.initialize("Game", withBackend(kGsBackendAuto)));
  const std::string log = GetCapturedStderr();
  EXPECT_NE(dynamic_cast<GSCpuBackend*>(runtime.gs.backend()), nullptr);
  EXPECT_EQ(activeVulkanBackend().backend, nullptr);
  EXPECT_EQ(runtime.gsBackend, kGsBackendAuto) << "the choice as asked for is what settings.ini keeps";
  // Exactly one line, so the notice is neither repeated nor joined by another. The search from
  // position 0 below requires the log to start with the given text.
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_EQ(log.rfind("[gs] Only a software Vulkan device is present (llvmpipe", 0), 0u) << log;
  EXPECT_NE(log.find("drawing with the CPU renderer"), std::string::npos) << log;
  EXPECT_NE(log.find("--gs vulkan"), std::string::npos) << log;
}

TEST_F(RuntimeInitialize, AskedForByNameTheSoftwareDeviceDrawsAndIsRegisteredUntilTheRuntimeEnds) {
  set("VORLANE_HEADLESS", "1");
  set("VORLANE_VERBOSE_LOGS", "1");
  set("VORLANE_GS_SCALE", "1");
  std::filesystem::create_directory(folder() / "pack");
  // The file is empty, yet the log must report one PNG, so the count cannot depend on readable
  // image data.
  std::ofstream(folder() / "pack" / "00000000000000aa.png");
  set("VORLANE_TEXTURE_PACK", (folder() / "pack").string());
  set("VORLANE_DUMP_TEXTURES", (folder() / "dumps").string());
  RuntimeSettings settings = withBackend(kGsBackendVulkan);
  settings.aspectMode = kAspect16x9;
  settings.mipmaps = false;
  {
    PS2Runtime runtime;
    CaptureStderr();
    ASSERT_TRUE(runtime.initialize("Game", settings));
    const std::string log = GetCapturedStderr();
    // The software device was requested by name, so the notice given for the automatic choice must
    // not appear.
    EXPECT_EQ(log.find("software"), std::string::npos) << log;
    auto* vulkan = dynamic_cast<GSVulkanBackend*>(runtime.gs.backend());
    ASSERT_NE(vulkan, nullptr);
    EXPECT_NE(log.find("[gs] Vulkan backend enabled: llvmpipe"), std::string::npos) << log;
    // A scale of 1 shows as 2x1 because 16:9 doubles the horizontal factor only.
    EXPECT_NE(log.find(" (2x1, MSAA 4x, AF 16x, HD Pack 1 pngs, Dump->" + (folder() / "dumps").string() + ")\n"),
              std::string::npos)
        << log;
    {
      ActiveVulkanBackend& registration = activeVulkanBackend();
      // The registration is shared, so its fields are read under its mutex; the enclosing block
      // releases the lock before the runtime is called again.
      std::lock_guard lock(registration.mutex);
      EXPECT_EQ(registration.owner, &runtime);
      EXPECT_EQ(registration.backend, vulkan);
      EXPECT_EQ(registration.scale, 1);
      EXPECT_EQ(registration.msaaSamples, 4);
    }
    const GSVulkanBackend::Impl& impl = *vulkan->impl();
    // A reference, not a copy: the change made through the runtime below has to be visible here.
    const VulkanQualitySettings& quality = impl.settings;
    EXPECT_EQ(vulkan->scaleX(), 2u) << "16:9 widens the picture";
    EXPECT_EQ(quality.mipmapsEnabled, 0);
    runtime.setMipmapsEnabled(true);
    EXPECT_EQ(quality.mipmapsEnabled, 1);
    applyVulkanDepthGuide(runtime, true);
    EXPECT_EQ(impl.guidesEnabled, 1);
    runtime.aspectMode = kAspect4x3;
    applyVulkanAspectRatio(runtime);
    EXPECT_EQ(vulkan->scaleX(), 1u);
  }
  // The runtime has been destroyed by now and must have withdrawn its registration, or the global
  // would hold pointers to dead objects.
  EXPECT_EQ(activeVulkanBackend().owner, nullptr);
  EXPECT_EQ(activeVulkanBackend().backend, nullptr);
}

TEST_F(RuntimeInitialize, GifPacketsReachTheGsAndASecondBindKeepsItsState) {
  set("VORLANE_HEADLESS", "1");
  PS2Runtime runtime;
  ASSERT_TRUE(runtime.initialize("Game", withBackend(kGsBackendCpu)));
  const std::vector<uint8_t> packet = rgbaqPacket();
  runtime.gifArbiter.submit(3, packet.data(), static_cast<uint32_t>(packet.size()), false);
  runtime.gifArbiter.flush();
  EXPECT_EQ(runtime.gs.registers().r, 0x11);
  // Initialization has already bound the subsystems once. Rebinding must not reset the GS, which
  // would lose the red value sent by the packet.
  ASSERT_TRUE(runtime.syncCoreSubsystems());
  EXPECT_EQ(runtime.gs.registers().r, 0x11);  // same memories: nothing was reset
}

TEST(SyncCoreSubsystems, RefusedWithoutGuestMemory) {
  PS2Runtime runtime;
  // Without initialization there is no guest RAM to bind, so the call reports failure and leaves
  // the bound pointer null.
  EXPECT_FALSE(runtime.syncCoreSubsystems());
  EXPECT_EQ(runtime.boundRdram, nullptr);
}

}  // namespace
