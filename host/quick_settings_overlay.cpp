/*
 * Runs the quick settings panel: one pass turns key and pad presses into menu actions, another
 * draws the panel and handles the mouse while drawing. Both work on controls.overlay, which holds
 * the open flag, tab, selected row and controls screen state. Item rows read their text through
 * describeMenuItem and change it through applyMenuItemChange, while the States tab and the
 * controls screen are handed to their own functions. Mouse positions are divided by the interface
 * scale first, so hit tests and drawing share one set of coordinates.
 */
#include "host/quick_settings_overlay.h"

#include <algorithm>
#include <array>

#include "common/env_flags.h"
#include "gs/vulkan/gs_vulkan_backend.h"
#include "host/frame_presenter.h"
#include "host/host_controls.h"
#include "host/quick_settings_items.h"
#include "host/quick_settings_parts.h"
#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/input_settings.h"
#include "runtime/active_vulkan_backend.h"
#include "runtime/ps2_runtime.h"

namespace {

// Colours are red, green, blue and alpha. An alpha of 136 out of 255 covers the picture behind by
// about half, so it stays visible around the panel.
constexpr Color kBackdrop{0, 6, 12, 136};
constexpr Color kPanelFill{10, 22, 32, 238};
constexpr Color kPanelOutline{64, 210, 225, 220};
constexpr Color kHeaderBar{16, 46, 62, 240};
constexpr Color kTitle{165, 245, 255, 255};
constexpr Color kCloseBox{40, 75, 95, 200};
constexpr Color kCloseBoxHovered{180, 55, 65, 230};
constexpr Color kTabNormal{14, 34, 48, 210};
constexpr Color kTabHovered{24, 62, 82, 220};
constexpr Color kTabCurrent{32, 108, 132, 240};
constexpr Color kTabOutline{45, 110, 130, 180};
constexpr Color kTabCurrentOutline{115, 240, 255, 235};
constexpr Color kTabText{175, 215, 225, 240};
constexpr Color kSelectedRowFill{30, 96, 118, 220};
constexpr Color kSelectedRowOutline{110, 235, 250, 220};
constexpr Color kOddRowStripe{16, 32, 44, 140};
constexpr Color kItemLabel{195, 220, 230, 255};
constexpr Color kItemValue{140, 215, 230, 255};
constexpr Color kSelectedValue{130, 255, 235, 255};
constexpr Color kSeparator{50, 120, 140, 180};
constexpr Color kFooterStatus{120, 225, 215, 235};
constexpr Color kFooterHint{170, 195, 210, 220};

// Indexed by tab number, so the order has to match the tab constants, and a new tab needs a title
// here.
constexpr std::array<const char*, kOverlayTabCount> kTabTitles{"Display", "Audio & FX", "Controls", "States"};

bool isShiftDown(WindowInput& keys) { return keys.isKeyDown(KEY_LEFT_SHIFT) || keys.isKeyDown(KEY_RIGHT_SHIFT); }

// Merges keyboard and pad into one set of menu actions. Menu keys count only in the frame they go
// down, while Shift and Alt are read as held modifiers.
MenuKeys readMenuKeys(WindowInput& keys, const PadMenuNavigation& pad) {
  const auto pressed = [&keys](int key) { return keys.isKeyPressed(key); };
  const bool alt = keys.isKeyDown(KEY_LEFT_ALT) || keys.isKeyDown(KEY_RIGHT_ALT);
  const bool tab = pressed(KEY_TAB);
  const bool shift = isShiftDown(keys);
  MenuKeys menu;
  menu.up = pressed(KEY_UP) || pressed(KEY_W) || pad.up;
  menu.down = pressed(KEY_DOWN) || pressed(KEY_S) || pad.down;
  menu.left = pressed(KEY_LEFT) || pressed(KEY_A) || pad.left;
  menu.right = pressed(KEY_RIGHT) || pressed(KEY_D) || pad.right;
  // Enter with Alt held is left out, so that combination does not also run the selected item.
  menu.confirm = pressed(KEY_SPACE) || (pressed(KEY_ENTER) && !alt) || pad.confirm;
  menu.back = pad.back;
  // Tab counts as previous only with Shift and as next only without it, so one Tab press never
  // asks for both directions.
  menu.previousTab = pad.l1 || pressed(KEY_Q) || pressed(KEY_LEFT_BRACKET) || (tab && shift);
  menu.nextTab = pad.r1 || pressed(KEY_E) || pressed(KEY_RIGHT_BRACKET) || (tab && !shift);
  menu.erase = pressed(KEY_DELETE) || pressed(KEY_BACKSPACE);
  return menu;
}

void selectTab(HostControls& controls, int32_t tab) {
  // Worked out before the tab is overwritten, so enterStatesTab runs on a change into States and
  // not when States is chosen again.
  const bool entersStates = tab == kTabStates && controls.overlay.tab != kTabStates;
  controls.overlay.tab = tab;
  // The item is a row number within one tab's list and means nothing in another, so each selection
  // starts at the top.
  controls.overlay.item = 0;
  if (entersStates) enterStatesTab(controls);
}

// Input handling goes by this list, while drawing goes by the action flag from describeMenuItem.
// The two have to agree, or a row would show arrows it does not react to.
bool isActionItem(int32_t item) {
  return item == kItemQuickSave || item == kItemQuickLoad || item == kItemCustomizeControls;
}

// The item index of the current tab, back inside its list.
int32_t itemIndex(QuickSettingsOverlay& overlay, size_t itemCount) {
  // The negative test comes first because the cast would turn -1 into a huge size. The corrected
  // index is also stored, not just returned.
  if (overlay.item < 0 || static_cast<size_t>(overlay.item) >= itemCount) overlay.item = 0;
  return overlay.item;
}

void handleItemKeys(HostControls& controls, const MenuKeys& keys) {
  QuickSettingsOverlay& overlay = controls.overlay;
  const std::span<const int32_t> items = tabItems(overlay.tab);
  // Without this return, an empty list would lead to a division by zero in the wrap below.
  if (items.empty()) return;
  const int32_t count = static_cast<int32_t>(items.size());
  int32_t index = itemIndex(overlay, items.size());
  // Adding count - 1 steps back without going negative: with 8 rows, row 0 gives 7 % 8 = 7 and row
  // 3 gives 10 % 8 = 2.
  if (keys.up) index = (index + count - 1) % count;
  if (keys.down) index = (index + 1) % count;
  overlay.item = index;
  const int32_t item = items[static_cast<size_t>(index)];
  const bool action = isActionItem(item);
  if (!action && keys.left) applyMenuItemChange(controls, item, -1);
  // Confirm steps an ordinary setting forward just as right does, and is the only key that runs an
  // action item.
  if (keys.confirm || (!action && keys.right)) applyMenuItemChange(controls, item, 1);
}

Rectangle tabArea(const PanelLayout& panel, int32_t tab) {
  // The 38 is two side margins of 10 plus three gaps of 6. A panel 640 wide gives 602 / 4 = 150
  // per tab, with tabs starting 156 apart.
  const int tabWidth = (panel.width - 38) / 4;
  return overlayRect(panel.x + 10 + tab * (tabWidth + 6), panel.y + 42, tabWidth, panel.headerHeight - 6);
}

void followTabClick(HostControls& controls, const OverlayFrame& frame) {
  for (int32_t tab = 0; tab < kOverlayTabCount; ++tab) {
    if (frame.leftClicked(tabArea(frame.panel, tab))) selectTab(controls, tab);
  }
}

void drawTabBar(const HostControls& controls, const OverlayFrame& frame) {
  const PanelLayout& panel = frame.panel;
  // The 21 is the 6 taken off the tab's height plus the text size of 15, so half the rest centres
  // the title. A header height of 34 gives 13 / 2 = 6; results under 3 become 2.
  const int lift = (panel.headerHeight - 21) / 2;
  const int textOffset = lift < 3 ? 2 : lift;
  for (int32_t tab = 0; tab < kOverlayTabCount; ++tab) {
    const Rectangle area = tabArea(panel, tab);
    const bool current = controls.overlay.tab == tab;
    const Color fill = current ? kTabCurrent : (frame.hovered(area) ? kTabHovered : kTabNormal);
    drawBox(area, fill, current ? kTabCurrentOutline : kTabOutline, 1.0f);
    drawTextCentred(kTabTitles[static_cast<size_t>(tab)], area, textOffset, 15, current ? WHITE : kTabText);
  }
}

// The click's direction: the left part of a stepped value steps back.
int clickDirection(const OverlayFrame& frame, const std::string& shown, bool action) {
  if (action) return 1;
  const float width = static_cast<float>(MeasureText(shown.c_str(), frame.panel.fontSize));
  // The same right edge that drawItemRows passes for the value text. Both have to move together,
  // or clicks would miss the drawn arrows.
  const float end = static_cast<float>(frame.panel.x + frame.panel.width - 22);
  const float x = frame.pointer.position.x;
  // With the value ending at 600 and 100 wide, clicks from 488 up to but not including 550 step
  // back. Everything else on the row, its label included, steps forward.
  return x >= end - width - 12.0f && x < end - width / 2.0f ? -1 : 1;
}

// Used for drawing and for measuring clicks alike, so the width tested includes the arrows.
std::string shownValue(const MenuItemText& text) { return text.action ? text.value : "< " + text.value + " >"; }

// False when a click closed the overlay or left the tab for the controls screen.
bool handleItemMouse(HostControls& controls, const OverlayFrame& frame, int32_t row, int32_t item) {
  const PanelLayout& panel = frame.panel;
  const Rectangle area =
      overlayRect(panel.x + 10, panel.firstRowY + row * panel.rowHeight, panel.width - 20, panel.rowHeight - 2);
  if (frame.hoveredInUse(area)) controls.overlay.item = row;
  const bool action = isActionItem(item);
  if (frame.leftClicked(area)) {
    // The text is fetched before the change is applied, so the click is judged against the value
    // the user saw.
    applyMenuItemChange(controls, item, clickDirection(frame, shownValue(describeMenuItem(controls, item)), action));
  } else if (!action && frame.rightClicked(area)) {
    // A right click steps back from anywhere on the row; action items ignore it.
    applyMenuItemChange(controls, item, -1);
  }
  return controls.overlay.open && !controls.overlay.controlsScreen;
}

bool drawItemRows(HostControls& controls, const OverlayFrame& frame) {
  const PanelLayout& panel = frame.panel;
  const std::span<const int32_t> items = tabItems(controls.overlay.tab);
  // Called for its side effect: it brings the stored row back into range before rows are compared
  // with it.
  itemIndex(controls.overlay, items.size());
  const int lift = (panel.rowHeight - panel.fontSize) / 2;
  // With a row height of 26 and font size 16, lift is 5 and the text starts 4 below the row's top.
  // A lift under 4 uses 2.
  const int textOffset = lift < 4 ? 2 : lift - 1;
  for (size_t row = 0; row < items.size(); ++row) {
    const int32_t item = items[row];
    // Mouse input comes before the row's text is read, so a changed value shows in the same frame.
    // When the click leaves this view, the remaining rows are neither handled nor drawn.
    if (!handleItemMouse(controls, frame, static_cast<int32_t>(row), item)) return false;
    const int top = panel.firstRowY + static_cast<int>(row) * panel.rowHeight;
    const Rectangle area = overlayRect(panel.x + 10, top, panel.width - 20, panel.rowHeight - 2);
    const bool selected = controls.overlay.item == static_cast<int32_t>(row);
    if (selected) {
      drawBox(area, kSelectedRowFill, kSelectedRowOutline, 1.0f);
    } else if (row % 2 == 1) {
      DrawRectangleRec(area, kOddRowStripe);
    }
    const MenuItemText text = describeMenuItem(controls, item);
    DrawText(text.label, panel.x + 20, top + textOffset, panel.fontSize, selected ? WHITE : kItemLabel);
    drawTextRightAligned(shownValue(text), panel.x + panel.width - 22, top + textOffset, panel.fontSize,
                         selected ? kSelectedValue : kItemValue);
  }
  return true;
}

std::string rendererStatus(const HostControls& controls) {
  // This text stays when the callback below does not run, so the presentation path appears only
  // together with Vulkan.
  std::string status = "CPU Software";
  const char* presentation = controls.sharedFramePresented ? "Zero-Copy GL" : "CPU Present";
  withOwnedVulkanBackend(controls.runtime, [&status, presentation](ActiveVulkanBackend& registration) {
    const GSVulkanBackend& backend = *registration.backend;
    status = "Vulkan " + std::to_string(backend.scaleY()) + "x " + std::to_string(backend.msaaSamples()) + "xMSAA " +
             std::to_string(backend.anisotropy()) + "xAF | " + presentation;
  });
  return status;
}

// " | HD:" replaced "/" indexed, while the pack holds images.
std::string texturePackStatus(const HostControls& controls) {
  std::string status;
  withOwnedVulkanBackend(controls.runtime, [&status](ActiveVulkanBackend& registration) {
    const GSVulkanBackend& backend = *registration.backend;
    const uint64_t images = backend.texturePackImageCount();
    // A pack of 340 images with 12 replaced textures gives " | HD:12/340"; an empty pack adds
    // nothing to the line.
    if (images != 0) status = " | HD:" + std::to_string(backend.texturesReplacedCount()) + "/" + std::to_string(images);
  });
  return status;
}

// Size 13, or 11 when that does not fit the panel.
void drawFooterLine(const std::string& text, const PanelLayout& panel, int y, Color colour) {
  const int size = MeasureText(text.c_str(), 13) > panel.width - 32 ? 11 : 13;
  DrawText(text.c_str(), panel.x + 16, y, size, colour);
}

void drawFooter(const HostControls& controls, const PanelLayout& panel) {
  // The separator and both text lines are placed from the end of the content, so the footer moves
  // with the number of rows.
  const int bottom = panel.firstRowY + panel.contentHeight;
  DrawLineEx(Vector2{static_cast<float>(panel.x + 12), static_cast<float>(bottom + 3)},
             Vector2{static_cast<float>(panel.x + panel.width - 12), static_cast<float>(bottom + 3)}, 1.0f, kSeparator);
  drawFooterLine(quickSettingsFooterStatus(controls), panel, bottom + 9, kFooterStatus);
  const char* hint =
      controls.overlay.tab == kTabStates
          ? "Up/Down: Slot | Left/Right: Action | Enter/Cross: Run | Del: Delete | F2 / Select+R3 / PS: Close"
          : "Q/E or L1/R1: Tabs | Arrows/Click: Adjust | F1/Shift+F1: Save/Load | F2 / Select+R3 / PS: Close";
  drawFooterLine(hint, panel, bottom + 28, kFooterHint);
}

int rowCount(const QuickSettingsOverlay& overlay) {
  // Tested first because the tab keeps its value while the controls screen covers it.
  if (overlay.controlsScreen) return kControlsScreenRows;
  if (overlay.tab == kTabStates) return kStatesTabRows;
  return static_cast<int>(tabItems(overlay.tab).size());
}

bool contains(const Rectangle& area, Vector2 point) {
  // The left and top edges belong to the area, the right and bottom ones do not: x 10 with width
  // 20 covers 10 up to just under 30. Areas that touch therefore never both claim a point.
  return point.x >= area.x && point.x < area.x + area.width && point.y >= area.y && point.y < area.y + area.height;
}

Rectangle closeBoxArea(const PanelLayout& panel) { return overlayRect(panel.x + panel.width - 34, panel.y + 6, 26, 26); }

// A left click on the close box or anywhere outside the panel.
bool closeClicked(const OverlayFrame& frame) {
  const PanelLayout& panel = frame.panel;
  const Rectangle panelArea = overlayRect(panel.x, panel.y, panel.width, panel.height);
  // mouseActive is tested here because the outside check calls contains directly. Negating hovered
  // instead would treat an inactive mouse as outside the panel.
  return frame.mouseActive && frame.pointer.leftClick &&
         (frame.hovered(closeBoxArea(panel)) || !contains(panelArea, frame.pointer.position));
}

// The backdrop, the panel, its header and the close box.
void drawPanelFrame(const HostControls& controls, const OverlayFrame& frame) {
  const PanelLayout& panel = frame.panel;
  DrawRectangle(0, 0, frame.view.width, frame.view.height, kBackdrop);
  drawBox(overlayRect(panel.x, panel.y, panel.width, panel.height), kPanelFill, kPanelOutline, 2.0f);
  DrawRectangleRec(overlayRect(panel.x, panel.y, panel.width, 38), kHeaderBar);
  const char* title = controls.overlay.controlsScreen ? "CUSTOMIZE CONTROLS  [Esc: Back]" : "QUICK SETTINGS  [F2]";
  DrawText(title, panel.x + 16, panel.y + 10, 18, kTitle);
  const Rectangle closeBox = closeBoxArea(panel);
  DrawRectangleRec(closeBox, frame.hovered(closeBox) ? kCloseBoxHovered : kCloseBox);
  DrawText("X", panel.x + panel.width - 26, panel.y + 10, 17, WHITE);
}

}  // namespace

// Builds the line piece by piece, leaving out parts that do not apply, for example "CPU Software |
// Interp:60 | Gamepad (USB) | Auto-Saved".
std::string quickSettingsFooterStatus(const HostControls& controls) {
  std::string status = rendererStatus(controls);
  const FrameInterpMode mode = controls.settings.frameInterp;
  if (mode != kFrameInterpOff) {
    status += mode == kFrameInterpOn ? " | Interp:60" : " | Interp:Auto";
    if (controls.presenter.isGuideActive()) status += "+DepthGuide";
  }
  status += texturePackStatus(controls);
  const HostControllerInfo pad = getHostControllerInfo(0);
  if (pad.family != kPadFamilyUnknown) {
    status += " | " + (pad.name.empty() ? std::string("Gamepad") : pad.name);
    if (pad.connection == kPadConnectionWired) status += " (USB)";
    if (pad.connection == kPadConnectionWireless) status += " (BT)";
  }
  if (isHidPadConnected()) status += " | Sony HID";
  // Either variable alone is enough for "Save Off". This only reports the state and switches
  // nothing.
  const bool saveOff = envFlag("VORLANE_HEADLESS") || envFlag("VORLANE_NO_SAVE_SETTINGS");
  return status + (saveOff ? " | Save Off" : " | Auto-Saved");
}

bool OverlayFrame::hovered(const Rectangle& area) const { return mouseActive && contains(area, pointer.position); }

Rectangle overlayRect(int x, int y, int width, int height) {
  return Rectangle{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width), static_cast<float>(height)};
}

void drawBox(const Rectangle& area, Color fill, Color outline, float thickness) {
  DrawRectangleRec(area, fill);
  DrawRectangleLinesEx(area, thickness, outline);
}

void drawTextRightAligned(const std::string& text, int right, int y, int size, Color colour) {
  DrawText(text.c_str(), right - MeasureText(text.c_str(), size), y, size, colour);
}

// Centres horizontally only; yOffset counts down from the area's top. Text 60 wide in an area at x
// 100 and 150 wide starts at 100 + 45 = 145.
void drawTextCentred(const std::string& text, const Rectangle& area, int yOffset, int size, Color colour) {
  const int x = static_cast<int>(area.x) + (static_cast<int>(area.width) - MeasureText(text.c_str(), size)) / 2;
  DrawText(text.c_str(), x, static_cast<int>(area.y) + yOffset, size, colour);
}

// Leaves tab and item alone, so the panel reopens where it was last used. The controls screen and
// an unfinished capture do not carry over.
void openQuickSettings(HostControls& controls) {
  QuickSettingsOverlay& overlay = controls.overlay;
  overlay.open = true;
  overlay.controlsScreen = false;
  overlay.capturing = false;
  controls.slots.browser.refreshPending = 1;
  // Paired with the call in closeQuickSettings. Closing by clearing the open flag alone would
  // leave pad input suppressed.
  setPadInputSuppressed(true);
}

void closeQuickSettings(HostControls& controls) {
  QuickSettingsOverlay& overlay = controls.overlay;
  overlay.open = false;
  overlay.controlsScreen = false;
  overlay.capturing = false;
  setPadInputSuppressed(false);
}

void openQuickSettingsAt(HostControls& controls, int32_t tab, bool controlsScreen) {
  // Has to come first, since it clears the controlsScreen flag that openControlsScreen may set
  // below.
  openQuickSettings(controls);
  // Out-of-range tabs go to the nearest valid one, so -1 becomes 0.
  controls.overlay.tab = std::clamp(tab, 0, kOverlayTabCount - 1);
  controls.overlay.item = 0;
  if (controlsScreen) openControlsScreen(controls);
}

void openControlsScreen(HostControls& controls) {
  QuickSettingsOverlay& overlay = controls.overlay;
  overlay.controlsScreen = true;
  overlay.controlsSelection = 0;
  overlay.capturing = false;
}

OverlayPointer readOverlayPointer(QuickSettingsOverlay& overlay, const InterfaceScale& view) {
  const Vector2 mouse = GetMousePosition();
  OverlayPointer pointer;
  // Converts window pixels to interface units: at scale 1.5, a mouse x of 960 becomes 640.
  pointer.position = Vector2{mouse.x / view.scale, mouse.y / view.scale};
  // Compares raw pixels, so a change of scale alone is not movement. The first reading has no
  // earlier position and counts as not moved; lastMouse may be updated only after this.
  pointer.moved = overlay.lastMouse && (mouse.x != overlay.lastMouse->x || mouse.y != overlay.lastMouse->y);
  pointer.leftClick = IsMouseButtonPressed(MOUSE_BUTTON_LEFT);
  pointer.rightClick = IsMouseButtonPressed(MOUSE_BUTTON_RIGHT);
  overlay.lastMouse = mouse;
  return pointer;
}

void handleQuickSettingsKeys(HostControls& controls, WindowInput& keys, const PadMenuNavigation& pad) {
  const MenuKeys menu = readMenuKeys(keys, pad);
  QuickSettingsOverlay& overlay = controls.overlay;
  // The controls screen takes all menu input while shown, so tab keys and back do not reach the
  // tabs underneath.
  if (overlay.controlsScreen) {
    handleControlsScreenKeys(controls, menu);
    return;
  }
  if (menu.back) {
    closeQuickSettings(controls);
    return;
  }
  // Previous wins when both are pressed. The other keys of the same frame then act on the newly
  // selected tab.
  if (menu.previousTab) {
    selectTab(controls, (overlay.tab + kOverlayTabCount - 1) % kOverlayTabCount);
  } else if (menu.nextTab) {
    selectTab(controls, (overlay.tab + 1) % kOverlayTabCount);
  }
  if (overlay.tab == kTabStates) {
    handleStatesTabKeys(controls, menu);
  } else {
    handleItemKeys(controls, menu);
  }
}

void drawQuickSettings(HostControls& controls, const InterfaceScale& view, const OverlayPointer& pointer) {
  QuickSettingsOverlay& overlay = controls.overlay;
  if (!overlay.open) return;
  OverlayFrame frame;
  frame.view = view;
  frame.panel = panelLayout(view, overlay.controlsScreen, rowCount(overlay));
  frame.pointer = pointer;
  // Keeps the mouse off the panel during a capture, and also for the rest of a frame that began
  // with one, so the input ending it does not click something too.
  frame.mouseActive = !overlay.capturing && !overlay.capturingAtFrameStart;
  // Clicks hit the panel as the last frame drew it; a tab click then gives
  // the panel the new tab's height.
  if (closeClicked(frame)) {
    // Drawn before closing because closeQuickSettings clears controlsScreen, which chooses the
    // title. This last frame shows the panel without its contents.
    drawPanelFrame(controls, frame);
    closeQuickSettings(controls);
    return;
  }
  if (!overlay.controlsScreen) {
    followTabClick(controls, frame);
    frame.panel = panelLayout(view, false, rowCount(overlay));
  }
  // Drawn after tab clicks are settled and before any contents, which it would otherwise paint
  // over.
  drawPanelFrame(controls, frame);
  if (overlay.controlsScreen) {
    drawControlsScreen(controls, frame);
    return;
  }
  drawTabBar(controls, frame);
  if (overlay.tab == kTabStates) {
    drawStatesTab(controls, frame);
  } else if (!drawItemRows(controls, frame)) {
    return;
  }
  // Checked again because handling the tab's contents may have closed the overlay or opened the
  // controls screen.
  if (overlay.open && !overlay.controlsScreen) drawFooter(controls, frame.panel);
}
