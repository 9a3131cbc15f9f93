#pragma once
// The slot browser's table: what the five slot files hold, read without
// restoring them, with each slot's thumbnail as a texture. Refreshed and
// released on the main thread, which owns the graphics context.

#include <array>
#include <cstdint>

#include "persist/save_state_summary.h"
#include "rl/raylib.h"

class PS2Runtime;

inline constexpr int32_t kBrowserSlotCount = 5;

using SaveStateSlotInfo = SaveStateSummary;

struct SaveStateBrowser {
  std::array<SaveStateSlotInfo, kBrowserSlotCount> slots;  // slots 1 to 5
  std::array<Texture2D, kBrowserSlotCount> thumbnails{};   // id 0: none
  uint8_t refreshPending = 1;
};

// Reads slots 1 to 5 again and makes their thumbnails, opaque; clears refreshPending.
void refreshSaveStateSlots(SaveStateBrowser& browser, const PS2Runtime& runtime);
void unloadSaveStateThumbnails(SaveStateBrowser& browser);
