#pragma once
// The Sony HID pads (DualShock 4, DualSense, DualSense Edge) as the rest of
// the input code reaches them: two slots of pad state, rumble per slot and
// a light-bar flash. A reader fills the slots on a thread of its own (the
// program's is HidPadManager); with none installed there are no HID pads and
// every request does nothing.

#include <cstdint>
#include <string>

// What one input report sets in a slot's state.
struct HidDecodedInput {
  uint16_t buttons = 0xFFFF;  // the PS2 button word, active-low
  uint8_t lx = 0x80;
  uint8_t ly = 0x80;
  uint8_t rx = 0x80;
  uint8_t ry = 0x80;
  uint8_t l2 = 0;
  uint8_t r2 = 0;
  uint8_t psButton = 0;
  uint8_t touchpadButton = 0;
};

struct HidPadState : HidDecodedInput {
  uint8_t connected = 0;
  uint8_t type = 0;        // 1 DualShock 4, 2 DualSense, 3 DualSense Edge
  uint8_t connection = 0;  // 1 USB, 2 Bluetooth
  uint16_t productId = 0;
  std::string name;
};

constexpr int kHidPadSlotCount = 2;
constexpr uint8_t kHidPadTypeDualShock4 = 1;
constexpr uint8_t kHidPadTypeDualSense = 2;
constexpr uint8_t kHidPadTypeDualSenseEdge = 3;
constexpr bool isDualSensePadType(uint8_t type) {
  return type == kHidPadTypeDualSense || type == kHidPadTypeDualSenseEdge;
}
constexpr uint8_t kHidPadConnectionUsb = 1;
constexpr uint8_t kHidPadConnectionBluetooth = 2;

// What a HID pad reader offers; its calls return without waiting for a device.
class HidPadReader {
 public:
  virtual ~HidPadReader() = default;
  // Starts the reader once; cheap when it already runs.
  virtual void start() = 0;
  // The slot's state and whether a pad is open in it; other slots are neutral.
  virtual bool getState(int slot, HidPadState& state) = 0;
  virtual bool anyConnected() = 0;
  virtual void setRumble(int slot, uint8_t small, uint8_t large) = 0;
  virtual void setLightBar(int r, int g, int b, int durationMs) = 0;
  virtual void stopOutputs() = 0;
};

// The calls the capture and the rumble code make, on the installed reader.
void hidPadStart();
bool hidPadGetState(int slot, HidPadState& state);
bool hidPadAnyConnected();
void hidPadSetRumble(int slot, uint8_t small, uint8_t large);
void hidPadSetLightBar(int r, int g, int b, int durationMs);
void hidPadStopOutputs();
