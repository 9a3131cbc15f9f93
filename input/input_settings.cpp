#include "input/input_settings.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string_view>

namespace {

constexpr std::array<const char*, 24> kActionNames = {
    "up",     "down",   "left",  "right", "square",  "cross",    "circle", "triangle",
    "l1",     "r1",     "l2",    "r2",    "start",   "select",   "l3",     "r3",
    "ls_up",  "ls_down", "ls_left", "ls_right", "rs_up", "rs_down", "rs_left", "rs_right"};

struct MouseCameraSettings {
  bool on = false;
  float sensitivity = 1.0f;
  bool invertY = false;
};

std::atomic<int> controlPreset{kControlPresetClassic};
std::atomic<float> deadzone{0.12f};
std::atomic<bool> rumble{true};

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

MouseCameraSettings& mouseCamera() {
  static MouseCameraSettings settings;
  return settings;
}

std::map<std::string, std::string>& customBindings() {
  static std::map<std::string, std::string> bindings;
  return bindings;
}

bool isActionName(std::string_view name) {
  return std::find(kActionNames.begin(), kActionNames.end(), name) != kActionNames.end();
}

}  // namespace

ControlPreset getControlPreset() { return static_cast<ControlPreset>(controlPreset.load(std::memory_order_relaxed)); }

void setControlPreset(ControlPreset preset) { controlPreset.store(preset, std::memory_order_relaxed); }

void setStickDeadzone(float value) { deadzone.store(std::isfinite(value) ? std::clamp(value, 0.0f, 0.5f) : 0.12f); }

float stickDeadzone() { return deadzone.load(); }

bool isRumbleEnabled() { return rumble.load(); }

void setRumbleEnabled(bool on) { rumble.store(on); }

bool isMouseCameraEnabled() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return mouseCamera().on;
}

float getMouseSensitivity() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return mouseCamera().sensitivity;
}

bool isMouseInvertY() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return mouseCamera().invertY;
}

void setMouseCamera(bool on, float sensitivity, bool invertY) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  mouseCamera() = MouseCameraSettings{on, std::isfinite(sensitivity) ? std::clamp(sensitivity, 0.1f, 5.0f) : 1.0f,
                                      invertY};
}

void applyControlBindings(const std::map<std::string, std::string>& bindings) {
  std::map<std::string, std::string> accepted;
  for (const auto& [action, keys] : bindings) {
    if (isActionName(action) && !keys.empty()) accepted.emplace(action, keys);
  }
  std::lock_guard<std::mutex> lock(settingsMutex());
  customBindings() = std::move(accepted);
}

std::map<std::string, std::string> serializeControlBindings() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return customBindings();
}
