// Initialisation with a display (run under Xvfb): the window's size, place and
// title, read back through the X server and a screenshot through rl/.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xlib.h>

#include <cstdint>
#include <string>

#include "host/runtime_settings.h"
#include "rl/raylib.h"
#include "rl/rlgl.h"
#include "runtime/ps2_runtime.h"
#include "tests/gs/vulkan/vulkan_driver_files.h"
#include "tests/platform/scoped_environment.h"

namespace {

// Xlib allocates the name, so it is copied into a string before XFree releases it. A window
// without a name gives an empty string.
std::string x11WindowTitle(GLFWwindow* window) {
  char* name = nullptr;
  if (XFetchName(glfwGetX11Display(), glfwGetX11Window(window), &name) == 0 || name == nullptr) return "";
  std::string title(name);
  XFree(name);
  return title;
}

TEST(RuntimeWindow, OpensCentredWithTheDisplayStateInTheTitle) {
  ScopedEnvironment environment({"VORLANE_HEADLESS", "VORLANE_WINDOW_SIZE", "VORLANE_ASPECT", "VORLANE_MAX_FPS",
                                 "VORLANE_VSYNC", "VORLANE_DISPLAY_FILTER", "VORLANE_GS_BACKEND",
                                 "VORLANE_FULLSCREEN", "VORLANE_GS_SCALE", "VORLANE_GS_MSAA", "LOCALAPPDATA"});
  // Leftovers from the caller's shell would change the size, place or title checked below, so
  // these are cleared and only the frame limit is set.
  for (const char* name : {"VORLANE_HEADLESS", "VORLANE_WINDOW_SIZE", "VORLANE_ASPECT", "VORLANE_VSYNC",
                           "VORLANE_DISPLAY_FILTER", "VORLANE_GS_BACKEND", "VORLANE_FULLSCREEN", "VORLANE_GS_SCALE",
                           "VORLANE_GS_MSAA"}) {
    environment.unset(name);
  }
  environment.set("VORLANE_MAX_FPS", "144");
  useVulkanDriverFiles(environment, vulkanDriverFileList(true));
  // An empty folder stands in for the user's settings folder, which keeps a settings file on the
  // developer's machine out of the result.
  TemporaryFolder settings;
  environment.set("LOCALAPPDATA", settings.path().string());
  PS2Runtime runtime;
  ASSERT_TRUE(initializeRuntime(runtime, "Halvorsund Test"));
  ASSERT_TRUE(IsWindowReady()) << "run under xvfb-run with a 1280x720 screen";
  // GLFW returns the window whose context is current on this thread, which gives access to it
  // without asking the runtime.
  GLFWwindow* window = glfwGetCurrentContext();
  ASSERT_NE(window, nullptr);

  // 960 x 720 on a 1280 x 720 screen: centred across, kept below the top edge.
  EXPECT_EQ(GetScreenWidth(), 960);
  EXPECT_EQ(GetScreenHeight(), 720);
  int x = 0;
  int y = 0;
  glfwGetWindowPos(window, &x, &y);
  // (1280 - 960) / 2 = 160. The same sum for the height gives 0, so the expected 28 comes from the
  // limit at the top and not from centring.
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 28);
  EXPECT_FLOAT_EQ(runtime.windowAspect, 960.0f / 720.0f);
  // The automatic choice leaves the software Vulkan device to the CPU renderer.
  EXPECT_EQ(x11WindowTitle(window), "Halvorsund Test [CPU | 4:3 | 144 FPS | Bilinear | VSync]");

  BeginDrawing();
  ClearBackground(Color{10, 200, 30, 255});
  // Sends batched drawing to the framebuffer before it is read. The screenshot comes before
  // EndDrawing, because the back buffer's contents are not guaranteed after the swap.
  rlDrawRenderBatchActive();
  Image screen = LoadImageFromScreen();
  EndDrawing();
  ASSERT_NE(screen.data, nullptr);
  EXPECT_EQ(screen.width, 960);
  EXPECT_EQ(screen.height, 720);
  // The middle pixel, at row 360 and column 480 with 4 bytes per pixel: (360 * 960 + 480) * 4 =
  // 1384320 bytes in.
  const uint8_t* pixel = static_cast<const uint8_t*>(screen.data) + (360 * screen.width + 480) * 4;
  EXPECT_EQ(pixel[0], 10);
  EXPECT_EQ(pixel[1], 200);
  EXPECT_EQ(pixel[2], 30);
  UnloadImage(screen);
  EXPECT_TRUE(runtime.hostAudio.isAudioDeviceReady());
}

struct OverlayCalls {
  int init = 0;
  int shutdown = 0;
  bool windowAtShutdown = false;
};

TEST(RuntimeWindow, TheDebugOverlayStartsWithTheWindowAndTheRuntimeClosesBoth) {
  ScopedEnvironment environment({"VORLANE_HEADLESS", "VORLANE_GS_BACKEND"});
  environment.unset("VORLANE_HEADLESS");
  environment.set("VORLANE_GS_BACKEND", "cpu");
  // Declared outside the block because the shutdown callback still writes to it while the runtime
  // is being destroyed.
  OverlayCalls calls;
  {
    PS2Runtime runtime;
    // The callbacks are registered before initializeRuntime, which is expected to have run the
    // first one once by the time it returns.
    runtime.setDebugOverlay([](PS2Runtime*, void* data) { ++static_cast<OverlayCalls*>(data)->init; }, nullptr,
                            [](PS2Runtime*, void* data) {
                              auto* overlay = static_cast<OverlayCalls*>(data);
                              ++overlay->shutdown;
                              // Whether the window was still open can only be recorded here, since
                              // it is gone once the block ends.
                              overlay->windowAtShutdown = IsWindowReady();
                            },
                            &calls);
    ASSERT_TRUE(initializeRuntime(runtime, "Halvorsund Test"));
    ASSERT_TRUE(IsWindowReady());
    ASSERT_TRUE(IsAudioDeviceReady());
    EXPECT_EQ(calls.init, 1);
    EXPECT_EQ(runtime.debugActive, 1);
  }
  // Leaving the block destroyed the runtime, with no explicit shutdown call: the overlay goes
  // first, and the window and audio device are closed by the end.
  EXPECT_EQ(calls.shutdown, 1);
  EXPECT_TRUE(calls.windowAtShutdown);  // the overlay still had its window to clean up in
  EXPECT_FALSE(IsWindowReady());
  EXPECT_FALSE(IsAudioDeviceReady());
}

}  // namespace
