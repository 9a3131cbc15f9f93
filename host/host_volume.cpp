#include "host/host_volume.h"

#include <algorithm>
#include <cmath>

#include "host/host_controls.h"
#include "rl/raylib.h"
#include "runtime/ps2_runtime.h"

float hostVolumeTarget(const LoopSettings& settings, bool paused, bool focused) {
  if (settings.muted || paused || (settings.muteUnfocused && !focused)) return 0.0f;
  return std::clamp(static_cast<float>(settings.volume) * 0.01f, 0.0f, 1.0f);
}

std::optional<float> masterVolumeChange(float target, float lastApplied) {
  if (std::fabs(target - lastApplied) <= 0.0001f) return std::nullopt;
  return target;
}

void applyHostVolume(HostControls& controls, bool focused) {
  if (!IsAudioDeviceReady()) return;
  const bool paused = controls.runtime.paused.load(std::memory_order_acquire) != 0;
  const float target = hostVolumeTarget(controls.settings, paused, focused);
  if (const std::optional<float> change = masterVolumeChange(target, controls.lastMasterVolume)) {
    SetMasterVolume(*change);
    controls.lastMasterVolume = *change;
  }
}
