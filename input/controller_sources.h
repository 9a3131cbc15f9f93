#pragma once
// The capture's three controller sources, taken in order into the free
// controllers of a new snapshot.

#include <array>

#include "input/host_input.h"

struct HostInputState;
class WindowInput;

class ControllerSlots {
 public:
  explicit ControllerSlots(std::array<HostControllerState, kHostControllerCount>& controllers)
      : controllers_(controllers) {}
  bool full() const { return filled_ >= kHostControllerCount; }
  HostControllerState& takeNext() { return controllers_[static_cast<size_t>(filled_++)]; }

 private:
  std::array<HostControllerState, kHostControllerCount>& controllers_;
  int filled_ = 0;
};

// Each returns how many pads of its source are connected, also those left
// out because both controllers were already taken.
int captureHidPads(ControllerSlots& slots, float deadzone);
int captureXInputPads(ControllerSlots& slots, float deadzone, HostInputState& state);
// Skips pads that the HID reader or XInput already gave, by their names.
void captureWindowGamepads(ControllerSlots& slots, float deadzone, int hidCount, int xinputCount,
                           WindowInput& window, HostInputState& state);
