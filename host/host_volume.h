#pragma once

#include <optional>

struct HostControls;
struct LoopSettings;

// The master volume the settings ask for: silent when muted, paused, or
// unfocused with mute-when-unfocused on; else the volume, 0..1.
float hostVolumeTarget(const LoopSettings& settings, bool paused, bool focused);
// The value to hand the audio device, or nothing when the last one applied
// is within 0.0001 of the target.
std::optional<float> masterVolumeChange(float target, float lastApplied);
// Applies the rule to the audio device; nothing while no device is open.
void applyHostVolume(HostControls& controls, bool focused);
