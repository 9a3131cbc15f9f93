#pragma once
// The silent audio device on a clock the driver advances by hand, opened
// once per process, so the players' sounds are mixed deterministically.

#include "rl/raylib.h"
#include "rl/rl_silent_audio.h"

inline bool openFuzzAudioDevice() {
  static const bool ready = [] {
    SetTraceLogLevel(LOG_NONE);
    rlForceSilentAudioDevice(true);
    InitAudioDevice();
    return IsAudioDeviceReady();
  }();
  return ready;
}
