/*
 * Turns the game's actuator bytes into two motor strengths and filters out sends that repeat what
 * the pad already has.
 */
#include "input/pad_ports.h"

namespace {

constexpr uint8_t kSmallMotorSlot = 0x00;
constexpr uint8_t kLargeMotorSlot = 0x01;
// Spreads a byte over the full 16-bit range: 255 * 257 = 65535.
constexpr uint16_t kByteToMotorSpeed = 257;

}  // namespace

PadMotors decodePadMotors(const std::array<uint8_t, kPadActuatorCount>& alignment, const uint8_t* data) {
  PadMotors motors;
  // A slot aligned to neither motor, such as the default 0xFF, is ignored; if two slots name the
  // same motor, the later one wins.
  for (size_t slot = 0; slot < kPadActuatorCount; ++slot) {
    // The small motor is on or off: 1 switches it fully on.
    if (alignment[slot] == kSmallMotorSlot) motors.small = data[slot] == 1 ? 0xFF : data[slot];
    if (alignment[slot] == kLargeMotorSlot) motors.large = data[slot];
  }
  return motors;
}

bool recordMotorSend(PadPortState& port, PadMotors motors, bool force) {
  const uint16_t large = motors.large * kByteToMotorSpeed;
  const uint16_t small = motors.small * kByteToMotorSpeed;
  const bool unchanged = port.rumbleSent != 0 ? port.sentLarge == large && port.sentSmall == small
                                              : large == 0 && small == 0;
  if (unchanged && !force) return false;
  port.sentLarge = large;
  port.sentSmall = small;
  port.rumbleSent = 1;
  return true;
}
