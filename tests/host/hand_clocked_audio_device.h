// The silent audio device with a clock the test drives by hand, open for as
// long as the object lives: a stream buffer frees only when the test says so.
#pragma once

#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"

class HandClockedAudioDevice {
 public:
  HandClockedAudioDevice() {
    SetTraceLogLevel(LOG_NONE);
    rlForceSilentAudioDevice(true);
    InitAudioDevice();
  }
  ~HandClockedAudioDevice() { CloseAudioDevice(); }
  HandClockedAudioDevice(const HandClockedAudioDevice&) = delete;
  HandClockedAudioDevice& operator=(const HandClockedAudioDevice&) = delete;

  bool ready() const { return IsAudioDeviceReady(); }
};
