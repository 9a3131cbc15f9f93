#pragma once
// Where the quick settings overlay puts its parts, in interface units: the
// window divided by the interface scale, so the panel keeps its size in
// points on tall windows.

#include <cstdint>

// 1.0 below 1200 window rows, 1.5 below 1800, else 2.0.
struct InterfaceScale {
  float scale = 1.0f;
  int width = 0;   // window width / scale, rounded
  int height = 0;  // window height / scale, rounded
};
InterfaceScale interfaceScale(int windowWidth, int windowHeight);

struct PanelLayout {
  int width = 0;
  int headerHeight = 0;
  int rowHeight = 0;
  int fontSize = 0;
  int rowCount = 0;
  int contentHeight = 0;
  int x = 0;
  int y = 0;
  int height = 0;
  int firstRowY = 0;
};
inline constexpr int kControlsScreenRows = 13;
inline constexpr int kStatesTabRows = 11;
PanelLayout panelLayout(const InterfaceScale& view, bool controlsScreen, int rowCount);

// The five slot rows of the States tab.
struct SlotRowLayout {
  int height = 0;
  int pitch = 0;
  int secondLineOffset = 0;
};
SlotRowLayout slotRowLayout(int contentHeight);

// The States tab: the slot list on the left, the detail pane on the right.
struct StatesPaneLayout {
  int listX = 0;
  int listWidth = 0;
  int paneX = 0;
  int paneWidth = 0;
  int extra = 0;  // 4 on short interfaces
  int buttonY = 0;
  int buttonHeight = 0;
  int buttonFont = 0;
};
StatesPaneLayout statesPaneLayout(const PanelLayout& panel, int interfaceHeight);

// The slot's picture in the pane: the largest box of the ratio (width over
// height) in the room under the first row, centred in it.
struct PictureBox {
  float x = 0.0f;
  float y = 0.0f;
  float width = 0.0f;
  float height = 0.0f;
};
PictureBox thumbnailBox(const PanelLayout& panel, const StatesPaneLayout& pane, float ratio);

// The controls screen's selection: actions 0-11 and 12-23 in two columns,
// "Reset All to Preset" (24) and "< Back to Controls" (25) under them.
inline constexpr int32_t kControlsResetAll = 24;
inline constexpr int32_t kControlsBack = 25;
int32_t controlsSelectionUp(int32_t selection);
int32_t controlsSelectionDown(int32_t selection);
int32_t controlsSelectionAcross(int32_t selection);
