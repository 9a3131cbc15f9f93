#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "input/input_settings.h"

// The shape the guest picture is shown in; automatic follows the window.
enum AspectMode : int32_t { kAspect4x3 = 0, kAspect16x10 = 1, kAspect16x9 = 2, kAspect21x9 = 3, kAspectAuto = 4 };

// Which GS renderer the runtime starts; automatic falls back to the CPU one.
enum GsBackendChoice : int32_t { kGsBackendAuto = 0, kGsBackendVulkan = 1, kGsBackendCpu = 2 };

// The user's settings that initialisation applies. The host reads them from
// the environment and "settings.ini"; the defaults are those of an empty
// environment.
struct RuntimeSettings {
  int32_t aspectMode = 0;
  bool hudAspect4x3 = true;
  float stickDeadzone = 0.12f;
  bool mipmaps = true;
  bool rumble = true;
  bool mouseCamera = false;
  float mouseSensitivity = 1.0f;
  bool mouseInvertY = false;
  ControlPreset controlPreset = kControlPresetClassic;
  // Replace the current key bindings unless empty.
  std::map<std::string, std::string> controlBindings;
  GsBackendChoice gsBackend = kGsBackendAuto;
  int windowWidth = 960;
  int windowHeight = 720;
  bool vsync = true;
  bool fullscreen = false;
  bool muted = false;
  int volume = 100;
};

// Prepares the process's timers once; later calls do nothing.
void configureHostTiming();

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The window shrunk to fit the monitor and centred on it, kept 28 pixels
// below its top edge so the title bar stays reachable.
ScreenRect placeWindowOnMonitor(int width, int height, const ScreenRect& monitor);
