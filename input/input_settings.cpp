/*
 * Keeps each input setting in an atomic of its own, so a reader on any thread gets a whole value
 * without locking. Setters bring values into range before storing them, and getters return them
 * unchecked. Values set together are still stored one by one, so a reader in between can see the
 * new camera flag with the old sensitivity. Only the rumble switch acts beyond its value: it also
 * refreshes both ports under the port lock.
 */
#include "input/input_settings.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "input/pad_ports.h"
#include "input/pad_rumble.h"

namespace {

constexpr float kDefaultDeadzone = 0.12f;
constexpr float kDefaultSensitivity = 1.0f;

std::atomic<int> controlPreset{kControlPresetClassic};
std::atomic<float> deadzone{kDefaultDeadzone};
std::atomic<bool> rumble{true};
std::atomic<bool> mouseCamera{false};
std::atomic<float> mouseSensitivity{kDefaultSensitivity};
std::atomic<bool> mouseInvertY{false};
std::atomic<bool> padInputSuppressed{false};

}  // namespace

ControlPreset getControlPreset() { return static_cast<ControlPreset>(controlPreset.load(std::memory_order_relaxed)); }

void setControlPreset(ControlPreset preset) {
  // Any value but the KBM preset is stored as classic, so the cast in getControlPreset always
  // yields a named preset.
  controlPreset.store(preset == kControlPresetKbm ? kControlPresetKbm : kControlPresetClassic,
                      std::memory_order_relaxed);
}

void setStickDeadzone(float value) {
  // The finite test has to come first, because std::clamp passes NaN through.
  deadzone.store(std::isfinite(value) ? std::clamp(value, 0.0f, 0.5f) : kDefaultDeadzone);
}

float stickDeadzone() { return deadzone.load(); }

bool isRumbleEnabled() { return rumble.load(); }

void setRumbleEnabled(bool on) {
  rumble.store(on);
  std::lock_guard lock(padPortMutex());
  for (int32_t port = 0; port < kPadPortCount; ++port) refreshPortRumble(port, !on);
}

bool isMouseCameraEnabled() { return mouseCamera.load(); }

void setMouseCameraEnabled(bool on) { mouseCamera.store(on); }

float getMouseSensitivity() { return mouseSensitivity.load(); }

bool isMouseInvertY() { return mouseInvertY.load(); }

void setMouseCamera(bool on, float sensitivity, bool invertY) {
  mouseCamera.store(on);
  mouseSensitivity.store(std::isfinite(sensitivity) ? std::clamp(sensitivity, 0.1f, 5.0f) : kDefaultSensitivity);
  mouseInvertY.store(invertY);
}

bool isPadInputSuppressed() { return padInputSuppressed.load(); }

void setPadInputSuppressed(bool on) { padInputSuppressed.store(on); }
