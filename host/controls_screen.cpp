// The overlay's screen for the 24 pad-action bindings: two columns of
// actions with their bindings, a reset of them all and the way back.
#include <array>
#include <map>
#include <string>

#include "host/env_readers.h"
#include "host/host_controls.h"
#include "host/quick_settings_parts.h"
#include "input/input_bindings.h"
#include "input/input_settings.h"

namespace {

// The order is the pad action numbering, because padActionLabel uses the action itself as the
// index. The first twelve entries fill the left column, the rest the right. Dropping an entry
// still compiles, but leaves a null pointer at the end of the array.
constexpr std::array<const char*, kPadActionCount> kActionLabels{
    "D-Pad Up",    "D-Pad Down",   "D-Pad Left",   "D-Pad Right",   "Square",     "Cross",
    "Circle",      "Triangle",     "L1",           "R1",            "L2",         "R2",
    "Start",       "Select",       "L3",           "R3",            "L-Stick Up", "L-Stick Down",
    "L-Stick Left", "L-Stick Right", "R-Stick Up", "R-Stick Down", "R-Stick Left", "R-Stick Right"};

// Action 11 (R2) ends the left column and action 12 (Start) opens the right one. The button row
// and the footer sit below this many rows, with 12 and 13 written out in drawButton and
// drawScreenFooter, so the three must change together.
constexpr int32_t kActionsPerColumn = 12;

constexpr Color kHint{150, 215, 225, 235};
constexpr Color kHintCapturing{255, 230, 120, 255};
constexpr Color kSelectedRowFill{30, 96, 118, 220};
constexpr Color kSelectedRowOutline{110, 235, 250, 220};
constexpr Color kOddRowStripe{16, 32, 44, 140};
constexpr Color kCaptureRowFill{110, 75, 20, 235};
constexpr Color kCaptureRowOutline{255, 220, 100, 255};
constexpr Color kActionLabel{195, 220, 230, 255};
constexpr Color kBindingCapturing{255, 240, 140, 255};
constexpr Color kBindingCustom{140, 255, 185, 255};
constexpr Color kBindingPreset{140, 215, 230, 255};
constexpr Color kSeparator{50, 120, 140, 180};
constexpr Color kStatus{120, 225, 215, 235};
constexpr Color kLegend{170, 195, 210, 220};

struct ButtonColours {
  Color fill;
  Color outline;
  Color selectedFill;
  Color selectedOutline;
};
constexpr ButtonColours kResetAllColours{
    {48, 28, 34, 210}, {130, 70, 80, 200}, {120, 48, 56, 230}, {255, 140, 145, 240}};
constexpr ButtonColours kBackColours{
    {20, 48, 64, 210}, {50, 120, 140, 200}, {30, 96, 118, 230}, {110, 235, 250, 240}};

// Only marks the capture in the overlay's state; no key is read here. The selection moves along,
// so the row stays highlighted once the capture is over.
void startCapture(HostControls& controls, int32_t action) {
  QuickSettingsOverlay& overlay = controls.overlay;
  overlay.controlsSelection = action;
  overlay.captureAction = action;
  overlay.capturing = true;
}

// The binding is cleared before persistSettings runs, so the cleared state is what gets persisted.
// The text that persistSettings returns becomes the tail of the message.
void resetAction(HostControls& controls, int32_t action) {
  clearActionBinding(action);
  showMessage(controls, std::string("Reset ") + padActionLabel(action) + persistSettings(controls));
}

void resetAllActions(HostControls& controls) {
  resetControlBindings();
  showMessage(controls, "Controls reset to preset" + persistSettings(controls));
}

// Worked out once per frame and handed to both the mouse pass and the drawing pass, so the areas
// hit and the areas drawn cannot drift apart.
struct ScreenGeometry {
  int columnWidth = 0;
  int font = 0;
  int textLift = 0;  // from a row's top to its texts
};

// The 34 is a margin of 12 on each side plus the gap of 10 between the columns: a panel 634 wide
// gets columns of 300. A row height of 28 gives font 14 and a lift of 6; a height of 22 counts as
// short and gives font 13 and a lift of 3.
ScreenGeometry screenGeometry(const PanelLayout& panel) {
  const int rowHeight = panel.rowHeight;
  const bool shortRows = rowHeight < 24;
  return {(panel.width - 34) / 2, shortRows ? 13 : 14, (rowHeight + (shortRows ? 1 : 0) - 14) / 2 - 1};
}

// Action 14 (L3) falls in column 1, row 2. The area is 2 lower in height than the row, which
// leaves a gap between neighbours.
Rectangle actionArea(const PanelLayout& panel, const ScreenGeometry& geometry, int32_t action) {
  const int column = action / kActionsPerColumn;
  const int row = action % kActionsPerColumn;
  return overlayRect(panel.x + 12 + column * (geometry.columnWidth + 10), panel.firstRowY + row * panel.rowHeight,
                     geometry.columnWidth, panel.rowHeight - 2);
}

void drawAction(const HostControls& controls, const OverlayFrame& frame, const ScreenGeometry& geometry,
                const std::map<std::string, std::string>& custom, int32_t action) {
  const QuickSettingsOverlay& overlay = controls.overlay;
  const Rectangle area = actionArea(frame.panel, geometry, action);
  const bool captured = overlay.capturing && overlay.captureAction == action;
  const bool selected = overlay.controlsSelection == action;
  // A captured row is normally the selected one too, as startCapture sets both, so the capture has
  // to be tested first to show its own colours.
  if (captured) {
    drawBox(area, kCaptureRowFill, kCaptureRowOutline, 1.5f);
  } else if (selected) {
    drawBox(area, kSelectedRowFill, kSelectedRowOutline, 1.0f);
  } else if (action % kActionsPerColumn % 2 == 1) {
    // The parity is that of the row within its column, so actions 1 and 13, side by side in row 1,
    // are both striped.
    DrawRectangleRec(area, kOddRowStripe);
  }
  const int x = static_cast<int>(area.x);
  const int y = static_cast<int>(area.y) + geometry.textLift;
  DrawText(padActionLabel(action), x + 8, y, geometry.font, selected || captured ? WHITE : kActionLabel);
  const std::string binding = captured ? "[Press Key...]" : describeActionBinding(action);
  // Being present in the map under its padActionName is what marks a binding as custom; the footer
  // counts the same map.
  const Color colour = captured ? kBindingCapturing : (custom.count(padActionName(action)) ? kBindingCustom : kBindingPreset);
  drawTextRightAligned(binding, x + geometry.columnWidth - 8, y, geometry.font, colour);
}

// Hovering moves the same selection the keys move, so mouse and keyboard share one highlight. If
// both buttons click in one frame, the left one wins and the row is captured, not reset.
void followActionMouse(HostControls& controls, const OverlayFrame& frame, const ScreenGeometry& geometry,
                       int32_t action) {
  const Rectangle area = actionArea(frame.panel, geometry, action);
  if (frame.hoveredInUse(area)) controls.overlay.controlsSelection = action;
  if (frame.leftClicked(area)) {
    startCapture(controls, action);
  } else if (frame.rightClicked(area)) {
    resetAction(controls, action);
  }
}

// False when the click went back to the tabs.
bool drawButton(HostControls& controls, const OverlayFrame& frame, const ScreenGeometry& geometry, int32_t button) {
  const PanelLayout& panel = frame.panel;
  // Reset All stands under the left column and Back under the right one: 22 is the margin of 12
  // plus the column gap of 10.
  const int x = button == kControlsResetAll ? panel.x + 12 : panel.x + geometry.columnWidth + 22;
  const Rectangle area = overlayRect(x, panel.firstRowY + 12 * panel.rowHeight + 2, geometry.columnWidth,
                                     panel.rowHeight - 2);
  QuickSettingsOverlay& overlay = controls.overlay;
  // The mouse is handled before the colours are picked, so a button lights up in the same frame
  // the pointer reaches it.
  if (frame.hoveredInUse(area)) overlay.controlsSelection = button;
  if (frame.leftClicked(area)) {
    if (button == kControlsBack) {
      overlay.controlsScreen = false;
      // Back returns before its button is drawn and the caller then stops as well. Reset All goes
      // on and draws its button as usual.
      return false;
    }
    resetAllActions(controls);
  }
  const ButtonColours& colours = button == kControlsResetAll ? kResetAllColours : kBackColours;
  const bool selected = overlay.controlsSelection == button;
  drawBox(area, selected ? colours.selectedFill : colours.fill, selected ? colours.selectedOutline : colours.outline,
          1.0f);
  const char* label = button == kControlsResetAll ? "Reset All to Preset" : "< Back to Controls";
  drawTextCentred(label, area, (panel.rowHeight - geometry.font - 2) / 2, geometry.font, WHITE);
  return true;
}

// The override count comes from a map taken before the buttons ran, so a click on Reset All in
// this frame is not yet part of it.
void drawScreenFooter(const PanelLayout& panel, const std::map<std::string, std::string>& custom) {
  const float lineY = static_cast<float>(panel.firstRowY + 13 * panel.rowHeight + 3);
  DrawLineEx(Vector2{static_cast<float>(panel.x + 12), lineY}, Vector2{static_cast<float>(panel.x + panel.width - 12), lineY},
             1.0f, kSeparator);
  const std::string status =
      std::string("Active Preset: ") + (getControlPreset() == kControlPresetKbm ? "Modern KB+M" : "Classic KB") +
      "  |  Custom Overrides: " + std::to_string(custom.size()) +
      (isSettingsSaveDisabled() ? "  |  Save Off" : "  |  Auto-Saved to [controls]");
  const int textY = panel.firstRowY + 13 * panel.rowHeight;
  DrawText(status.c_str(), panel.x + 16, textY + 10, 13, kStatus);
  DrawText("Green = Custom Override  |  Blue = Preset Default  |  Gamepad buttons auto-mapped", panel.x + 16,
           textY + 28, 13, kLegend);
}

}  // namespace

// A number outside the actions gives an empty text, not null, so the result can be joined to a
// string. The test must come before the cast, which would turn a negative action into a huge
// index.
const char* padActionLabel(int32_t action) {
  return isPadAction(action) ? kActionLabels[static_cast<size_t>(action)] : "";
}

// Back wins over every other key of the frame. After that the selection moves first, and erase and
// confirm act on the row it lands on. Erase does nothing on the two buttons.
void handleControlsScreenKeys(HostControls& controls, const MenuKeys& keys) {
  QuickSettingsOverlay& overlay = controls.overlay;
  if (keys.back) {
    overlay.controlsScreen = false;
    return;
  }
  // A reference into the overlay, so each move is stored at once and the drawing code sees it.
  int32_t& selection = overlay.controlsSelection;
  if (keys.up) selection = controlsSelectionUp(selection);
  if (keys.down) selection = controlsSelectionDown(selection);
  if (keys.left || keys.right) selection = controlsSelectionAcross(selection);
  if (keys.erase && isPadAction(selection)) resetAction(controls, selection);
  if (!keys.confirm) return;
  if (isPadAction(selection)) {
    startCapture(controls, selection);
  } else if (selection == kControlsResetAll) {
    resetAllActions(controls);
  } else if (selection == kControlsBack) {
    overlay.controlsScreen = false;
  }
}

// Runs the mouse over all rows before drawing any of them. With both in one loop, hovering a later
// row would leave an earlier row already drawn as selected, and two rows would be highlighted for
// a frame.
void drawControlsScreen(HostControls& controls, const OverlayFrame& frame) {
  const PanelLayout& panel = frame.panel;
  const bool capturing = controls.overlay.capturing;
  const char* hint = capturing ? "Press any Key, Mouse Button, or Wheel...  [Esc / Circle: Cancel]"
                               : "Click or Enter: Rebind  |  Del / Backspace / Right-Click: Reset Action";
  DrawText(hint, panel.x + 16, panel.y + 45, 13, capturing ? kHintCapturing : kHint);
  const ScreenGeometry geometry = screenGeometry(panel);
  for (int32_t action = 0; action < kPadActionCount; ++action) followActionMouse(controls, frame, geometry, action);
  // Taken after the mouse pass, so a right-click reset shows its new colour in the same frame.
  const std::map<std::string, std::string> custom = serializeControlBindings();
  for (int32_t action = 0; action < kPadActionCount; ++action) drawAction(controls, frame, geometry, custom, action);
  for (int32_t button : {kControlsResetAll, kControlsBack}) {
    if (!drawButton(controls, frame, geometry, button)) return;
  }
  drawScreenFooter(panel, custom);
}
