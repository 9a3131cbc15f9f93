/*
 * Gives each row of the quick settings menu its text and carries out its changes. describeMenuItem
 * joins a fixed label to the current value from valueText, and applyMenuItemChange routes an item
 * number to its change function. Most of these store the new value, apply it to the part that uses
 * it, and show a message ending in the text persistSettings returns, so the value must be stored
 * before that call. Values owned by the Vulkan backend are copied out through
 * withOwnedVulkanBackend, and their items do nothing or read as unavailable without one. The
 * window size functions at the end supply the list and the neighbour that changeResolution picks
 * from.
 */
#include "host/quick_settings_items.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "gs/vulkan/gs_vulkan_backend.h"
#include "host/display_switches.h"
#include "host/frame_interpolator.h"
#include "host/frame_pacing.h"
#include "host/frame_presenter.h"
#include "host/gl_interop.h"
#include "host/host_controls.h"
#include "host/host_volume.h"
#include "host/persist_settings.h"
#include "input/input_bindings.h"
#include "input/input_settings.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_runtime.h"

namespace {

// These two bound the window aspect in auto mode and also serve resolutionLabel as the centres of
// its 4:3 and 32:9 ranges.
constexpr float kRatio4x3 = 1.3333334f;
constexpr float kWidestAutoRatio = 3.5555556f;

struct ItemRow {
  const char* label;
  // True for rows that start something, such as a save, a load or the controls screen, instead of
  // stepping through values.
  bool action;
};

// Indexed by item number, so the rows must stand in the order of the kItem constants. A missing
// row would leave a null label at the end of the array.
constexpr std::array<ItemRow, kQuickSettingsItemCount> kItemRows{{
    {"Aspect Ratio [F7]", false},
    {"2D HUD Aspect", false},
    {"Resolution", false},
    {"Display Mode [F11]", false},
    {"Internal Scale [F8]", false},
    {"Hardware MSAA [F6]", false},
    {"3D Mipmaps", false},
    {"Anisotropic Filter", false},
    {"Display Filter [F10]", false},
    {"Frame Interp [Ctrl+F4]", false},
    {"VSync", false},
    {"Host FPS Cap [F9]", false},
    {"Master Volume [F3]", false},
    {"Mute When Unfocused", false},
    {"Pause When Unfocused", false},
    {"Fast-Forward Speed [F4]", false},
    {"CAS Sharpness", false},
    {"Deband Dither", false},
    {"Display Gamma", false},
    {"Post-FX", false},
    {"Save State Slot", false},
    {"Quick Save State [F1]", true},
    {"Quick Load State [Shift+F1]", true},
    {"Control Preset", false},
    {"Customize Controls...", true},
    {"Gamepad Rumble", false},
    {"Analog Deadzone", false},
    {"Mouse Camera [F5]", false},
    {"Mouse Sensitivity", false},
    {"Mouse Invert Y", false},
}};

// The tabs hold item numbers, not labels. Together the 12, 11 and 7 entries name each of the 30
// items once; an item left out of all three would be listed in no tab.
constexpr std::array<int32_t, 12> kDisplayItems{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::array<int32_t, 11> kAudioFxItems{12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22};
constexpr std::array<int32_t, 7> kControlsItems{23, 24, 25, 26, 27, 28, 29};

// 0 stands for no cap, so stepping forward from 144 uncaps and the next step returns to 60.
constexpr std::array<int32_t, 5> kFpsCaps{60, 90, 120, 144, 0};

// The order here does not matter, as selectableWindowSizes sorts what it keeps and marks the
// native size on its own copies.
constexpr std::array<WindowSizeChoice, 17> kPresetSizes{{
    {800, 600},   {1024, 768},  {1280, 720},  {1280, 800},  {1280, 960},  {1440, 1080},
    {1600, 900},  {1680, 1050}, {1720, 720},  {1920, 1080}, {1920, 1200}, {1920, 1440},
    {2560, 1080}, {2560, 1440}, {2560, 1600}, {3440, 1440}, {3840, 2160},
}};

// Reduces any direction to one step; 0 counts as forward.
int step(int direction) { return direction < 0 ? -1 : 1; }

// The index one step on from index, wrapping; an index outside 0..count-1 counts as 0.
int cycle(int index, int count, int direction) {
  // An out-of-range index is replaced before the step, so the result for one is a neighbour of the
  // first entry and not the first entry itself.
  const int from = index >= 0 && index < count ? index : 0;
  // Adding count first keeps the left side from going negative: from 0 backwards among 4 gives (0
  // + 4 - 1) % 4 = 3. The count must be above 0.
  return (from + count + step(direction)) % count;
}

// The choice one step on from current, counting from the first when current is none of them.
template <typename Choices>
typename Choices::value_type cycledChoice(const Choices& choices, typename Choices::value_type current,
                                          int direction) {
  // A value that is not found gives an index equal to the size, which cycle treats as 0. A frame
  // cap of 30 therefore steps forward to 90, as if it had been 60.
  const int index = static_cast<int>(std::find(choices.begin(), choices.end(), current) - choices.begin());
  return choices[static_cast<size_t>(cycle(index, static_cast<int>(choices.size()), direction))];
}

std::string onOff(bool on) { return on ? "On" : "Off"; }

std::string formatted(const char* format, double value) {
  // Enough for the short numbers shown here; snprintf cuts anything longer instead of overrunning.
  char text[32];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// Rounds instead of truncating, since a stored fraction may lie a hair below its percentage and
// would then read one lower.
int roundedPercent(float value) { return static_cast<int>(std::lround(value * 100.0f)); }

// A copy of the backend's values, so that callers can compute and build text without holding on to
// the backend.
struct VulkanValues {
  uint32_t scaleY = 1;
  uint32_t scaleX = 1;
  uint32_t msaaSamples = 1;
  uint32_t msaaSampleMask = 1;  // bits 1, 2 and 4
  uint32_t anisotropy = 1;
  uint32_t maxAnisotropy = 1;
};

// Stays empty when the callback is not run, which callers take as there being no Vulkan backend to
// change.
std::optional<VulkanValues> ownedVulkanValues(const PS2Runtime& runtime) {
  std::optional<VulkanValues> values;
  withOwnedVulkanBackend(runtime, [&values](ActiveVulkanBackend& registration) {
    const GSVulkanBackend& backend = *registration.backend;
    values = VulkanValues{backend.scaleY(),     backend.scaleX(),     backend.msaaSamples(),
                          backend.supportedMsaaSampleMask(), backend.anisotropy(), backend.maxAnisotropy()};
  });
  return values;
}

// Scales of 2 down and 4 across read "2x (2048x1024)", each step being worth 512 pixels. A
// horizontal scale of 0 counts as 1.
std::string scaleText(uint32_t scaleY, uint32_t scaleX) {
  return std::to_string(scaleY) + "x (" + std::to_string(std::max<uint32_t>(scaleX, 1) * 512) + "x" +
         std::to_string(scaleY * 512) + ")";
}

std::string anisotropyText(uint32_t level) { return level < 2 ? "Off (1x)" : std::to_string(level) + "x"; }

std::string fpsCapText(int32_t cap) { return cap > 0 ? std::to_string(cap) + " FPS" : "Uncapped"; }

// Size and position of the window's monitor. A zero size means it could not be determined, so
// known() must be checked before comparing against it.
struct MonitorArea {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool known() const { return width > 0 && height > 0; }
};

MonitorArea currentMonitorArea() {
  // The monitor is only asked about once a window exists and at least one monitor is reported.
  if (!IsWindowReady() || GetMonitorCount() < 1) return {};
  const int monitor = GetCurrentMonitor();
  const Vector2 position = GetMonitorPosition(monitor);
  return {GetMonitorWidth(monitor), GetMonitorHeight(monitor), static_cast<int>(position.x),
          static_cast<int>(position.y)};
}

// Centres within the monitor, then adds the monitor's own position so the window stays on that
// screen. The top never goes higher than 28 pixels below the monitor's edge: a 1440x1080 window on
// a 1920x1080 monitor lands at 240, 28 relative to it.
void centreWindow(int width, int height, const MonitorArea& monitor) {
  SetWindowPosition(std::max(0, (monitor.width - width) / 2) + monitor.x,
                    std::max(28, (monitor.height - height) / 2) + monitor.y);
}

// The one place here that flips the fullscreen setting, so that it stays in step with the window.
// The swap interval is set again from the VSync setting after the switch.
void toggleFullscreen(HostControls& controls) {
  ToggleBorderlessWindowed();
  setSwapInterval(controls.settings.vsync ? 1 : 0);
  controls.settings.fullscreen = !controls.settings.fullscreen;
}

// Reads the current state on each call and keeps no copy, so a change made elsewhere, for example
// by a hotkey, shows the next time the row is described.
std::string valueText(const HostControls& controls, int32_t item) {
  const PS2Runtime& runtime = controls.runtime;
  const LoopSettings& settings = controls.settings;
  switch (item) {
    case kItemAspect: return aspectModeName(runtime.aspectMode);
    case kItemHudAspect: return runtime.hudAspect4x3 != 0 ? "4:3 (Aspect-Correct)" : "Stretch";
    case kItemResolution: {
      const MonitorArea monitor = currentMonitorArea();
      const int width = GetScreenWidth();
      const int height = GetScreenHeight();
      // Marked native only when the window matches the monitor in both directions.
      return resolutionLabel(width, height, monitor.known() && width == monitor.width && height == monitor.height);
    }
    case kItemDisplayMode: return settings.fullscreen ? "Borderless Fullscreen" : "Windowed";
    case kItemInternalScale:
    case kItemMsaa:
    case kItemMipmaps:
    case kItemAnisotropy: {
      // One snapshot serves all four items. Mipmaps are a runtime setting, yet they too read as
      // unavailable without the Vulkan backend.
      const std::optional<VulkanValues> vulkan = ownedVulkanValues(runtime);
      if (!vulkan) return "CPU (N/A)";
      if (item == kItemInternalScale) return scaleText(vulkan->scaleY, vulkan->scaleX);
      if (item == kItemMsaa) return vulkan->msaaSamples < 2 ? "Off (1x)" : std::to_string(vulkan->msaaSamples) + "x";
      if (item == kItemMipmaps) return runtime.mipmapsEnabled != 0 ? "On (Trilinear)" : "Off";
      return anisotropyText(vulkan->anisotropy);
    }
    case kItemDisplayFilter: return displayFilterName(settings.filter, controls.presenterReady);
    case kItemFrameInterp: return frameInterpModeName(settings.frameInterp);
    case kItemVsync: return settings.vsync ? "On" : "Off (VRR / FreeSync)";
    case kItemFpsCap: return fpsCapText(settings.fpsCap);
    case kItemVolume:
      // The volume is still shown while muted, because muting leaves the number alone.
      return settings.muted ? "Muted (" + std::to_string(settings.volume) + "%)" : std::to_string(settings.volume) + "%";
    case kItemMuteUnfocused: return onOff(settings.muteUnfocused);
    case kItemPauseUnfocused: return onOff(settings.pauseUnfocused);
    case kItemFastForwardSpeed: return std::to_string(settings.fastForwardSpeed) + "x";
    case kItemSharpness: return std::to_string(settings.sharpness) + "%";
    case kItemDither: return settings.dither ? "On (IGN)" : "Off";
    case kItemGamma: return formatted("%.2f", settings.gamma);
    case kItemPostFx: return postFxName(settings.postFx);
    case kItemSaveSlot: return "Slot " + std::to_string(controls.slots.current);
    case kItemQuickSave: return "Save Slot " + std::to_string(controls.slots.current) + " >";
    case kItemQuickLoad: return "Load Slot " + std::to_string(controls.slots.current) + " >";
    case kItemControlPreset: return getControlPreset() == kControlPresetKbm ? "Modern KB+M" : "Classic KB";
    case kItemCustomizeControls: {
      const size_t custom = serializeControlBindings().size();
      return custom > 0 ? std::to_string(custom) + " Custom >" : "Open Remapper >";
    }
    case kItemRumble: return onOff(isRumbleEnabled());
    case kItemDeadzone: return std::to_string(roundedPercent(runtime.stickDeadzone)) + "%";
    case kItemMouseCamera: return isMouseCameraEnabled() ? "Captured" : "Off (RMB Hold)";
    case kItemMouseSensitivity: return formatted("%.1fx", getMouseSensitivity());
    case kItemMouseInvertY: return onOff(isMouseInvertY());
    default: return "";
  }
}

// Display items.

void changeAspect(HostControls& controls, int direction) {
  // The mode is stored first because applyVulkanAspectRatio and resetDisplay are handed only the
  // objects that hold it. Stepping past kAspectAuto wraps to mode 0.
  PS2Runtime& runtime = controls.runtime;
  runtime.aspectMode = cycle(runtime.aspectMode, kAspectAuto + 1, direction);
  applyVulkanAspectRatio(runtime);
  resetDisplay(controls);
  refreshWindowTitle(controls);
  showMessage(controls, std::string("Aspect: ") + aspectModeName(runtime.aspectMode) + persistSettings(controls));
}

void changeHudAspect(HostControls& controls) {
  PS2Runtime& runtime = controls.runtime;
  runtime.hudAspect4x3 = runtime.hudAspect4x3 != 0 ? 0 : 1;
  resetDisplay(controls);
  const std::string state = runtime.hudAspect4x3 != 0 ? "4:3 Aspect-Correct" : "Stretched";
  showMessage(controls, "2D HUD: " + state + persistSettings(controls));
}

// The windowed size to come back to, when the window has one worth keeping:
// smaller than the monitor both ways, or (leaving for fullscreen) either way.
enum class SmallerThanMonitor { bothWays, eitherWay };

// Must run before the window is toggled or resized, as it reads the size the window has now. A
// refused size leaves the stored one untouched.
void rememberWindowSize(HostControls& controls, const MonitorArea& monitor, SmallerThanMonitor rule) {
  const int width = GetScreenWidth();
  const int height = GetScreenHeight();
  // Sizes outside 640x480 to 7680x4320 are not worth restoring and are ignored.
  if (width < 640 || height < 480 || width > 7680 || height > 4320) return;
  if (monitor.known()) {
    const bool narrower = width < monitor.width;
    const bool shorter = height < monitor.height;
    // On a 1920x1080 monitor a 1920x1000 window passes the eitherWay rule but not bothWays. With
    // an unknown monitor neither comparison is made.
    if (rule == SmallerThanMonitor::bothWays ? !(narrower && shorter) : !(narrower || shorter)) return;
  }
  controls.settings.windowSize = formatWindowSize(width, height);
}

// Picks the neighbour of the present window size. A choice that covers the whole monitor becomes
// borderless fullscreen, and any other becomes a centred window of that size.
void changeResolution(HostControls& controls, int direction) {
  if (!IsWindowReady()) return;
  const MonitorArea monitor = currentMonitorArea();
  const std::vector<WindowSizeChoice> choices = selectableWindowSizes(monitor.width, monitor.height);
  // nextWindowSizeIndex needs at least one entry, since it wraps by the number of choices.
  if (choices.empty()) return;
  const WindowSizeChoice entry = choices[nextWindowSizeIndex(choices, GetScreenWidth(), GetScreenHeight(), direction)];
  LoopSettings& settings = controls.settings;
  // An unknown monitor never counts as covered, so its choices all stay windowed.
  const bool fullscreenChoice = monitor.known() && entry.width >= monitor.width && entry.height >= monitor.height;
  std::optional<WindowClientSize> requested;
  if (fullscreenChoice) {
    if (!settings.fullscreen) {
      // Saved before the toggle, while the window still has its windowed size.
      rememberWindowSize(controls, monitor, SmallerThanMonitor::bothWays);
      toggleFullscreen(controls);
    }
    // Gives a later return to windowed mode some size to read when none was kept.
    if (settings.windowSize.empty()) settings.windowSize = formatWindowSize(entry.width, entry.height);
  } else {
    // Fullscreen is left first, so that the new size and position apply to an ordinary window.
    if (settings.fullscreen) toggleFullscreen(controls);
    SetWindowSize(entry.width, entry.height);
    if (monitor.known()) centreWindow(entry.width, entry.height, monitor);
    settings.windowSize = formatWindowSize(entry.width, entry.height);
    requested = WindowClientSize{entry.width, entry.height};
  }
  PS2Runtime& runtime = controls.runtime;
  // Only auto mode follows the window's shape. A portrait choice such as 1080x1920 gives 0.5625
  // and is raised to 4:3, and anything wider than 32:9 is lowered to that.
  if (runtime.aspectMode == kAspectAuto && entry.height > 0) {
    runtime.windowAspect =
        std::clamp(static_cast<float>(entry.width) / static_cast<float>(entry.height), kRatio4x3, kWidestAutoRatio);
    applyVulkanAspectRatio(runtime);
  }
  resetDisplay(controls);
  // The requested size is passed only for a windowed choice; for fullscreen it stays empty.
  const std::string saved = persistSettingsAfterResize(controls, requested);
  showMessage(controls, "Resolution: " + resolutionLabel(entry.width, entry.height, entry.native) +
                            (fullscreenChoice ? " [Fullscreen]" : "") + saved);
}

// Switches between fullscreen and windowed, and on the way back restores the size remembered in
// windowSize.
void changeDisplayMode(HostControls& controls) {
  const bool ready = IsWindowReady();
  const MonitorArea monitor = ready ? currentMonitorArea() : MonitorArea{};
  LoopSettings& settings = controls.settings;
  // Measured before the toggle. The looser rule also keeps a window that fills the monitor in one
  // direction only.
  if (!settings.fullscreen && ready) rememberWindowSize(controls, monitor, SmallerThanMonitor::eitherWay);
  toggleFullscreen(controls);
  std::optional<WindowClientSize> requested;
  int width = 0;
  int height = 0;
  // After the toggle fullscreen holds the new state, so this branch runs on return to windowed
  // mode. A size that does not parse, or that would cover the monitor both ways, is not applied
  // and the window stays as the toggle left it.
  if (!settings.fullscreen && ready && parseWindowSize(settings.windowSize, width, height) &&
      (!monitor.known() || width < monitor.width || height < monitor.height)) {
    SetWindowSize(width, height);
    if (monitor.known()) centreWindow(width, height, monitor);
    requested = WindowClientSize{width, height};
  }
  resetDisplay(controls);
  const std::string mode = settings.fullscreen ? "Borderless Fullscreen" : "Windowed";
  // Only the way back to a window can have resized it by request, so only that path passes a size
  // on.
  const std::string saved = settings.fullscreen ? persistSettings(controls) : persistSettingsAfterResize(controls, requested);
  showMessage(controls, "Display: " + mode + saved);
}

void changeInternalScale(HostControls& controls, int direction) {
  const std::optional<VulkanValues> before = ownedVulkanValues(controls.runtime);
  if (!before) return;
  // Scales run from 1 to 4 and cycle counts from 0, hence the shift down and up again: from 4
  // forwards, 3 wraps to 0 and gives 1.
  const uint32_t scale = static_cast<uint32_t>(cycle(static_cast<int>(before->scaleY) - 1, 4, direction) + 1);
  // The registration holds its own copy of the scale, which has to change together with the
  // backend's.
  withOwnedVulkanBackend(controls.runtime, [scale](ActiveVulkanBackend& registration) {
    registration.backend->setScale(scale);
    registration.scale = static_cast<int32_t>(scale);
  });
  // Read again after the change because the horizontal scale is the backend's to decide and the
  // message shows it.
  const std::optional<VulkanValues> after = ownedVulkanValues(controls.runtime);
  resetDisplay(controls);
  refreshWindowTitle(controls);
  showMessage(controls, "GPU Scale: " + scaleText(scale, after ? after->scaleX : 1) + persistSettings(controls));
}

void changeMsaa(HostControls& controls, int direction) {
  const std::optional<VulkanValues> before = ownedVulkanValues(controls.runtime);
  if (!before) return;
  // Only the counts the device draws with: a device may offer 4 without 2.
  std::vector<uint32_t> choices{1};
  // With a mask of 5 the choices are 1 and 4, so stepping forward from 1 goes straight to 4.
  if ((before->msaaSampleMask & 2) != 0) choices.push_back(2);
  if ((before->msaaSampleMask & 4) != 0) choices.push_back(4);
  const uint32_t requested = cycledChoice(choices, before->msaaSamples, direction);
  withOwnedVulkanBackend(controls.runtime, [requested](ActiveVulkanBackend& registration) {
    registration.backend->setMsaaSamples(requested);
  });
  // The count is read back after the request, so the registration and the message carry what the
  // backend really uses.
  uint32_t samples = requested;
  withOwnedVulkanBackend(controls.runtime, [&samples](ActiveVulkanBackend& registration) {
    samples = registration.backend->msaaSamples();
    registration.msaaSamples = static_cast<int32_t>(samples);
  });
  resetDisplay(controls);
  refreshWindowTitle(controls);
  showMessage(controls, "MSAA: " + std::to_string(samples) + "x" + persistSettings(controls));
}

void changeMipmaps(HostControls& controls) {
  PS2Runtime& runtime = controls.runtime;
  // The flag is a number, so the comparison with 0 yields the opposite state; the message then
  // reads the flag again.
  runtime.setMipmapsEnabled(runtime.mipmapsEnabled == 0);
  resetDisplay(controls);
  showMessage(controls, "3D Mipmaps: " + onOff(runtime.mipmapsEnabled != 0) + persistSettings(controls));
}

void changeAnisotropy(HostControls& controls, int direction) {
  const std::optional<VulkanValues> before = ownedVulkanValues(controls.runtime);
  if (!before) return;
  std::vector<uint32_t> choices{1};
  // A device maximum of 8 offers 1, 2, 4 and 8. With a maximum of 1 the only choice is 1 and the
  // step returns to it.
  for (uint32_t level : {2u, 4u, 8u, 16u}) {
    if (level <= before->maxAnisotropy) choices.push_back(level);
  }
  const uint32_t level = cycledChoice(choices, before->anisotropy, direction);
  withOwnedVulkanBackend(controls.runtime, [level](ActiveVulkanBackend& registration) {
    registration.backend->setAnisotropy(level);
  });
  resetDisplay(controls);
  showMessage(controls, "Anisotropic Filter: " + anisotropyText(level) + persistSettings(controls));
}

void changeDisplayFilter(HostControls& controls, int direction) {
  LoopSettings& settings = controls.settings;
  if (controls.presenterReady) {
    // Relies on kFilterNearest being the last filter, as the wrap goes by its value plus one.
    settings.filter = static_cast<HostDisplayFilterMode>(cycle(settings.filter, kFilterNearest + 1, direction));
  } else {
    // Without the presenter nothing sharpens: only the two plain filters.
    settings.filter = settings.filter == kFilterNearest ? kFilterBilinear : kFilterNearest;
  }
  // The filter is set on the frame texture and, where interop is in use, on its slots as well, so
  // the picture looks the same whichever of them is drawn.
  applyDisplayFilter(controls.frameTexture, settings.filter);
  if (controls.interop != nullptr) filterInteropSlots(*controls.interop, settings.filter);
  refreshWindowTitle(controls);
  showMessage(controls, std::string("Filter: ") + displayFilterName(settings.filter, controls.presenterReady) +
                            persistSettings(controls));
}

void changeFrameInterp(HostControls& controls, int direction) {
  LoopSettings& settings = controls.settings;
  settings.frameInterp = static_cast<FrameInterpMode>(cycle(settings.frameInterp, kFrameInterpAuto + 1, direction));
  // The interpolator keeps a mode of its own, so it is told separately from the stored setting.
  controls.interpolator.setMode(settings.frameInterp);
  const bool interpolating = settings.frameInterp != kFrameInterpOff;
  // The motion estimate reads the renderer's depth guides, drawn only while a window interpolates.
  applyVulkanDepthGuide(controls.runtime, interpolating && !controls.headless);
  resetDisplay(controls);
  if (interpolating) {
    // Drops the motion estimate made before the switch, so that the new mode does not start from
    // it.
    controls.presenter.invalidateFlow();
  } else {
    // Off frees the programs and targets; turning it on builds them again.
    controls.presenter.releaseGpuResources();
  }
  showMessage(controls, std::string("Frame Interp: ") + frameInterpModeName(settings.frameInterp) +
                            persistSettings(controls));
}

void changeVsync(HostControls& controls) {
  LoopSettings& settings = controls.settings;
  settings.vsync = !settings.vsync;
  // Without a window only the setting changes, as there are no window flags to set.
  if (IsWindowReady()) {
    if (settings.vsync) {
      SetWindowState(FLAG_VSYNC_HINT);
    } else {
      ClearWindowState(FLAG_VSYNC_HINT);
    }
  }
  // Runs after the setting has changed, so the frame target is worked out with the new VSync
  // state.
  applyFrameTarget(controls);
  refreshWindowTitle(controls);
  showMessage(controls, std::string("VSync: ") + (settings.vsync ? "On" : "Off (VRR/FreeSync)") +
                            persistSettings(controls));
}

void changeFpsCap(HostControls& controls, int direction) {
  LoopSettings& settings = controls.settings;
  // A cap that is not in the list, for example one from a settings file, is treated as 60 before
  // stepping.
  settings.fpsCap = cycledChoice(kFpsCaps, settings.fpsCap, direction);
  applyFrameTarget(controls);
  refreshWindowTitle(controls);
  showMessage(controls, "FPS Cap: " + (settings.fpsCap > 0 ? std::to_string(settings.fpsCap) : "Uncapped") +
                            persistSettings(controls));
}

// Audio and picture items.

bool windowFocus() { return !IsWindowReady() || IsWindowFocused(); }

void changeVolume(HostControls& controls, int direction) {
  LoopSettings& settings = controls.settings;
  // Any volume change also unmutes, even a step down: muted at 50, one step back gives 45 and is
  // audible.
  settings.muted = false;
  // The value stops at the ends and does not wrap, so 98 goes up to 100 and from there down to 95.
  settings.volume = std::clamp(settings.volume + 5 * step(direction), 0, 100);
  applyHostVolume(controls, windowFocus());
  showMessage(controls, "Volume: " + std::to_string(settings.volume) + "%" + persistSettings(controls));
}

void changeMuteUnfocused(HostControls& controls) {
  LoopSettings& settings = controls.settings;
  settings.muteUnfocused = !settings.muteUnfocused;
  // Applied at once with the present focus, so the change is heard without waiting for the next
  // focus event.
  applyHostVolume(controls, windowFocus());
  showMessage(controls, "Mute Unfocused: " + onOff(settings.muteUnfocused) + persistSettings(controls));
}

void changePauseUnfocused(HostControls& controls) {
  LoopSettings& settings = controls.settings;
  settings.pauseUnfocused = !settings.pauseUnfocused;
  // Turning the option off during a focus pause also ends that pause, since the setting that
  // caused it no longer holds.
  if (!settings.pauseUnfocused && controls.pausedForFocus) resumeAfterFocusPause(controls);
  showMessage(controls, "Pause Unfocused: " + onOff(settings.pauseUnfocused) + persistSettings(controls));
}

void changeFastForwardSpeed(HostControls& controls) {
  LoopSettings& settings = controls.settings;
  // Only 2 and 3 are offered, so the direction does not matter; any speed other than 3 goes to 3.
  settings.fastForwardSpeed = settings.fastForwardSpeed == 3 ? 2 : 3;
  PS2Runtime& runtime = controls.runtime;
  // A fast-forward already running is started again with the new speed; otherwise the setting
  // waits until the next one.
  if (runtime.fastForward.load(std::memory_order_acquire) != 0) runtime.setFastForward(true, settings.fastForwardSpeed);
  showMessage(controls,
              "Fast-Forward Speed: " + std::to_string(settings.fastForwardSpeed) + "x" + persistSettings(controls));
}

void changeSharpness(HostControls& controls, int direction) {
  LoopSettings& settings = controls.settings;
  // Steps of 4 that stop at 0 and 100, so 98 rises to 100 and the step down from there gives 96.
  settings.sharpness = std::clamp(settings.sharpness + 4 * step(direction), 0, 100);
  showMessage(controls, "CAS Sharpness: " + std::to_string(settings.sharpness) + "%" + persistSettings(controls));
}

void changeDither(HostControls& controls) {
  LoopSettings& settings = controls.settings;
  settings.dither = !settings.dither;
  showMessage(controls, "Deband Dither: " + onOff(settings.dither) + persistSettings(controls));
}

void changeGamma(HostControls& controls, int direction) {
  LoopSettings& settings = controls.settings;
  // Works in whole steps of 0.05 so that repeated changes do not gather rounding error: 1.00 is
  // step 20 and rises to 21, or 1.05. The limits of 16 and 26 keep gamma between 0.80 and 1.30.
  const long steps = std::clamp(std::lround(settings.gamma * 20.0f) + step(direction), 16L, 26L);
  settings.gamma = static_cast<float>(steps) * 0.05f;
  showMessage(controls, "Display Gamma: " + formatted("%.2f", settings.gamma) + persistSettings(controls));
}

void changePostFx(HostControls& controls, int direction) {
  LoopSettings& settings = controls.settings;
  // Wraps after kPostFxVibrant, which has to stay the last mode for every one to be reachable.
  settings.postFx = static_cast<PostFxMode>(cycle(settings.postFx, kPostFxVibrant + 1, direction));
  showMessage(controls, std::string("Post-FX: ") + postFxName(settings.postFx) + persistSettings(controls));
}

void changeSaveSlot(HostControls& controls, int direction) {
  int32_t& slot = controls.slots.current;
  // Slots count from 1 and cycle from 0. Slot 1 stepped backwards gives the last slot,
  // kBrowserSlotCount. Unlike the other changes here, the slot is not followed by persistSettings.
  slot = cycle(slot - 1, kBrowserSlotCount, direction) + 1;
  showMessage(controls, "Save State Slot: " + std::to_string(slot));
}

// Controls items.

void changeControlPreset(HostControls& controls) {
  // Any preset other than the keyboard and mouse one switches to that one, so repeated changes
  // alternate between the two.
  const ControlPreset preset = getControlPreset() == kControlPresetKbm ? kControlPresetClassic : kControlPresetKbm;
  setControlPreset(preset);
  const char* name =
      preset == kControlPresetClassic ? "Classic KB (WASD+ZXCV)" : "Modern KB+M (LMB=Atk, Wheel=L1/R1, Tab=Map)";
  showMessage(controls, std::string("Controls: ") + name + persistSettings(controls));
}

void changeRumble(HostControls& controls) {
  setRumbleEnabled(!isRumbleEnabled());
  // The state is read back from the input code after the switch, so the message tells what is in
  // force.
  showMessage(controls, "Rumble: " + onOff(isRumbleEnabled()) + persistSettings(controls));
}

void changeDeadzone(HostControls& controls, int direction) {
  PS2Runtime& runtime = controls.runtime;
  // Counts in whole percent between 0 and 40 to avoid drift: 0.15 is 15, goes up to 17 and is
  // stored as 0.17.
  const int percent = std::clamp(roundedPercent(runtime.stickDeadzone) + 2 * step(direction), 0, 40);
  runtime.setDeadzone(static_cast<float>(percent) * 0.01f);
  showMessage(controls, "Deadzone: " + std::to_string(percent) + "%" + persistSettings(controls));
}

void changeMouseCamera(HostControls& controls) {
  // Read before the switch, so the message text below is chosen by the old state.
  const bool wasCaptured = isMouseCameraEnabled();
  setMouseCameraEnabled(!wasCaptured);
  const char* state = wasCaptured ? "Off (RMB Hold)" : "Captured (F5/Esc to release)";
  showMessage(controls, std::string("Mouse Camera: ") + state + persistSettings(controls));
}

void changeMouseSensitivity(HostControls& controls, int direction) {
  // Counts in tenths, two at a time, from 0.2x to 3.0x: 1.0 becomes 12 tenths, or 1.2x, and an odd
  // 0.5 becomes 0.7.
  const long tenths = std::clamp(std::lround(getMouseSensitivity() * 10.0f) + 2 * step(direction), 2L, 30L);
  const float sensitivity = static_cast<float>(tenths) * 0.1f;
  // setMouseCamera takes all three mouse values together, so the capture state and inversion are
  // passed back as they stand.
  setMouseCamera(isMouseCameraEnabled(), sensitivity, isMouseInvertY());
  showMessage(controls, "Mouse Sens: " + formatted("%.1fx", sensitivity) + persistSettings(controls));
}

void changeMouseInvertY(HostControls& controls) {
  setMouseCamera(isMouseCameraEnabled(), getMouseSensitivity(), !isMouseInvertY());
  showMessage(controls, "Mouse Invert Y: " + onOff(isMouseInvertY()) + persistSettings(controls));
}

}  // namespace

MenuItemText describeMenuItem(const HostControls& controls, int32_t item) {
  // An item number outside the table gives an empty description instead of reading past the rows.
  if (item < 0 || item >= kQuickSettingsItemCount) return {};
  const ItemRow& row = kItemRows[static_cast<size_t>(item)];
  return {row.label, valueText(controls, item), row.action};
}

// The direction matters only for items with several values; switches, actions and two-way choices
// ignore it. An unknown item does nothing.
void applyMenuItemChange(HostControls& controls, int32_t item, int direction) {
  switch (item) {
    case kItemAspect: changeAspect(controls, direction); break;
    case kItemHudAspect: changeHudAspect(controls); break;
    case kItemResolution: changeResolution(controls, direction); break;
    case kItemDisplayMode: changeDisplayMode(controls); break;
    case kItemInternalScale: changeInternalScale(controls, direction); break;
    case kItemMsaa: changeMsaa(controls, direction); break;
    case kItemMipmaps: changeMipmaps(controls); break;
    case kItemAnisotropy: changeAnisotropy(controls, direction); break;
    case kItemDisplayFilter: changeDisplayFilter(controls, direction); break;
    case kItemFrameInterp: changeFrameInterp(controls, direction); break;
    case kItemVsync: changeVsync(controls); break;
    case kItemFpsCap: changeFpsCap(controls, direction); break;
    case kItemVolume: changeVolume(controls, direction); break;
    case kItemMuteUnfocused: changeMuteUnfocused(controls); break;
    case kItemPauseUnfocused: changePauseUnfocused(controls); break;
    case kItemFastForwardSpeed: changeFastForwardSpeed(controls); break;
    case kItemSharpness: changeSharpness(controls, direction); break;
    case kItemDither: changeDither(controls); break;
    case kItemGamma: changeGamma(controls, direction); break;
    case kItemPostFx: changePostFx(controls, direction); break;
    case kItemSaveSlot: changeSaveSlot(controls, direction); break;
    // Saving and loading are only requested here, for whichever slot is current at that moment.
    case kItemQuickSave: requestSlotState(controls, kSaveStateRequestSave, controls.slots.current); break;
    case kItemQuickLoad: requestSlotState(controls, kSaveStateRequestLoad, controls.slots.current); break;
    case kItemControlPreset: changeControlPreset(controls); break;
    case kItemCustomizeControls: openControlsScreen(controls); break;
    case kItemRumble: changeRumble(controls); break;
    case kItemDeadzone: changeDeadzone(controls, direction); break;
    case kItemMouseCamera: changeMouseCamera(controls); break;
    case kItemMouseSensitivity: changeMouseSensitivity(controls, direction); break;
    case kItemMouseInvertY: changeMouseInvertY(controls); break;
    default: break;
  }
}

// The spans point at constant arrays that last as long as the program, so callers may keep them.
// An unknown tab gives an empty span.
std::span<const int32_t> tabItems(int32_t tab) {
  switch (tab) {
    case 0: return kDisplayItems;
    case 1: return kAudioFxItems;
    case 2: return kControlsItems;
    default: return {};
  }
}

// Any unknown mode reads as Off.
const char* frameInterpModeName(int32_t mode) {
  if (mode == kFrameInterpOn) return "60 FPS (3D)";
  if (mode == kFrameInterpAuto) return "Auto (VRR)";
  return "Off";
}

// Like the interpolation names, a mode outside the known ones falls through to Off.
const char* postFxName(int32_t mode) {
  if (mode == kPostFxCrt) return "Subtle CRT";
  if (mode == kPostFxVibrant) return "Vibrant";
  return "Off";
}

std::string resolutionLabel(int width, int height, bool native) {
  std::string text = formatWindowSize(width, height);
  const char* ratioName = nullptr;
  // Only a positive size has a ratio; otherwise the label is the size alone, with the native mark
  // if asked for.
  if (width > 0 && height > 0) {
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    // The accepted ranges do not overlap, so the order of the tests does not change the result. A
    // ratio outside all of them, such as 1.25 for 1280x1024, is simply left unnamed.
    const auto near = [ratio](float target, float tolerance) { return std::fabs(ratio - target) <= tolerance; };
    if (near(kRatio4x3, 0.04f)) {
      ratioName = "4:3";
    } else if (near(1.6f, 0.04f)) {
      ratioName = "16:10";
    } else if (near(1.7777778f, 0.04f)) {
      // Two centres are needed because wide monitors differ: 2560x1080 is about 2.370 and
      // 3440x1440 about 2.389, and both read 21:9.
      ratioName = "16:9";
    } else if (near(2.3333333f, 0.08f) || near(2.3888888f, 0.08f)) {
      ratioName = "21:9";
    } else if (near(kWidestAutoRatio, 0.1f)) {
      ratioName = "32:9";
    }
  }
  if (ratioName != nullptr) return text + " (" + ratioName + (native ? " Native)" : ")");
  return native ? text + " (Native)" : text;
}

std::vector<WindowSizeChoice> selectableWindowSizes(int monitorWidth, int monitorHeight) {
  // A monitor size outside these bounds, including the 0x0 of an unknown one, is not used to
  // filter. All presets are then offered and none is marked native.
  const bool plausible = monitorWidth >= 640 && monitorWidth <= 7680 && monitorHeight >= 480 && monitorHeight <= 4320;
  std::vector<WindowSizeChoice> choices;
  bool monitorListed = false;
  for (WindowSizeChoice preset : kPresetSizes) {
    // Too large in one direction is enough to drop a preset: a 1366x768 monitor loses 1280x800 but
    // keeps 1280x720 and 1024x768.
    if (plausible && (preset.width > monitorWidth || preset.height > monitorHeight)) continue;
    preset.native = plausible && preset.width == monitorWidth && preset.height == monitorHeight;
    monitorListed = monitorListed || preset.native;
    choices.push_back(preset);
  }
  // Adds the monitor's own size when no preset equals it. This also keeps the list from being
  // empty on a 640x480 monitor, where every preset is too large.
  if (plausible && !monitorListed) choices.push_back({monitorWidth, monitorHeight, true});
  // Sorted by height, then width, which is the order the menu steps through. A 1366x768 monitor
  // gives 800x600, 1280x720, 1024x768, 1366x768.
  std::sort(choices.begin(), choices.end(), [](const WindowSizeChoice& a, const WindowSizeChoice& b) {
    return a.height != b.height ? a.height < b.height : a.width < b.width;
  });
  return choices;
}

// Finds the entry the window stands at, then steps from there. The list must not be empty.
size_t nextWindowSizeIndex(const std::vector<WindowSizeChoice>& choices, int windowWidth, int windowHeight,
                           int direction) {
  // Computed in 64 bits so that the areas and their differences cannot overflow an int.
  const int64_t windowArea = int64_t{windowWidth} * windowHeight;
  size_t current = 0;
  int64_t closest = std::numeric_limits<int64_t>::max();
  for (size_t index = 0; index < choices.size(); ++index) {
    const WindowSizeChoice& choice = choices[index];
    // An exact match ends the search and wins over an earlier entry whose area is close.
    if (choice.width == windowWidth && choice.height == windowHeight) {
      current = index;
      break;
    }
    const int64_t distance = std::llabs(int64_t{choice.width} * choice.height - windowArea);
    // A window resized by hand counts as the entry nearest in area, the earlier one on a tie.
    // Among the four sizes for a 1366x768 monitor, a 1300x730 window counts as 1280x720, and a
    // step forward gives 1024x768.
    if (distance < closest) {
      closest = distance;
      current = index;
    }
  }
  return static_cast<size_t>(cycle(static_cast<int>(current), static_cast<int>(choices.size()), direction));
}
