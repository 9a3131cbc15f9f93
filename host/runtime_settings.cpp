/*
 * Gathers the settings from environment variables, adds the key bindings of the settings file, and
 * starts the runtime with the result. Pacing and title are applied after initialisation, because
 * they need the window and the runtime's scheduler.
 */
#include "host/runtime_settings.h"

#include <cstdlib>

#include "common/env_flags.h"
#include "host/display_switches.h"
#include "host/env_readers.h"
#include "host/frame_pacing.h"
#include "host/setting_values.h"
#include "host/settings_file.h"
#include "kernel/ee_scheduler.h"
#include "rl/raylib.h"
#include "runtime/ps2_runtime.h"

namespace {

// Turns an unset variable into empty text, because the parsers take a string_view, which must not
// be built from a null pointer.
const char* environmentText(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? text : "";
}

void readInputSettings(RuntimeSettings& settings) {
  settings.stickDeadzone = stickDeadzoneFromEnv();
  settings.rumble = parseBoolSetting(environmentText("VORLANE_RUMBLE"), true);
  // Writes the field when the text parses; otherwise the default of RuntimeSettings stays. A value
  // outside 0.1 to 5.0 is clamped, so "9" gives 5.0.
  parseFloatSetting(environmentText("VORLANE_MOUSE_SENSITIVITY"), 0.1f, 5.0f, settings.mouseSensitivity);
  settings.mouseCamera = parseBoolSetting(environmentText("VORLANE_MOUSE_CAMERA"), false);
  settings.mouseInvertY = parseBoolSetting(environmentText("VORLANE_MOUSE_INVERT_Y"), false);
  settings.controlPreset = kbmControlPresetFromEnv() ? kControlPresetKbm : kControlPresetClassic;
}

// Test runs must not pick up the user's own key bindings.
void readControlBindings(RuntimeSettings& settings) {
  if (!shouldReadSettingsFile()) return;
  PersistentSettings file;
  if (readSettingsFile(settingsFilePath(), file)) settings.controlBindings = file.controls;
}

void readWindowSettings(RuntimeSettings& settings) {
  settings.vsync = vsyncFromEnv();
  settings.fullscreen = envFlag("VORLANE_FULLSCREEN");
  // Takes the aspect mode as input, so runtimeSettingsFromEnvironment sets that field before it
  // calls this function.
  windowSizeFromEnv(settings.aspectMode, settings.windowWidth, settings.windowHeight);
  settings.muted = mutedFromEnv();
  settings.volume = volumeFromEnv();
}

RuntimeSettings runtimeSettingsFromEnvironment() {
  RuntimeSettings settings;
  settings.aspectMode = aspectModeFromEnv();
  settings.hudAspect4x3 = hudAspect4x3FromEnv();
  settings.mipmaps = mipmapsFromEnv();
  readInputSettings(settings);
  readControlBindings(settings);
  settings.gsBackend = gsBackendFromEnv();
  readWindowSettings(settings);
  return settings;
}

}  // namespace

bool initializeRuntime(PS2Runtime& runtime, const char* title) {
  const RuntimeSettings settings = runtimeSettingsFromEnvironment();
  if (!runtime.initialize(title, settings)) return false;
  // A run without a window counts as success; pacing and title have nothing to act on.
  if (!IsWindowReady()) return true;
  const int32_t fpsCap = maxFpsFromEnv();
  // Without a scheduler the pacing assumes 60 vsyncs a second.
  const uint64_t guestVsyncHz = runtime.scheduler() != nullptr ? runtime.scheduler()->vsyncRateHz() : 60;
  applyVsyncAndFpsCap(fpsCap, guestVsyncHz, settings.vsync);
  updateWindowTitle(WindowTitleInputs{runtime.windowTitle, fpsCap, displayFilterFromEnv(), false, settings.vsync,
                                      runtime.aspectMode});
  return true;
}
