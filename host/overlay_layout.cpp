/*
 * Computes the overlay's geometry and selection moves with pure arithmetic; nothing is drawn or
 * stored here. The results chain: the window gives an interface scale, that gives the panel, the
 * panel gives the States pane, and panel and pane together place the thumbnail. Changing a panel
 * figure therefore moves what is derived from it. The selection functions stand apart and map one
 * index to the next.
 */
#include "host/overlay_layout.h"

#include <algorithm>
#include <cmath>

InterfaceScale interfaceScale(int windowWidth, int windowHeight) {
  InterfaceScale view;
  // A 1440-row window gets 1.5 and so 960 interface rows; one of 1200 rows gets 800.
  view.scale = windowHeight < 1200 ? 1.0f : (windowHeight < 1800 ? 1.5f : 2.0f);
  view.width = static_cast<int>(std::lround(windowWidth / view.scale));
  view.height = static_cast<int>(std::lround(windowHeight / view.scale));
  return view;
}

// A 1280x720 view with the controls screen and 13 rows gives width 700, row height 28, content
// 364, height 26 + 364 + 96 = 486, x 290, y 117 and a first row at 183.
PanelLayout panelLayout(const InterfaceScale& view, bool controlsScreen, int rowCount) {
  PanelLayout panel;
  panel.width = controlsScreen ? std::min(std::max(view.width - 24, 540), 700)
                               : std::min(std::max(view.width - 28, 440), 660);
  panel.headerHeight = controlsScreen ? 26 : 32;
  panel.rowHeight = view.height < 560 ? 23 : (view.height < 700 ? 26 : 28);
  panel.fontSize = panel.rowHeight < 24 ? 14 : 16;
  panel.rowCount = rowCount;
  panel.contentHeight = rowCount * panel.rowHeight;
  panel.x = (view.width - panel.width) / 2;
  panel.height = panel.headerHeight + panel.contentHeight + 96;
  panel.y = (view.height - panel.height) / 2;
  // A panel taller than the view would centre at a negative y; pinning it keeps the header visible
  // and lets the excess run off the bottom.
  if (panel.y < 5) panel.y = 4;
  panel.firstRowY = panel.y + panel.headerHeight + 40;
  return panel;
}

SlotRowLayout slotRowLayout(int contentHeight) {
  // A content height of 308 gives rows of 56 at a pitch of 61, ending at 4 * 61 + 56 = 300. The
  // fixed set below is what the formula yields for 38, so 38 acts as the minimum row height.
  const int share = (contentHeight - 28) / 5;
  if (share < 39) return {38, 43, 15};
  return {share, share + 5, share - 23};
}

StatesPaneLayout statesPaneLayout(const PanelLayout& panel, int interfaceHeight) {
  StatesPaneLayout pane;
  const bool shortView = interfaceHeight < 560;
  pane.listX = panel.x + 12;
  // A 560-wide panel gets a list of 203; the clamp holds narrow and wide panels at 196 and 240.
  // The 36 taken from the pane width is three margins of 12: left, between and right.
  pane.listWidth = std::clamp((panel.width * 38 - 912) / 100, 196, 240);
  pane.paneX = panel.x + pane.listWidth + 24;
  pane.paneWidth = panel.width - pane.listWidth - 36;
  pane.extra = shortView ? 4 : 0;
  pane.buttonY = panel.firstRowY + panel.contentHeight + pane.extra - 46;
  pane.buttonHeight = shortView ? 28 : 32;
  pane.buttonFont = shortView ? 14 : 15;
  return pane;
}

PictureBox thumbnailBox(const PanelLayout& panel, const StatesPaneLayout& pane, float ratio) {
  const int room = panel.contentHeight + pane.extra;
  // The fallbacks of 60 and 56 keep the box size positive when the pane is too small for the
  // subtraction.
  const float maxWidth = static_cast<float>(pane.paneWidth >= 81 ? pane.paneWidth - 20 : 60);
  const float maxHeight = static_cast<float>(room >= 175 ? room - 118 : 56);
  // With 300 by 150 available, a ratio of 4:3 is limited by height and gives 200 by 150, while 2.5
  // is limited by width and gives 300 by 120. The ratio must be above zero, since the height is
  // divided by it.
  const float width = std::min(maxWidth, maxHeight * ratio);
  const float height = width / ratio;
  const float left = static_cast<float>(pane.paneX) + (static_cast<float>(pane.paneWidth) - maxWidth) / 2.0f;
  const float top = static_cast<float>(panel.firstRowY + 14);
  return PictureBox{left + (maxWidth - width) / 2.0f, top + (maxHeight - height) / 2.0f, width, height};
}

// Each column forms a ring with the button under it: up from 0 goes to 24 and then 11, up from 12
// goes to 25 and then 23. controlsSelectionDown walks the same rings backwards, so the two must
// change together.
int32_t controlsSelectionUp(int32_t selection) {
  switch (selection) {
    case kControlsResetAll: return 11;
    case kControlsBack: return 23;
    case 0: return kControlsResetAll;
    case 12: return kControlsBack;
    default: return selection - 1;
  }
}

int32_t controlsSelectionDown(int32_t selection) {
  switch (selection) {
    case 11: return kControlsResetAll;
    case 23: return kControlsBack;
    case kControlsResetAll: return 0;
    case kControlsBack: return 12;
    default: return selection + 1;
  }
}

int32_t controlsSelectionAcross(int32_t selection) {
  if (selection == kControlsResetAll) return kControlsBack;
  if (selection == kControlsBack) return kControlsResetAll;
  // Keeps the row while switching column: 3 goes to 15 and 15 back to 3.
  return selection < 12 ? selection + 12 : selection - 12;
}
