/*
 * Brings a runtime up in a fixed order: settings, guest memory, the GS with its renderer and the
 * paths into it, then the window and audio. The settings come first because the renderer is
 * started while the subsystems are being bound and reads its backend choice, aspect ratio and
 * mipmap switch from the runtime. A headless run, chosen or for want of a monitor, counts as
 * success and leaves out the window, audio and debug overlay.
 */
#include "runtime/runtime_initialize.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "common/env_flags.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "input/input_bindings.h"
#include "input/input_settings.h"
#include "rl/raylib.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_runtime.h"

namespace {

// 32 MiB, which makes kGuestStackTop the first address past main RAM.
constexpr size_t kMainRamBytes = 0x2000000;
// 4 MiB; the GS is told this size, so the buffer from gsLocalMemory must be at least as large.
constexpr uint32_t kGsLocalMemoryBytes = 0x400000;

void applyInputSettings(const RuntimeSettings& settings) {
  setRumbleEnabled(settings.rumble);
  setMouseCamera(settings.mouseCamera, settings.mouseSensitivity, settings.mouseInvertY);
  setControlPreset(settings.controlPreset);
  // Applied after the preset so that the user's own bindings have the last word; without any, the
  // preset stands alone.
  if (!settings.controlBindings.empty()) applyControlBindings(settings.controlBindings);
}

// Answers before a window exists, and must not be called later: glfwTerminate destroys all
// remaining GLFW windows. A GLFW that cannot start counts as having no monitor.
bool hasDisplayMonitor() {
  if (glfwInit() != GLFW_TRUE) return false;
  int count = 0;
  glfwGetMonitors(&count);
  glfwTerminate();
  return count > 0;
}

struct WindowPlan {
  int width = 960;
  int height = 720;
};

// Needs the open window, since it asks for the monitor the window is on. The final size is written
// back to the plan, from which openWindow then works out windowAspect.
void fitWindowToMonitor(WindowPlan& plan) {
  if (GetMonitorCount() < 1) return;
  const int monitor = GetCurrentMonitor();
  const Vector2 position = GetMonitorPosition(monitor);
  const ScreenRect area{static_cast<int>(position.x), static_cast<int>(position.y), GetMonitorWidth(monitor),
                        GetMonitorHeight(monitor)};
  if (area.width <= 0 || area.height <= 0) return;
  const ScreenRect placed = placeWindowOnMonitor(plan.width, plan.height, area);
  if (placed.width != plan.width || placed.height != plan.height) SetWindowSize(placed.width, placed.height);
  plan.width = placed.width;
  plan.height = placed.height;
  SetWindowPosition(placed.x, placed.y);
}

}  // namespace

// Linux timers already wake within microseconds and nothing throttles a
// foreground process, so there is nothing to change here.
void configureHostTiming() {}

// Shrinks the window to the monitor if needed and centres it, but keeps its top at least 28 pixels
// below the monitor's. On a 1920x1080 monitor at 0,0, a 960x720 window lands at 480,180, while a
// 1920x1080 one gets y = 28 rather than 0.
ScreenRect placeWindowOnMonitor(int width, int height, const ScreenRect& monitor) {
  ScreenRect placed;
  placed.width = std::min(width, monitor.width);
  placed.height = std::min(height, monitor.height);
  placed.x = monitor.x + std::max((monitor.width - placed.width) / 2, 0);
  placed.y = monitor.y + std::max((monitor.height - placed.height) / 2, 28);
  return placed;
}

void PS2Runtime::setDeadzone(float deadzone) {
  setStickDeadzone(deadzone);
  // Reads back the corrected value, so 0.9 is stored as 0.5 here too. The :: is needed because the
  // member of the same name hides the function.
  stickDeadzone = ::stickDeadzone();
}

bool PS2Runtime::initialize(const char* title, const RuntimeSettings& settings) {
  try {
    configureHostTiming();
    windowTitle = title != nullptr && title[0] != '\0' ? title : "Halvorsund";
    aspectMode = settings.aspectMode;
    applyVulkanAspectRatio(*this);
    hudAspect4x3 = settings.hudAspect4x3 ? 1 : 0;
    setDeadzone(settings.stickDeadzone);
    setMipmapsEnabled(settings.mipmaps);
    // Must be set before syncCoreSubsystems, which decides from it whether to start Vulkan.
    gsBackend = settings.gsBackend;
    applyInputSettings(settings);
    applyMainTableHooks();
    if (!memory.initialize(kMainRamBytes)) {
      std::fprintf(stderr, "Failed to initialize PS2 memory\n");
      return false;
    }
    if (!syncCoreSubsystems()) {
      std::fprintf(stderr, "Failed to bind runtime core subsystems\n");
      return false;
    }
    if (!isDiagnosticOutputOn()) SetTraceLogLevel(LOG_ERROR);
    // The GS and its renderer are already bound by now, so a headless run still draws with the
    // chosen backend.
    if (isHeadless()) {
      if (isDiagnosticOutputOn()) std::fprintf(stderr, "[runtime] Running in headless mode (VORLANE_HEADLESS=1)\n");
      hostAudio.setAudioDeviceReady(false);
      return true;
    }
    openWindow(settings);
    return true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Failed to initialize PS2 runtime: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "Failed to initialize PS2 runtime: unknown exception\n");
  }
  return false;
}

void PS2Runtime::openWindow(const RuntimeSettings& settings) {
  WindowPlan plan{settings.windowWidth, settings.windowHeight};
  if (!hasDisplayMonitor()) {
    if (isDiagnosticOutputOn()) std::fprintf(stderr, "[runtime] No display monitor detected; falling back to headless mode.\n");
    hostAudio.setAudioDeviceReady(false);
    return;
  }
  // raylib reads these flags when it creates the window, so they must be set before InitWindow.
  SetConfigFlags(settings.vsync ? FLAG_WINDOW_RESIZABLE | FLAG_VSYNC_HINT : FLAG_WINDOW_RESIZABLE);
  InitWindow(plan.width, plan.height, windowTitle.c_str());
  if (!IsWindowReady()) return;
  // raylib closes the window on Escape by default; key 0 turns that off and leaves the key to the
  // game.
  SetExitKey(0);
  if (settings.fullscreen) {
    ToggleBorderlessWindowed();
  } else {
    fitWindowToMonitor(plan);
  }
  // The check keeps a zero height out of the division. The ratio is held between 4:3 and 32:9: an
  // 800x800 window gives 1.0, which is raised to 1.3333334.
  if (plan.height > 0) {
    windowAspect = std::clamp(static_cast<float>(plan.width) / static_cast<float>(plan.height), 1.3333334f,
                              3.5555556f);
  }
  InitAudioDevice();
  hostAudio.setAudioDeviceReady(IsAudioDeviceReady());
  // The volume is a percentage: 75 becomes 0.75.
  if (IsAudioDeviceReady()) SetMasterVolume(settings.muted ? 0.0f : static_cast<float>(settings.volume) * 0.01f);
  if (debugInit != nullptr) {
    debugInit(this, debugUserData);
    // Tells teardown and setDebugOverlay that the overlay was started and needs its shutdown
    // callback.
    debugActive = 1;
  }
}

// False only when Vulkan was asked for by name and cannot start; otherwise
// the GS keeps its CPU renderer when no device is ready. The automatic choice
// refuses a software device: it draws far slower than the CPU renderer.
bool PS2Runtime::startVulkanRenderer() {
  const VulkanDeviceTypes accepted =
      gsBackend == kGsBackendAuto ? VulkanDeviceTypes::hardwareOnly : VulkanDeviceTypes::any;
  auto vulkan = std::make_unique<GSVulkanBackend>(0, 0, accepted);
  if (!vulkan->isVulkanReady()) {
    if (gsBackend == kGsBackendVulkan) {
      std::fprintf(stderr, "[gs] Vulkan backend requested (--gs vulkan), but Vulkan initialization failed.\n");
      return false;
    }
    if (const std::string software = vulkan->refusedSoftwareDevice(); !software.empty()) {
      std::fprintf(stderr,
                   "[gs] Only a software Vulkan device is present (%s); drawing with the CPU renderer, which is "
                   "faster here (--gs vulkan draws through the device anyway)\n",
                   software.c_str());
    } else if (isDiagnosticOutputOn()) {
      std::fprintf(stderr, "[gs] Vulkan unavailable; falling back to CPU GS rasterizer\n");
    }
    return true;
  }
  vulkan->setAspectRatio(displayAspectRatio());
  vulkan->setMipmapsEnabled(mipmapsEnabled != 0);
  if (isDiagnosticOutputOn()) {
    std::string extras;
    if (const uint64_t images = vulkan->texturePackImageCount(); images != 0) {
      extras += ", HD Pack " + std::to_string(images) + " pngs";
    }
    if (const std::string dumps = vulkan->textureDumpDirectory(); !dumps.empty()) extras += ", Dump->" + dumps;
    std::fprintf(stderr, "[gs] Vulkan backend enabled: %s (%ux%u, MSAA %ux, AF %ux%s)\n", vulkan->deviceName().c_str(),
                 vulkan->scaleX(), vulkan->scaleY(), vulkan->msaaSamples(), vulkan->anisotropy(), extras.c_str());
  }
  // The raw pointer is taken before the move empties vulkan. The GS owns the backend and the
  // registration only points to it, so teardown withdraws the registration while the GS still
  // exists.
  GSVulkanBackend* installed = vulkan.get();
  std::unique_ptr<GSRasterBackend> owned = std::move(vulkan);
  gs.setBackend(owned);
  registerActiveVulkanBackend(this, installed);
  return true;
}

// Binding the same two buffers again returns early, which spares the IOP and both vector units
// another reset. Missing memory or a refused renderer gives false.
bool PS2Runtime::syncCoreSubsystems() {
  uint8_t* rdram = memory.rdram();
  uint8_t* gsMemory = memory.gsLocalMemory();
  if (rdram == nullptr || gsMemory == nullptr) return false;
  if (rdram == boundRdram && gsMemory == boundGsMemory) return true;
  // Comes before startVulkanRenderer, which installs its backend in this GS.
  gs.initialize(gsMemory, kGsLocalMemoryBytes, &memory.gsPrivileged);
  if (gsBackend != kGsBackendCpu && !startVulkanRenderer()) return false;
  // GIF packets sent straight from DMA and those passed on by the arbiter end in the same GS call.
  // The lambda keeps this, which stays valid because the runtime cannot be copied or moved.
  auto toGs = [this](const uint8_t* data, uint32_t sizeBytes) { gs.processGifPacket(data, sizeBytes); };
  memory.dma.gifPacketSink = toGs;
  gifArbiter.sink = toGs;
  memory.dma.gifArbiter = &gifArbiter;
  installVuCallbacks();
  resetIop();
  vu0.reset();
  vu1.reset();
  // Recorded last, so that a call which failed earlier is not mistaken for a finished binding and
  // the next one runs all the steps.
  boundRdram = rdram;
  boundGsMemory = gsMemory;
  return true;
}
