/*
 * Checks and carries out Load, Save and Delete on the numbered slots. Availability is judged from
 * the browser's table, not from the disk, so each action that changes or may change a slot file
 * marks the table for a rescan. Delete works at once, while Load and Save are posted to the
 * runtime.
 */
#include "host/save_slots.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/host_controls.h"
#include "runtime/ps2_runtime.h"

namespace {

int32_t clampedSlot(int32_t slot) { return std::clamp(slot, 1, kBrowserSlotCount); }

// Slots count from 1 and the table from 0: slot 7 is clamped to 5 and reads entry 4.
const SaveStateSlotInfo& slotInfo(const SaveSlots& slots, int32_t slot) {
  return slots.browser.slots[static_cast<size_t>(clampedSlot(slot) - 1)];
}

// A file that is already gone also reports failure, because remove then returns false without
// setting an error.
void deleteSlot(HostControls& controls, int32_t slot) {
  std::error_code error;
  const bool removed = std::filesystem::remove(controls.runtime.saveStateSlotPath(slot), error) && !error;
  controls.slots.browser.refreshPending = 1;
  if (removed) {
    showMessage(controls, "Deleted Slot " + std::to_string(slot));
    // Save is available for every slot, so the rescan below keeps this selection.
    controls.slots.selectedAction = kSlotSave;
  } else {
    showMessage(controls, "Failed to delete Slot " + std::to_string(slot), false);
  }
  refreshSaveSlotsIfPending(controls);
}

}  // namespace

bool isSlotActionAvailable(const SaveSlots& slots, int32_t slot, int32_t action) {
  const SaveStateSlotInfo& info = slotInfo(slots, slot);
  switch (action) {
    case kSlotLoad: return info.exists != 0 && info.valid != 0;
    case kSlotSave: return true;
    case kSlotDelete: return info.exists != 0;
    default: return false;
  }
}

void selectSaveSlot(SaveSlots& slots, int32_t slot) {
  if (isSlotActionAvailable(slots, slot, slots.selectedAction)) return;
  const SaveStateSlotInfo& info = slotInfo(slots, slot);
  slots.selectedAction = info.exists != 0 && info.valid != 0 ? kSlotLoad : kSlotSave;
}

void refreshSaveSlotsIfPending(HostControls& controls) {
  if (controls.headless || controls.slots.browser.refreshPending == 0) return;
  refreshSaveStateSlots(controls.slots.browser, controls.runtime);
  selectSaveSlot(controls.slots, controls.slots.current);
}

void requestSlotState(HostControls& controls, int32_t kind, int32_t slot) {
  controls.runtime.requestSaveState(kind, controls.runtime.saveStateSlotPath(slot));
  controls.slots.browser.refreshPending = 1;
  closeQuickSettings(controls);
}

void runSaveSlotAction(HostControls& controls, int32_t slot, int32_t action) {
  const int32_t number = clampedSlot(slot);
  // Set before the availability check, so a refused action still moves the current slot.
  controls.slots.current = number;
  if (!isSlotActionAvailable(controls.slots, number, action)) return;
  switch (action) {
    case kSlotLoad: requestSlotState(controls, kSaveStateRequestLoad, number); break;
    case kSlotSave: requestSlotState(controls, kSaveStateRequestSave, number); break;
    case kSlotDelete: deleteSlot(controls, number); break;
    default: break;
  }
}
