#pragma once

#include <map>
#include <optional>
#include <string>

#include "host/setting_values.h"

// The live values that "settings.ini" is rebuilt from when the user changes a
// setting in the window. The host loop fills it from its own state, the
// runtime, the active Vulkan renderer and the input module.

struct VulkanLiveSettings {
  int scale = 2;
  int msaaSamples = 4;
  int anisotropy = 16;
  std::string texturePackDirectory;
};

struct WindowClientSize {
  int width = 0;
  int height = 0;
};

struct LiveSettings {
  bool headless = false;  // the host loop's own headless flag

  // Runtime.
  AspectMode aspect = kAspect4x3;
  bool hudAspect4x3 = true;
  GsBackendChoice gsBackend = kGsBackendAuto;  // as asked for, not what started
  bool mipmaps = true;
  float deadzone = 0.12f;
  // Present only while this runtime owns the registered Vulkan renderer.
  std::optional<VulkanLiveSettings> vulkan;

  // Host loop.
  HostDisplayFilterMode filter = kFilterSharp;
  FrameInterpMode frameInterp = kFrameInterpOff;
  int sharpness = 28;
  bool dither = true;
  float gamma = 1.0f;
  PostFxMode postFx = kPostFxOff;
  bool pauseUnfocused = false;
  int fastForwardSpeed = 2;
  int maxFps = 60;
  bool vsync = true;
  int vsyncHz = 60;
  bool fullscreen = false;
  std::string windowSize;  // updated by persistLiveSettings from the window
  // Present only once the window is ready.
  std::optional<WindowClientSize> windowClient;
  int volume = 100;
  bool muted = false;
  bool muteUnfocused = false;

  // Input module.
  int controlPreset = 0;  // 1 is the keyboard-and-mouse preset
  bool rumble = true;
  bool mouseCamera = false;
  float mouseSensitivity = 1.0f;
  bool mouseInvertY = false;
  std::map<std::string, std::string> changedBindings;
};

// Rewrites the settings file from the live values unless saving is off or a
// file is there that cannot be read. Returns true when the file was written.
bool persistLiveSettings(LiveSettings& live);
