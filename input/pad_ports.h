#pragma once
// The two pad ports behind the libpad replacements: their shared state, the
// scripted override, the 32-byte DualShock 2 report, the actuator bytes and
// the pads' save-state record. Button words are active-low (a clear bit is a
// pressed button); stick bytes run 0-255 with 0x80 at the centre.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

class StateWriter;

constexpr int32_t kPadPortCount = 2;
constexpr size_t kPadReportSize = 32;
constexpr size_t kPadActuatorCount = 6;
constexpr uint16_t kPadNoButtons = 0xFFFF;
constexpr uint8_t kPadStickCentre = 0x80;

// Bit numbers of the button word.
enum PadButtonBit : uint8_t {
  kPadSelect = 0,
  kPadL3 = 1,
  kPadR3 = 2,
  kPadStart = 3,
  kPadUp = 4,
  kPadRight = 5,
  kPadDown = 6,
  kPadLeft = 7,
  kPadL2 = 8,
  kPadR2 = 9,
  kPadL1 = 10,
  kPadR1 = 11,
  kPadTriangle = 12,
  kPadCircle = 13,
  kPadCross = 14,
  kPadSquare = 15,
};

constexpr bool isPadButtonPressed(uint16_t buttons, PadButtonBit bit) { return (buttons & (1u << bit)) == 0; }
constexpr void pressPadButton(uint16_t& buttons, PadButtonBit bit) {
  buttons = static_cast<uint16_t>(buttons & ~(1u << bit));
}

// Default values are the reset values.
struct PadPortState {
  uint8_t open = 0;
  uint8_t analog = 0;
  uint8_t pressureMode = 0;
  uint8_t sourceOverride = 0;
  // Set when a runtime-supplied pad source made the last report; none exists.
  uint8_t sourceBackend = 0;
  uint8_t lastReadOk = 0;
  uint16_t buttonMask = 0xFFFF;
  uint32_t dmaAddr = 0;
  uint32_t reqState = 0;
  // One-shot answer of the next scePadGetState: 5 after a command.
  uint32_t pendingState = 0;
  uint16_t buttonsRaw = kPadNoButtons;
  uint8_t rx = kPadStickCentre;
  uint8_t ry = kPadStickCentre;
  uint8_t lx = kPadStickCentre;
  uint8_t ly = kPadStickCentre;
  uint8_t l2Analog = 0;
  uint8_t r2Analog = 0;
  uint16_t triggersValid = 0;
  std::array<uint8_t, kPadReportSize> lastReadBytes{};
  uint32_t readCount = 0;
  uint32_t lastReadAddr = 0;
  std::array<uint8_t, kPadActuatorCount> actAlign{0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
  uint8_t smallMotor = 0;
  uint8_t largeMotor = 0;
  // The motor values last handed to the host pad, each byte times 257.
  uint16_t sentLarge = 0;
  uint16_t sentSmall = 0;
  uint8_t rumbleSent = 0;
};

// The pad state a report is built from.
struct PadInput {
  uint16_t buttons = kPadNoButtons;
  uint8_t rx = kPadStickCentre;
  uint8_t ry = kPadStickCentre;
  uint8_t lx = kPadStickCentre;
  uint8_t ly = kPadStickCentre;
  uint8_t l2Analog = 0;
  uint8_t r2Analog = 0;
  uint16_t triggersValid = 0;
};

// The port modes a report is written in.
struct PadReportModes {
  uint8_t analog = 0;
  uint8_t pressureMode = 0;
  uint16_t buttonMask = 0xFFFF;
};

// The input script's pad; once active it answers every read of both ports.
struct PadOverride {
  PadInput input;
  bool active = false;
};

struct PadDebugPort {
  uint8_t open = 0;
  uint8_t analog = 0;
  uint8_t pressureMode = 0;
  uint8_t sourceOverride = 0;
  uint8_t sourceBackend = 0;
  uint8_t lastReadOk = 0;
  uint16_t buttonMask = 0;
  uint16_t buttonsRaw = 0;
  uint32_t dmaAddr = 0;
  uint32_t reqState = 0;
  uint32_t readCount = 0;
  uint32_t lastReadAddr = 0;
  uint8_t rx = 0;
  uint8_t ry = 0;
  uint8_t lx = 0;
  uint8_t ly = 0;
  std::array<uint8_t, kPadReportSize> lastReadBytes{};
};

// The debugger's copy of the override and both ports.
struct PadDebugSnapshot {
  uint8_t overrideActive = 0;
  uint16_t overrideButtons = 0;
  uint8_t overrideRx = 0;
  uint8_t overrideRy = 0;
  uint8_t overrideLx = 0;
  uint8_t overrideLy = 0;
  // Pad reads are not logged, so this stays 0.
  int32_t readLogCount = 0;
  std::array<PadDebugPort, kPadPortCount> ports{};
};

std::mutex& padPortMutex();
// Index = port; guarded by padPortMutex.
std::array<PadPortState, kPadPortCount>& padPorts();
std::mutex& padOverrideMutex();
// Guarded by padOverrideMutex.
PadOverride& padOverride();
std::atomic<uint32_t>& padFrameCounter();

// Stops the motors and sets both ports to their reset values; the caller
// holds padPortMutex.
void resetPadPorts();
// Values are cut to the report's widths: buttons to 16 bits, sticks to a byte.
void setPadOverride(int32_t buttons, int32_t lx, int32_t ly, int32_t rx, int32_t ry);
PadDebugSnapshot getPadDebugSnapshot();

// -1 ... 1 to 0 ... 255 with 0 at 128; NaN gives the centre.
uint8_t axisToPadByte(float value);

// Builds the report of an open port into `report` (32 bytes, the guest's at
// `address`) and records it in the port; false, with nothing written, for
// any other port or slot and for a closed port.
bool buildPadReport(int32_t port, int32_t slot, uint8_t* report, uint32_t address);
void writePadReport(const PadInput& input, const PadReportModes& modes, uint8_t* report);
// Adds host input to a report's pad state: the port's controller, and on
// port 0 the key and mouse bindings and the mouse-camera stick; nothing while
// host menus hold input back, or without window focus.
void mergeHostInput(int32_t port, uint8_t analog, PadInput& input);

struct PadMotors {
  uint8_t small = 0;
  uint8_t large = 0;
};
// The motors that six actuator data bytes drive under the port's alignment.
PadMotors decodePadMotors(const std::array<uint8_t, kPadActuatorCount>& alignment, const uint8_t* data);
// Records motor values as handed to the host pad; false when the pad already
// has them (or, before anything was handed over, when both are 0), unless forced.
bool recordMotorSend(PadPortState& port, PadMotors motors, bool force = false);

// The "PAD1" record of both ports and the frame counter, 160 bytes.
constexpr size_t kPadRecordSize = 160;
void padSaveState(StateWriter& writer);
// Reads the record at cursor and advances it; a short or foreign record
// returns false and changes nothing.
bool padLoadState(const uint8_t* data, size_t size, size_t& cursor);
