#pragma once
// The five save-state slots as the user drives them: the current slot, the
// browser's table of what the slot files hold, and the action the browser
// has selected. Main thread only.

#include <cstdint>

#include "persist/machine/save_state_browser.h"

struct HostControls;

enum SlotAction : int32_t { kSlotLoad = 0, kSlotSave = 1, kSlotDelete = 2 };
inline constexpr int32_t kSlotActionCount = 3;

struct SaveSlots {
  int32_t current = 1;  // 1..5
  SaveStateBrowser browser;
  int32_t selectedAction = kSlotLoad;
  uint64_t lastGeneration = 0;  // the save-state generation last seen
};

// Load needs a valid file, Delete any file, Save nothing; the slot is clamped to 1..5.
bool isSlotActionAvailable(const SaveSlots& slots, int32_t slot, int32_t action);
// Keeps the selected action when the slot allows it, else Save for an empty
// or unusable slot and Load for a valid one.
void selectSaveSlot(SaveSlots& slots, int32_t slot);
// Rescans the slot files when a rescan is pending; nothing in headless mode.
void refreshSaveSlotsIfPending(HostControls& controls);
// Makes the slot current and runs the action; an unavailable Load or Delete
// does nothing at all. A Load or Save closes the overlay.
void runSaveSlotAction(HostControls& controls, int32_t slot, int32_t action);
// A save or load asked for in the overlay: the request, a pending rescan
// and the overlay closed; the result arrives through the status mailbox.
void requestSlotState(HostControls& controls, int32_t kind, int32_t slot);
