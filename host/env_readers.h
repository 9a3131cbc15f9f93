#pragma once

#include "host/setting_values.h"
#include "runtime/runtime_initialize.h"

// Readers of the settings variables. Each reads the environment on every
// call and never fails: an unusable value gives the default.

bool isSettingsSaveDisabled();
// Off only for values beginning with "0", "f", "n" or "of" (any case).
bool vsyncFromEnv();

AspectMode aspectModeFromEnv();
bool hudAspect4x3FromEnv();
bool mipmapsFromEnv();
HostDisplayFilterMode displayFilterFromEnv();
FrameInterpMode frameInterpModeFromEnv();
int sharpnessFromEnv();
bool ditherFromEnv();
float gammaFromEnv();
PostFxMode postFxFromEnv();
bool pauseUnfocusedFromEnv();
int fastForwardSpeedFromEnv();
int volumeFromEnv();
bool mutedFromEnv();
bool muteUnfocusedFromEnv();
bool kbmControlPresetFromEnv();
GsBackendChoice gsBackendFromEnv();

// VORLANE_DEADZONE clamped to 0 ... 0.5; 0.12 when unset or unusable.
float stickDeadzoneFromEnv();
