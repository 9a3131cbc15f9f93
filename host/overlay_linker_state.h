#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// An open view-setup correction: the uncorrected arguments, put back into the
// view record when the call returns to its caller.
struct ViewSetupSlot {
  uint8_t active = 0;
  uint32_t view = 0;
  uint32_t callerReturnAddress = 0;
  uint32_t stackPointer = 0;
  float savedF12 = 0.0f, savedF14 = 0.0f, savedF16 = 0.0f, savedF18 = 1.0f;
  float savedExtra = 0.0f;
  uint8_t extraValid = 0;
};

struct ViewScaleSlot {
  uint8_t active = 0;
  uint32_t view = 0;
  uint32_t callerReturnAddress = 0;
  uint32_t stackPointer = 0;
  float savedScaleX = 1.0f;
  float savedF12 = 0.0f;
};

// The HUD hooks' bookkeeping for calls that may be suspended; one per thread.
struct OverlayLinkerState {
  int32_t drawNesting = 0;
  ViewScaleSlot scaleSlots[8];
  ViewSetupSlot viewSlots[8];
  uint8_t anchorX2Valid = 0;
  uint8_t anchorX1Valid = 0;
  float anchorX2 = 0.0f;
  float anchorX1 = 0.0f;
  uint8_t viewResyncActive = 0;
};

OverlayLinkerState& overlayLinkerState();

// The save-state participant "vorlane.overlay_linker".
inline constexpr char kOverlayLinkerStateName[] = "vorlane.overlay_linker";
bool overlayLinkerIsIdle();
void saveOverlayLinkerState(std::vector<uint8_t>& out);
bool loadOverlayLinkerState(const uint8_t* data, size_t size, size_t& offset);
