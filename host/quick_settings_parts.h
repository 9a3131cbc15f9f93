#pragma once
// What the overlay's panel, its controls screen and its States tab share
// inside one frame.

#include <cstdint>
#include <string>

#include "host/overlay_layout.h"
#include "host/quick_settings_overlay.h"
#include "rl/raylib.h"

struct HostControls;

// The open overlay's keys and pad pulses of one frame.
struct MenuKeys {
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
  bool confirm = false;
  bool back = false;  // the pad's circle
  bool previousTab = false;
  bool nextTab = false;
  bool erase = false;  // Delete or Backspace
};

struct OverlayFrame {
  InterfaceScale view;
  PanelLayout panel;
  OverlayPointer pointer;
  bool mouseActive = false;  // no binding is being captured
  bool hovered(const Rectangle& area) const;
  bool hoveredInUse(const Rectangle& area) const { return pointer.inUse() && hovered(area); }
  bool leftClicked(const Rectangle& area) const { return pointer.leftClick && hovered(area); }
  bool rightClicked(const Rectangle& area) const { return pointer.rightClick && hovered(area); }
};

Rectangle overlayRect(int x, int y, int width, int height);
void drawBox(const Rectangle& area, Color fill, Color outline, float thickness);
void drawTextRightAligned(const std::string& text, int right, int y, int size, Color colour);
void drawTextCentred(const std::string& text, const Rectangle& area, int yOffset, int size, Color colour);

// "D-Pad Up" ... "R-Stick Right"; "" outside 0..23.
const char* padActionLabel(int32_t action);
void handleControlsScreenKeys(HostControls& controls, const MenuKeys& keys);
void drawControlsScreen(HostControls& controls, const OverlayFrame& frame);

// Entering the tab rescans the slots and selects Load where it is available.
void enterStatesTab(HostControls& controls);
void handleStatesTabKeys(HostControls& controls, const MenuKeys& keys);
void drawStatesTab(HostControls& controls, const OverlayFrame& frame);
