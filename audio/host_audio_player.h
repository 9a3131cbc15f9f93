#pragma once

#include <atomic>

// Movie audio and sound clips on the host. The runtime tells it whether the
// window's audio device is open; without one nothing is played.
class HostAudioPlayer {
 public:
  void setAudioDeviceReady(bool ready) { deviceReady_.store(ready, std::memory_order_release); }
  bool isAudioDeviceReady() const { return deviceReady_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> deviceReady_{false};
};
