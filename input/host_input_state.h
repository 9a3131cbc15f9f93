#pragma once
// What the capture and the mouse camera keep between frames. The main thread
// owns it, except where a field names its lock or is atomic.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "input/host_input.h"
#include "input/xinput_table.h"

constexpr int kMenuDirectionCount = 4;  // up, down, left, right
constexpr int kMenuButtonCount = 5;     // confirm, back, l1, r1, menu
constexpr int kRaylibGamepadCount = 4;

struct MenuNavigationState {
  std::array<bool, kMenuDirectionCount> directionHeld{};
  std::array<int64_t, kMenuDirectionCount> nextPulseMs{};
  std::array<bool, kMenuButtonCount> buttonHeld{};
};

struct HostInputState {
  HostInputSnapshot snapshot;  // hostInputMutex
  uint8_t padMenuRequest = 0;  // hostInputMutex
  uint8_t menuComboHeld = 0;   // hostInputMutex
  std::array<uint8_t, kXInputUserCount> xinputSeen{};
  // Set once the pad's trigger axes left their rest band; only then are they trusted.
  std::array<uint8_t, kRaylibGamepadCount> raylibTriggerSeen{};
  uint8_t lastFocused = 0;
  MenuNavigationState navigation;  // menuNavMutex
};

HostInputState& hostInputState();
std::mutex& menuNavMutex();
// Set while a nonzero vibration runs on the XInput user; either thread.
std::array<std::atomic<uint8_t>, kXInputUserCount>& xinputVibrating();

// The stick word: bits 0-7 right stick X, bits 8-15 Y, bit 16 while the mouse moves it.
constexpr uint32_t kMouseStickIdle = 0x8080;
constexpr uint32_t kMouseStickActive = 0x10000;

struct MouseCameraState {
  uint8_t cursorCaptured = 0;
  float smoothX = 0.0f;
  float smoothY = 0.0f;
  // Read by pad reads on the game thread.
  std::atomic<int64_t> wheelUpDeadlineMs{0};
  std::atomic<int64_t> wheelDownDeadlineMs{0};
  std::atomic<uint32_t> stickWord{kMouseStickIdle};
};

MouseCameraState& mouseCameraState();

// Back to the state before the first poll.
void resetHostInput();
