#pragma once
// The thirty settings and actions of the quick settings: what each row shows
// and what one step forward or back does. Eight are also stepped by hotkeys.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct HostControls;

enum QuickSettingsItem : int32_t {
  kItemAspect = 0,
  kItemHudAspect = 1,
  kItemResolution = 2,
  kItemDisplayMode = 3,
  kItemInternalScale = 4,
  kItemMsaa = 5,
  kItemMipmaps = 6,
  kItemAnisotropy = 7,
  kItemDisplayFilter = 8,
  kItemFrameInterp = 9,
  kItemVsync = 10,
  kItemFpsCap = 11,
  kItemVolume = 12,
  kItemMuteUnfocused = 13,
  kItemPauseUnfocused = 14,
  kItemFastForwardSpeed = 15,
  kItemSharpness = 16,
  kItemDither = 17,
  kItemGamma = 18,
  kItemPostFx = 19,
  kItemSaveSlot = 20,
  kItemQuickSave = 21,
  kItemQuickLoad = 22,
  kItemControlPreset = 23,
  kItemCustomizeControls = 24,
  kItemRumble = 25,
  kItemDeadzone = 26,
  kItemMouseCamera = 27,
  kItemMouseSensitivity = 28,
  kItemMouseInvertY = 29,
};
inline constexpr int32_t kQuickSettingsItemCount = 30;

struct MenuItemText {
  const char* label = "";
  std::string value;
  bool action = false;  // reacts only to confirm; shown without "< " and " >"
};

// Empty label and value for an id outside 0..29.
MenuItemText describeMenuItem(const HostControls& controls, int32_t item);
// One step: back for a negative direction, forward otherwise; shows one
// message and writes the settings file where the item is persistent.
void applyMenuItemChange(HostControls& controls, int32_t item, int direction);

// The items of the Display, Audio & FX and Controls tabs; none for others.
std::span<const int32_t> tabItems(int32_t tab);

const char* frameInterpModeName(int32_t mode);
const char* postFxName(int32_t mode);

struct WindowSizeChoice {
  int width = 0;
  int height = 0;
  bool native = false;
  bool operator==(const WindowSizeChoice&) const = default;
};

// The size with its ratio name ("1280x720 (16:9)"), marked native when asked.
std::string resolutionLabel(int width, int height, bool native);
// The preset sizes that fit a plausible monitor, with the monitor's own size
// as the native entry, sorted by height and then width; all presets when
// the monitor size is not plausible.
std::vector<WindowSizeChoice> selectableWindowSizes(int monitorWidth, int monitorHeight);
// The entry one step from the window's size (or from the entry closest in
// area), cyclic; the list must not be empty.
size_t nextWindowSizeIndex(const std::vector<WindowSizeChoice>& choices, int windowWidth, int windowHeight,
                           int direction);
