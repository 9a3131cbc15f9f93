/*
 * Turns the live settings into the text and number values of the settings file and writes them
 * out. persistLiveSettings first reads the existing file, because some renderer values may have to
 * be carried over from it, then builds a complete new set and saves that. Values are brought into
 * range on the way, and the live window size is refreshed as a side effect, which is why the live
 * settings are passed by mutable reference.
 */
#include "host/persist_settings.h"

#include <cmath>

#include "host/env_readers.h"
#include "host/settings_file.h"

namespace {

// In this and the three functions below, the default branch also catches values outside the enum,
// so a valid word is always written.
const char* aspectText(AspectMode mode) {
  switch (mode) {
    case kAspect16x10: return "16:10";
    case kAspect16x9: return "16:9";
    case kAspect21x9: return "21:9";
    case kAspectAuto: return "auto";
    default: return "4:3";
  }
}

const char* gsBackendText(GsBackendChoice choice) {
  switch (choice) {
    case kGsBackendVulkan: return "vulkan";
    case kGsBackendCpu: return "cpu";
    default: return "auto";
  }
}

const char* filterText(HostDisplayFilterMode mode) {
  switch (mode) {
    case kFilterBilinear: return "bilinear";
    case kFilterNearest: return "nearest";
    default: return "sharp";
  }
}

const char* postFxText(PostFxMode mode) {
  switch (mode) {
    case kPostFxCrt: return "crt";
    case kPostFxVibrant: return "vibrant";
    default: return "off";
  }
}

float clampedGamma(float gamma) {
  // NaN fails both comparisons below and would pass through unclamped, so it is caught first.
  // Otherwise 2.0 becomes 1.3 and 0.5 becomes 0.8.
  if (std::isnan(gamma)) return 0.8f;
  return gamma > 1.3f ? 1.3f : (gamma < 0.8f ? 0.8f : gamma);
}

// Without an active renderer the file's own values are carried over.
void fillRenderer(const LiveSettings& live, const PersistentSettings& previous, PersistentSettings& out) {
  if (!live.vulkan) {
    out.gs_scale = previous.gs_scale;
    out.msaa = previous.msaa;
    out.aniso = previous.aniso;
    out.texture_pack = previous.texture_pack;
    return;
  }
  out.gs_scale = live.vulkan->scale;
  out.msaa = live.vulkan->msaaSamples;
  out.aniso = live.vulkan->anisotropy;
  // An empty live directory does not erase the path in the file; the earlier one is kept.
  out.texture_pack = live.vulkan->texturePackDirectory.empty() ? previous.texture_pack : live.vulkan->texturePackDirectory;
}

// A window in a size the command line would accept is remembered as that size.
void updateWindowSize(LiveSettings& live) {
  // A fullscreen client size is not the user's window size, so the remembered one stays as it is.
  if (live.fullscreen || !live.windowClient) return;
  int width = 0;
  int height = 0;
  const std::string size = formatWindowSize(live.windowClient->width, live.windowClient->height);
  // The parser serves only as a validity test here; width and height are thrown away. If it
  // refuses the size, live.windowSize keeps its earlier value.
  if (parseWindowSize(size, width, height)) live.windowSize = size;
}

PersistentSettings settingsFromLive(LiveSettings& live, const PersistentSettings& previous) {
  PersistentSettings out;
  out.aspect = aspectText(live.aspect);
  out.hud_aspect = live.hudAspect4x3 ? "4:3" : "stretch";
  out.gs_backend = gsBackendText(live.gsBackend);
  fillRenderer(live, previous, out);
  out.mipmaps = live.mipmaps;
  out.filter = filterText(live.filter);
  out.frame_interp = frameInterpModeSettingValue(live.frameInterp);
  // Held to 0 to 100, so 140 is written as 100.
  out.sharpness = live.sharpness < 0 ? 0 : (live.sharpness > 100 ? 100 : live.sharpness);
  out.dither = live.dither;
  out.gamma = clampedGamma(live.gamma);
  out.post_fx = postFxText(live.postFx);
  out.pause_unfocused = live.pauseUnfocused;
  // Only 2 and 3 are ever written; any other live speed becomes 2.
  out.fast_forward_speed = live.fastForwardSpeed == 3 ? 3 : 2;
  out.fps = live.maxFps;
  out.vsync = live.vsync;
  out.vsync_hz = live.vsyncHz;
  out.fullscreen = live.fullscreen;
  // Must come before the next line, which copies the windowSize this call may have just changed.
  updateWindowSize(live);
  out.window_size = live.windowSize;
  out.volume = live.volume;
  out.muted = live.muted;
  out.mute_unfocused = live.muteUnfocused;
  out.control_preset = live.controlPreset == 1 ? "kbm" : "classic";
  out.rumble = live.rumble;
  out.mouse_camera = live.mouseCamera;
  out.mouse_sensitivity = live.mouseSensitivity;
  out.mouse_invert_y = live.mouseInvertY;
  out.deadzone = live.deadzone;
  out.controls = live.changedBindings;
  return out;
}

}  // namespace

bool persistLiveSettings(LiveSettings& live) {
  // Returns before the path is looked up, so a headless run neither reads nor writes the file.
  if (live.headless || isSettingsSaveDisabled()) return false;
  const std::filesystem::path path = settingsFilePath();
  // If the file is missing this keeps its defaults, and those are what fillRenderer carries over
  // when no renderer is active.
  PersistentSettings previous;
  platform::FileOpenFailure failure;
  // What cannot be read now is still the user's file: it is not written over.
  if (!readSettingsFile(path, previous, nullptr, &failure) && !failure.missing) return false;
  // Passes a full set rather than a change list, so a setting left out of settingsFromLive would
  // be saved with its default.
  return savePersistentSettings(path, settingsFromLive(live, previous));
}
