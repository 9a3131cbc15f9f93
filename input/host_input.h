#pragma once
// Host input as the pads see it: once per frame the main thread captures the
// window's keys and mouse and up to two game controllers into one snapshot,
// which pad reads on the game thread copy. Controller N feeds PS2 port N.
// Controllers come from the Sony HID pads, then XInput users 0-3, then the
// window's game pads, each pad taken once.

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

constexpr int kHostControllerCount = 2;
constexpr int kHostKeyCount = 512;
constexpr int kHostMouseButtonCount = 8;

enum HostPadFamily : uint8_t {
  kPadFamilyUnknown = 0,
  kPadFamilyXbox = 1,
  kPadFamilyDualShock4 = 2,
  kPadFamilyDualSense = 3,
  kPadFamilyDualSenseEdge = 4,
  kPadFamilyGeneric = 5,
};

enum HostPadConnection : uint8_t { kPadConnectionUnknown = 0, kPadConnectionWired = 1, kPadConnectionWireless = 2 };

struct HostControllerState {
  uint8_t connected = 0;
  uint8_t family = kPadFamilyUnknown;
  uint8_t connection = kPadConnectionUnknown;
  std::string name;
  int32_t hidSlot = -1;
  int32_t xinputIndex = -1;
  int32_t raylibIndex = -1;
  uint16_t buttons = 0xFFFF;  // the PS2 button word, active-low
  uint8_t lx = 0x80;          // sticks after the deadzone
  uint8_t ly = 0x80;
  uint8_t rx = 0x80;
  uint8_t ry = 0x80;
  uint8_t l2 = 0;
  uint8_t r2 = 0;
  uint8_t hasAnalogTriggers = 0;
  uint8_t homePressed = 0;  // guide or PS button
};

struct HostInputSnapshot {
  bool valid = false;  // false only before the first poll
  bool windowReady = false;
  bool focused = false;
  std::array<uint8_t, kHostKeyCount> keyDown{};  // by key code; entry 0 stays 0
  std::array<uint8_t, kHostMouseButtonCount> mouseDown{};
  std::array<HostControllerState, kHostControllerCount> controllers{};
};

std::mutex& hostInputMutex();
HostInputSnapshot copyHostInputSnapshot();

// Captures the host into the snapshot; a controller that changed leaves its
// port neutral with its rumble record cleared, and losing focus stops all
// motors. Main thread, once per frame.
void pollHostInput();
// True once per press of the guide or PS button or of Select+R3.
bool takePadMenuRequest();

// Pulses of controller 0 for host menus, each true for one call; a held
// direction pulses at once, after 350 ms and then every 110 ms.
struct PadMenuNavigation {
  bool up = false;
  bool down = false;
  bool left = false;
  bool right = false;
  bool confirm = false;
  bool back = false;
  bool l1 = false;
  bool r1 = false;
  bool menu = false;
};
PadMenuNavigation pollPadMenuNavigation();
void resetPadMenuNavigation();

struct HostControllerInfo {
  uint8_t family = kPadFamilyUnknown;
  uint8_t connection = kPadConnectionUnknown;
  std::string name;
};
HostControllerInfo getHostControllerInfo(int index);
bool isHidPadConnected();

// Mouse motion to port 0's right stick (always in mouse-camera mode, with
// the cursor captured, else while the right button is held) and wheel steps
// to short presses. Main thread, once per frame.
void updateMouseCamera();

struct StickBytes {
  uint8_t x = 0x80;
  uint8_t y = 0x80;
};
// A radial deadzone: inside it the stick is centred, the rest of the travel
// is stretched to full range. A non-finite deadzone counts as 0.12.
StickBytes applyStickDeadzone(float x, float y, float deadzone);

uint8_t hostPadFamilyFromName(const std::string& name);
bool isSonyPadName(const std::string& name);
bool isXboxPadName(const std::string& name);
