/*
 * Builds the byte report a game reads from a pad port. buildPadReport copies the open port's
 * modes, takes the input from an active override or else from the host, encodes it, and then
 * records the result in the port. The port mutex is taken once for the copy and again for the
 * recording, and this code does not hold it while the input is gathered.
 */
#include <cmath>
#include <cstring>

#include "input/pad_ports.h"

namespace {

// The button bit behind each pressure byte, bytes 8 to 19 in order.
constexpr std::array<PadButtonBit, 12> kPressureButtonBits = {
    kPadRight, kPadLeft, kPadUp, kPadDown, kPadTriangle, kPadCircle, kPadCross, kPadSquare, kPadL1, kPadL2, kPadR1, kPadR2};
constexpr size_t kFirstPressureByte = 8;

// Pressure mode counts only with analog on: analog 0 gives 0x41 whatever pressureMode holds,
// analog alone gives 0x73 and both give 0x79.
uint8_t modeId(const PadReportModes& modes) {
  if (modes.analog == 0) return 0x41;
  return modes.pressureMode != 0 ? 0x79 : 0x73;
}

uint8_t pressureOf(const PadInput& input, const PadReportModes& modes, PadButtonBit bit) {
  // A button whose bit is missing from the port's button mask reports 0, even while it is held.
  if (modes.pressureMode == 0 || (modes.buttonMask & (1u << bit)) == 0) return 0;
  // Analog triggers report their travel, pressed or not.
  if (input.triggersValid != 0) {
    // A travel of 0 falls through to the plain button state, so L2 pressed without any travel
    // still gives 0xFF, while a travel of 0x40 is reported as 0x40.
    if (bit == kPadL2 && input.l2Analog != 0) return input.l2Analog;
    if (bit == kPadR2 && input.r2Analog != 0) return input.r2Analog;
  }
  return isPadButtonPressed(input.buttons, bit) ? 0xFF : 0x00;
}

// The port's modes when it is open; false for any other port, slot or a closed port.
bool copyOpenPortModes(int32_t port, int32_t slot, PadReportModes& modes) {
  if (port < 0 || port >= kPadPortCount || slot != 0) return false;
  std::lock_guard lock(padPortMutex());
  const PadPortState& state = padPorts()[port];
  if (state.open == 0) return false;
  modes = {state.analog, state.pressureMode, state.buttonMask};
  return true;
}

bool takeOverride(PadInput& input) {
  std::lock_guard lock(padOverrideMutex());
  if (!padOverride().active) return false;
  input = padOverride().input;
  return true;
}

// The port indexes the array unchecked; buildPadReport gets here only after copyOpenPortModes has
// accepted it.
void recordReport(int32_t port, const PadInput& input, bool fromOverride, const uint8_t* report, uint32_t address) {
  std::lock_guard lock(padPortMutex());
  PadPortState& state = padPorts()[port];
  state.buttonsRaw = input.buttons;
  state.rx = input.rx;
  state.ry = input.ry;
  state.lx = input.lx;
  state.ly = input.ly;
  state.l2Analog = input.l2Analog;
  state.r2Analog = input.r2Analog;
  state.triggersValid = input.triggersValid;
  std::memcpy(state.lastReadBytes.data(), report, kPadReportSize);
  state.sourceOverride = fromOverride ? 1 : 0;
  state.sourceBackend = 0;
  state.lastReadOk = 1;
  state.lastReadAddr = address;
  ++state.readCount;
}

}  // namespace

uint8_t axisToPadByte(float value) {
  // NaN has to be caught first: fmax returns its other operand for NaN, so the stick would read as
  // -1 and end up at byte 0.
  if (std::isnan(value)) return kPadStickCentre;
  const float clamped = std::fmin(std::fmax(value, -1.0f), 1.0f);
  // Maps -1 to 0 and 1 to 255; 0 gives 127.5, which round takes away from zero to 128.
  return static_cast<uint8_t>(std::round(std::fma(127.5f, clamped, 127.5f)));
}

void writePadReport(const PadInput& input, const PadReportModes& modes, uint8_t* report) {
  // Clearing the whole report leaves byte 0 at 0, as nothing below sets it.
  std::memset(report, 0, kPadReportSize);
  report[1] = modeId(modes);
  // Low byte first: buttons 0xBFFF become 0xFF in byte 2 and 0xBF in byte 3.
  report[2] = static_cast<uint8_t>(input.buttons);
  report[3] = static_cast<uint8_t>(input.buttons >> 8);
  report[4] = input.rx;
  report[5] = input.ry;
  report[6] = input.lx;
  report[7] = input.ly;
  for (size_t index = 0; index < kPressureButtonBits.size(); ++index) {
    report[kFirstPressureByte + index] = pressureOf(input, modes, kPressureButtonBits[index]);
  }
}

bool buildPadReport(int32_t port, int32_t slot, uint8_t* report, uint32_t address) {
  PadReportModes modes;
  if (!copyOpenPortModes(port, slot, modes)) return false;
  PadInput input;
  const bool fromOverride = takeOverride(input);
  // An active override replaces the host input entirely; the two are not mixed.
  if (!fromOverride) mergeHostInput(port, modes.analog, input);
  writePadReport(input, modes, report);
  recordReport(port, input, fromOverride, report, address);
  return true;
}
