// The overlay's States tab: the five slots on the left, the current slot's
// thumbnail, facts and its Load, Save and Delete buttons on the right.
#include <algorithm>
#include <array>
#include <string>

#include "host/host_controls.h"
#include "host/quick_settings_parts.h"
#include "persist/save_state_summary.h"
#include "runtime/ps2_runtime.h"

namespace {

// The fourth number of each colour is its alpha; below 255 what lies behind the overlay shows
// through.
constexpr Color kCurrentRowFill{30, 96, 118, 228};
constexpr Color kCurrentRowOutline{110, 235, 250, 235};
constexpr Color kOddRowFill{15, 31, 44, 190};
constexpr Color kEvenRowFill{12, 25, 36, 190};
constexpr Color kRowOutline{42, 92, 112, 165};
constexpr Color kSlotTitle{195, 222, 232, 255};
constexpr Color kStatusEmpty{115, 145, 160, 190};
constexpr Color kStatusSize{135, 215, 225, 225};
constexpr Color kStatusInvalid{235, 125, 115, 230};
constexpr Color kBadgeFill{20, 140, 155, 225};
constexpr Color kBadgeOutline{145, 255, 245, 235};
constexpr Color kBadgeText{235, 255, 255, 255};
constexpr Color kLineEmpty{125, 155, 170, 210};
constexpr Color kLineTime{145, 200, 215, 220};
constexpr Color kLineTimeCurrent{185, 245, 250, 245};
constexpr Color kLineCorrupt{240, 140, 130, 235};
constexpr Color kPaneFill{12, 28, 40, 225};
constexpr Color kPaneOutline{55, 145, 165, 200};
constexpr Color kThumbnailBox{6, 14, 22, 245};
constexpr Color kPlaceholderOutline{40, 88, 108, 130};
constexpr Color kPlaceholderInvalid{240, 130, 120, 240};
constexpr Color kPlaceholderOther{150, 195, 210, 225};
constexpr Color kPlaceholderSecond{115, 150, 168, 210};
constexpr Color kThumbnailOutline{85, 215, 235, 230};
constexpr Color kThumbnailOutlineNone{50, 125, 145, 195};
constexpr Color kPaneLine{42, 102, 122, 165};
constexpr Color kPaneTitle{175, 248, 255, 255};
constexpr Color kPaneSize{140, 230, 220, 245};
constexpr Color kPaneNoSize{120, 145, 160, 200};
constexpr Color kPaneTime{195, 225, 235, 240};
constexpr Color kPaneLabel{135, 200, 215, 215};
constexpr Color kPaneCannotLoad{240, 135, 125, 235};
constexpr Color kPaneNoState{130, 165, 180, 215};

// The colours of a button that can be used. A highlighted one has no text colour here, as
// drawButtons writes its label in white.
struct ButtonColours {
  Color fill;
  Color outline;
  Color text;
  Color highlightedFill;
  Color highlightedOutline;
};
// Indexed by action number in the same order as kButtonLabels, so both tables have to change
// together.
constexpr std::array<ButtonColours, kSlotActionCount> kButtonColours{{
    {{18, 52, 66, 220}, {56, 138, 152, 205}, {190, 242, 245, 245}, {26, 118, 126, 240}, {125, 250, 240, 245}},
    {{20, 48, 68, 220}, {58, 128, 156, 205}, {195, 235, 248, 245}, {32, 100, 138, 240}, {120, 235, 255, 245}},
    {{54, 26, 32, 215}, {140, 72, 82, 205}, {240, 185, 190, 240}, {135, 44, 54, 240}, {255, 140, 145, 245}},
}};
constexpr Color kUnavailableFill{22, 30, 38, 165};
constexpr Color kUnavailableOutline{52, 70, 82, 140};
constexpr Color kUnavailableText{102, 122, 134, 175};
constexpr std::array<const char*, kSlotActionCount> kButtonLabels{"Load", "Save", "Delete"};

enum class SlotState { empty, invalid, valid };

// The exists field is asked first, so the valid field of a slot without a file has no effect.
SlotState slotState(const SaveStateSlotInfo& info) {
  if (info.exists == 0) return SlotState::empty;
  return info.valid != 0 ? SlotState::valid : SlotState::invalid;
}

// Slots count from 1 while the arrays count from 0. The slot must lie between 1 and
// kBrowserSlotCount, as nothing here checks it.
const SaveStateSlotInfo& slotInfo(const HostControls& controls, int32_t slot) {
  return controls.slots.browser.slots[static_cast<size_t>(slot - 1)];
}

const Texture2D& slotThumbnail(const HostControls& controls, int32_t slot) {
  return controls.slots.browser.thumbnails[static_cast<size_t>(slot - 1)];
}

float toFloat(int value) { return static_cast<float>(value); }

void drawLine(int fromX, int toX, int y, Color colour) {
  DrawLineEx(Vector2{toFloat(fromX), toFloat(y)}, Vector2{toFloat(toX), toFloat(y)}, 1.0f, colour);
}

// Steps in the given direction, -1 or 1, past actions the current slot does not offer. Adding the
// count first keeps the remainder from going negative: with three actions, left from 0 gives (0 +
// 3 - 1) % 3 = 2. After a full round without an available action the selection stays as it was.
void moveSelectedAction(SaveSlots& slots, int direction) {
  int32_t action = slots.selectedAction;
  for (int stepCount = 0; stepCount < kSlotActionCount; ++stepCount) {
    action = (action + kSlotActionCount + direction) % kSlotActionCount;
    if (isSlotActionAvailable(slots, slots.current, action)) {
      slots.selectedAction = action;
      return;
    }
  }
}

// The Up and Down keys and the mouse on a row all change the slot through here, so selectSaveSlot
// hears of each such change.
void makeCurrent(HostControls& controls, int32_t slot) {
  controls.slots.current = slot;
  selectSaveSlot(controls.slots, slot);
}

struct SlotRowText {
  // Null for a valid state, whose row shows the file size in this place.
  const char* status;
  Color statusColour;
  std::string secondLine;
  Color secondColour;
};

SlotRowText slotRowText(const SaveStateSlotInfo& info, bool current) {
  switch (slotState(info)) {
    case SlotState::empty: return {"Empty", kStatusEmpty, "Empty Slot", kLineEmpty};
    case SlotState::invalid: return {"Invalid", kStatusInvalid, "Corrupt Save State", kLineCorrupt};
    case SlotState::valid: break;
  }
  // The size is left to drawSlotRow, which formats it only for a row that is not current, since
  // the badge takes that place otherwise.
  return {nullptr, kStatusSize, formatLocalTimestamp(info.saveTime, true), current ? kLineTimeCurrent : kLineTime};
}

// Reads the mouse before it draws, so a row that becomes current already looks so in this frame.
void drawSlotRow(HostControls& controls, const OverlayFrame& frame, const StatesPaneLayout& pane,
                 const SlotRowLayout& rows, int32_t slot) {
  const PanelLayout& panel = frame.panel;
  // Rows are placed by their title line, and the box begins 5 pixels above it. With a pitch of 40,
  // slot 3 lies 80 pixels below slot 1.
  const int titleY = panel.firstRowY + 9 + (slot - 1) * rows.pitch;
  const Rectangle area = overlayRect(pane.listX, titleY - 5, pane.listWidth, rows.height);
  // Hovering is enough to change the slot; no click is needed.
  if (frame.hoveredInUse(area) || frame.leftClicked(area)) makeCurrent(controls, slot);
  const bool current = controls.slots.current == slot;
  if (current) {
    drawBox(area, kCurrentRowFill, kCurrentRowOutline, 1.5f);
  } else {
    drawBox(area, slot % 2 == 1 ? kOddRowFill : kEvenRowFill, kRowOutline, 1.0f);
  }
  DrawText(("Slot " + std::to_string(slot)).c_str(), panel.x + 22, titleY, 15, current ? WHITE : kSlotTitle);
  const SaveStateSlotInfo& info = slotInfo(controls, slot);
  const SlotRowText text = slotRowText(info, current);
  const int right = pane.listX + pane.listWidth;
  if (current) {
    // The 10 extra pixels are the 5 on each side of the text, so the badge follows the measured
    // width.
    const int width = MeasureText("F1 Active", 11) + 10;
    const Rectangle badge = overlayRect(right - 6 - width, titleY, width, 17);
    drawBox(badge, kBadgeFill, kBadgeOutline, 1.0f);
    DrawText("F1 Active", static_cast<int>(badge.x) + 5, titleY + 3, 11, kBadgeText);
  } else {
    const std::string status = text.status != nullptr ? text.status : formatByteSize(info.fileSize);
    drawTextRightAligned(status, right - 8, titleY + 2, 12, text.statusColour);
  }
  DrawText(text.secondLine.c_str(), panel.x + 22, titleY + rows.secondLineOffset, 12, text.secondColour);
}

// The thumbnail is stored at a fixed 2:1 whatever the picture's shape, so it
// is drawn at the display's ratio; a slot without one gets a 2:1 placeholder.
Rectangle slotPictureBox(const HostControls& controls, const PanelLayout& panel, const StatesPaneLayout& pane,
                         const Texture2D& thumbnail) {
  // The same test as in drawThumbnail, so that the box has the display's shape just when a
  // thumbnail fills it.
  const bool hasShape = thumbnail.id != 0 && thumbnail.width >= 1 && thumbnail.height >= 1;
  const PictureBox box = thumbnailBox(panel, pane, hasShape ? controls.runtime.displayAspectRatio() : 2.0f);
  return Rectangle{box.x, box.y, box.width, box.height};
}

void drawPlaceholder(const Rectangle& box, SlotState state) {
  // Leaves 8 pixels on each side but never shrinks below 10: a box 20 wide gets a frame of 10, not
  // 4.
  const Rectangle inner{box.x + 8.0f, box.y + 8.0f, std::max(box.width - 16.0f, 10.0f), std::max(box.height - 16.0f, 10.0f)};
  DrawRectangleLinesEx(inner, 1.0f, kPlaceholderOutline);
  // These are the texts for an empty slot; the two other states replace them below.
  const char* first = "Empty Slot";
  const char* second = "Click Save or press F1 in-game";
  if (state == SlotState::valid) {
    first = "No Thumbnail";
    second = "Legacy state without preview";
  } else if (state == SlotState::invalid) {
    first = "Invalid Save State";
    second = "Corrupt or incompatible file";
  }
  // The text height is counted from the top of the box, so box.y is taken off again. A box at y
  // 100 with height 80 has its centre at 140, which puts the lines at offsets 24 and 46.
  const int centreY = static_cast<int>(box.y + box.height / 2.0f);
  drawTextCentred(first, box, centreY - 16 - static_cast<int>(box.y), 17,
                  state == SlotState::invalid ? kPlaceholderInvalid : kPlaceholderOther);
  drawTextCentred(second, box, centreY + 6 - static_cast<int>(box.y), 12, kPlaceholderSecond);
}

void drawThumbnail(const HostControls& controls, const PanelLayout& panel, const StatesPaneLayout& pane) {
  const int32_t slot = controls.slots.current;
  const Texture2D& thumbnail = slotThumbnail(controls, slot);
  const Rectangle box = slotPictureBox(controls, panel, pane, thumbnail);
  // The ground is drawn first for the thumbnail and the placeholder alike, and the outline last,
  // so that neither covers the edge.
  DrawRectangleRec(box, kThumbnailBox);
  const bool drawn = thumbnail.id != 0 && thumbnail.width >= 1 && thumbnail.height >= 1;
  if (drawn) {
    const Rectangle source{0.0f, 0.0f, toFloat(thumbnail.width), toFloat(thumbnail.height)};
    DrawTexturePro(thumbnail, source, box, Vector2{0.0f, 0.0f}, 0.0f, WHITE);
  } else {
    drawPlaceholder(box, slotState(slotInfo(controls, slot)));
  }
  DrawRectangleLinesEx(box, 1.5f, drawn ? kThumbnailOutline : kThumbnailOutlineNone);
}

// The label loses characters from its end until it fits beside the time.
std::string fittedLabel(std::string label, int room) {
  while (label.size() >= 5 && MeasureText(label.c_str(), 12) > room) label.pop_back();
  // The loop stops at four characters, so a label of that length comes back even when it is wider
  // than the room.
  return label;
}

void drawSlotFacts(const HostControls& controls, const StatesPaneLayout& pane) {
  const int32_t slot = controls.slots.current;
  const SaveStateSlotInfo& info = slotInfo(controls, slot);
  const int left = pane.paneX + 10;
  const int right = pane.paneX + pane.paneWidth - 10;
  const int buttonY = pane.buttonY;
  drawLine(left, right, buttonY - 52, kPaneLine);
  DrawText(("Slot " + std::to_string(slot) + "  [F1 Active]").c_str(), left, buttonY - 47, 15, kPaneTitle);
  const SlotState state = slotState(info);
  // Returns before the size, time and title are read, as a slot without a file has none to show.
  if (state == SlotState::empty) {
    drawTextRightAligned("--", right, buttonY - 46, 14, kPaneNoSize);
    DrawText("No save state stored in this slot yet", left, buttonY - 27, 13, kPaneNoState);
    return;
  }
  drawTextRightAligned(formatByteSize(info.fileSize), right, buttonY - 46, 14, kPaneSize);
  // An invalid file still has a size, drawn above, but its time and title are not shown.
  if (state == SlotState::invalid) {
    DrawText("File cannot be loaded (corrupt or unsupported)", left, buttonY - 27, 12, kPaneCannotLoad);
    return;
  }
  const std::string time = formatLocalTimestamp(info.saveTime, false);
  DrawText(time.c_str(), left, buttonY - 27, 13, kPaneTime);
  const int timeWidth = MeasureText(time.c_str(), 13);
  // The label's room is the pane less the time and 32 pixels: two margins of 10 and a gap of 12.
  // Below 37 pixels of room it is left out. In a pane 300 wide, a time 150 wide leaves 118, while
  // one 232 wide leaves 36 and so no label.
  if (info.title.empty() || pane.paneWidth < timeWidth + 69) return;
  drawTextRightAligned(fittedLabel(info.title, pane.paneWidth - timeWidth - 32), right, buttonY - 26, 12, kPaneLabel);
}

// A click that runs a Load or Save closes the overlay and ends the drawing.
void drawButtons(HostControls& controls, const OverlayFrame& frame, const StatesPaneLayout& pane) {
  // The 36 pixels are two margins of 10 and two gaps of 8. A pane 336 wide gives buttons of 100,
  // starting at 10, 118 and 226.
  const int width = (pane.paneWidth - 36) / 3;
  // Centres text 15 pixels high. In a view lower than 560 the extra pixel only matters for an even
  // button height: 26 gives an offset of 6 instead of 5, while 27 gives 6 both ways.
  const int textOffset = (pane.buttonHeight + (frame.view.height < 560 ? 1 : 0) - 15) / 2;
  for (int32_t action = 0; action < kSlotActionCount; ++action) {
    const Rectangle area =
        overlayRect(pane.paneX + 10 + action * (width + 8), pane.buttonY, width, pane.buttonHeight);
    SaveSlots& slots = controls.slots;
    const bool available = isSlotActionAvailable(slots, slots.current, action);
    // Hovering moves the same selection as the Left and Right keys, so mouse and keyboard share
    // one highlight.
    if (available && frame.hoveredInUse(area)) slots.selectedAction = action;
    if (available && frame.leftClicked(area)) {
      runSaveSlotAction(controls, slots.current, action);
      if (!controls.overlay.open) return;
    }
    const ButtonColours& colours = kButtonColours[static_cast<size_t>(action)];
    const char* label = kButtonLabels[static_cast<size_t>(action)];
    // Asked again instead of using the value from above, because the action just run can change
    // it: after a Delete the slot may have nothing left to delete.
    if (!isSlotActionAvailable(slots, slots.current, action)) {
      drawBox(area, kUnavailableFill, kUnavailableOutline, 1.0f);
      drawTextCentred(label, area, textOffset, pane.buttonFont, kUnavailableText);
    } else if (slots.selectedAction == action) {
      drawBox(area, colours.highlightedFill, colours.highlightedOutline, 1.5f);
      drawTextCentred(label, area, textOffset, pane.buttonFont, WHITE);
    } else {
      drawBox(area, colours.fill, colours.outline, 1.0f);
      drawTextCentred(label, area, textOffset, pane.buttonFont, colours.text);
    }
  }
}

}  // namespace

// The pending refresh comes first, since the choice rests on what the slot holds now. Load is
// preselected where it is possible and Save otherwise, so a confirm right after entering never
// deletes.
void enterStatesTab(HostControls& controls) {
  refreshSaveSlotsIfPending(controls);
  SaveSlots& slots = controls.slots;
  slots.selectedAction = isSlotActionAvailable(slots, slots.current, kSlotLoad) ? kSlotLoad : kSlotSave;
}

void handleStatesTabKeys(HostControls& controls, const MenuKeys& keys) {
  refreshSaveSlotsIfPending(controls);
  SaveSlots& slots = controls.slots;
  // Wraps within 1 to kBrowserSlotCount. With five slots, up from 1 gives (1 + 3) % 5 + 1 = 5 and
  // up from 3 gives 6 % 5 + 1 = 2; down from 5 gives 1.
  if (keys.up) makeCurrent(controls, (slots.current + kBrowserSlotCount - 2) % kBrowserSlotCount + 1);
  if (keys.down) makeCurrent(controls, slots.current % kBrowserSlotCount + 1);
  if (keys.left) moveSelectedAction(slots, -1);
  if (keys.right) moveSelectedAction(slots, 1);
  // The erase key deletes whichever button is highlighted, so it checks the availability of Delete
  // itself.
  if (keys.erase && isSlotActionAvailable(slots, slots.current, kSlotDelete)) {
    runSaveSlotAction(controls, slots.current, kSlotDelete);
  }
  // Comes after the arrow keys, so it acts on the slot and action they chose in the same call.
  if (keys.confirm) runSaveSlotAction(controls, slots.current, slots.selectedAction);
}

// The rows come first because the mouse can change the current slot there, and the thumbnail,
// facts and buttons then show the new one. The buttons come last because a click on them can
// change the slots or close the overlay, after which nothing more is drawn from the old state.
void drawStatesTab(HostControls& controls, const OverlayFrame& frame) {
  refreshSaveSlotsIfPending(controls);
  const PanelLayout& panel = frame.panel;
  const StatesPaneLayout pane = statesPaneLayout(panel, frame.view.height);
  const SlotRowLayout rows = slotRowLayout(panel.contentHeight);
  for (int32_t slot = 1; slot <= kBrowserSlotCount; ++slot) drawSlotRow(controls, frame, pane, rows, slot);
  // Filled before the pane's contents, which it would otherwise cover.
  drawBox(overlayRect(pane.paneX, panel.firstRowY + 4, pane.paneWidth, panel.contentHeight - 8), kPaneFill,
          kPaneOutline, 1.0f);
  drawThumbnail(controls, panel, pane);
  drawSlotFacts(controls, pane);
  drawButtons(controls, frame, pane);
}
