#pragma once
// The quick settings overlay (F2): four tabs of settings and the slot
// browser, and a screen for the 24 pad-action bindings. The host loop hands
// it the keys after the hotkeys and draws it with its mouse handling.

#include <cstdint>
#include <optional>
#include <string>

#include "rl/raylib.h"

struct HostControls;
struct InterfaceScale;
struct PadMenuNavigation;
class WindowInput;

enum OverlayTab : int32_t { kTabDisplay = 0, kTabAudioFx = 1, kTabControls = 2, kTabStates = 3 };
inline constexpr int32_t kOverlayTabCount = 4;

struct QuickSettingsOverlay {
  bool open = false;
  bool controlsScreen = false;
  bool capturing = false;
  int32_t captureAction = 0;
  int32_t tab = kTabDisplay;
  int32_t item = 0;
  int32_t controlsSelection = 0;  // 0..23 the actions, then the two buttons
  bool capturingAtFrameStart = false;  // a click that ended the capture is the capture's
  std::optional<Vector2> lastMouse;  // none before the first frame
};

// The mouse of one frame in interface units.
struct OverlayPointer {
  Vector2 position{};
  bool moved = false;
  bool leftClick = false;
  bool rightClick = false;
  bool inUse() const { return moved || leftClick || rightClick; }
};
OverlayPointer readOverlayPointer(QuickSettingsOverlay& overlay, const InterfaceScale& view);

// Opening holds pad input back from the game and marks the slot table for a
// rescan; every close leaves the controls screen and any capture.
void openQuickSettings(HostControls& controls);
void closeQuickSettings(HostControls& controls);
// The automated opening: a tab (clamped to 0..3) with its first row, or the
// controls screen.
void openQuickSettingsAt(HostControls& controls, int32_t tab, bool controlsScreen);
void openControlsScreen(HostControls& controls);

// The open overlay's navigation keys and pad pulses; the window has focus
// and no binding is being captured.
void handleQuickSettingsKeys(HostControls& controls, WindowInput& keys, const PadMenuNavigation& pad);
// The footer's status line: renderer, presentation, interpolation with its
// depth guides, texture pack, controller and whether settings are saved.
std::string quickSettingsFooterStatus(const HostControls& controls);
// Draws the open overlay in interface units and handles its mouse; a click
// that closes it ends the drawing.
void drawQuickSettings(HostControls& controls, const InterfaceScale& view, const OverlayPointer& pointer);
