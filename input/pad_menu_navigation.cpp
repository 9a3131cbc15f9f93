/*
 * Turns the first controller's held inputs into one-poll pulses for host menus. Each poll reduces
 * a snapshot to held flags, then compares them with the navigation state of the previous poll
 * under the menu lock. Directions repeat while held; buttons fire only on the press.
 */
#include "input/host_input.h"
#include "input/host_input_sources.h"
#include "input/host_input_state.h"
#include "input/pad_ports.h"

namespace {

// Both limits lie 65 steps from the centre: 128 - 63 and 193 - 128.
constexpr uint8_t kStickPushedLow = 63;
constexpr uint8_t kStickPushedHigh = 193;
constexpr int64_t kFirstRepeatMs = 350;
constexpr int64_t kRepeatMs = 110;

struct MenuInputs {
  std::array<bool, kMenuDirectionCount> directions{};  // up, down, left, right
  std::array<bool, kMenuButtonCount> buttons{};         // confirm, back, l1, r1, menu
};

MenuInputs heldMenuInputs(const HostInputSnapshot& snapshot) {
  const HostControllerState& pad = snapshot.controllers[0];
  // Reporting nothing held also clears the remembered state in the poll, so a button still down
  // when focus returns pulses again.
  if (!snapshot.valid || !snapshot.windowReady || !snapshot.focused || pad.connected == 0) return {};
  const auto pressed = [&](PadButtonBit bit) { return isPadButtonPressed(pad.buttons, bit); };
  MenuInputs held;
  held.directions = {pressed(kPadUp) || pad.ly <= kStickPushedLow, pressed(kPadDown) || pad.ly >= kStickPushedHigh,
                     pressed(kPadLeft) || pad.lx <= kStickPushedLow, pressed(kPadRight) || pad.lx >= kStickPushedHigh};
  // Three ways to ask for the menu share one flag, so switching between them without a gap gives
  // no second pulse.
  const bool menu = pad.homePressed != 0 || (pressed(kPadSelect) && pressed(kPadR3)) ||
                    (pressed(kPadL3) && pressed(kPadR3));
  held.buttons = {pressed(kPadCross), pressed(kPadCircle), pressed(kPadL1), pressed(kPadR1), menu};
  return held;
}

// A held direction pulses at once, then after the first delay, then at the repeat rate.
bool directionPulse(MenuNavigationState& state, size_t index, bool held, int64_t now) {
  const bool wasHeld = state.directionHeld[index];
  state.directionHeld[index] = held;
  if (!held) return false;
  if (!wasHeld) {
    state.nextPulseMs[index] = now + kFirstRepeatMs;
    return true;
  }
  if (now < state.nextPulseMs[index]) return false;
  // Counts from now, not from the missed deadline, so a late poll causes no burst. Held from 1000
  // ms with prompt polls, a direction pulses at 1000, 1350 and 1460.
  state.nextPulseMs[index] = now + kRepeatMs;
  return true;
}

bool buttonPulse(MenuNavigationState& state, size_t index, bool held) {
  const bool pulse = held && !state.buttonHeld[index];
  state.buttonHeld[index] = held;
  return pulse;
}

}  // namespace

PadMenuNavigation pollPadMenuNavigation() {
  const MenuInputs held = heldMenuInputs(copyHostInputSnapshot());
  std::lock_guard lock(menuNavMutex());
  MenuNavigationState& state = hostInputState().navigation;
  const int64_t now = steadyClockMs();
  std::array<bool, kMenuDirectionCount> directions{};
  for (size_t index = 0; index < directions.size(); ++index)
    directions[index] = directionPulse(state, index, held.directions[index], now);
  std::array<bool, kMenuButtonCount> buttons{};
  for (size_t index = 0; index < buttons.size(); ++index) buttons[index] = buttonPulse(state, index, held.buttons[index]);
  return {directions[0], directions[1], directions[2], directions[3], buttons[0],
          buttons[1],    buttons[2],    buttons[3],    buttons[4]};
}

void resetPadMenuNavigation() {
  std::lock_guard lock(menuNavMutex());
  // Forgets what was held, so an input still down pulses at the next poll.
  hostInputState().navigation = MenuNavigationState{};
}
