#pragma once
// The Sony HID pad reader: up to two DualShock 4, DualSense or DualSense
// Edge pads, read over USB or Bluetooth on a thread of its own, which also
// sends their rumble and light bar within rate limits.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "input/hid_pad_reports.h"
#include "input/hid_pads.h"
#include "platform/hid_devices.h"

// One open pad; the reader thread alone touches it.
struct HidPadDevice {
  bool open = false;
  bool writable = false;
  std::string path;
  std::unique_ptr<platform::HidDevice> handle;
  uint8_t type = 0;
  uint8_t connection = 0;
  uint16_t productId = 0;
  std::string name;
  uint16_t inputReportLength = 0;
  uint16_t outputReportLength = 0;
  bool readPending = false;
  std::vector<uint8_t> inputBuffer;
  uint8_t btSequence = 0;
  uint8_t sentSmall = 0;
  uint8_t sentLarge = 0;
  bool rumbleSent = false;
  int64_t lastRumbleMs = 0;
  bool needsSetup = false;
  bool forceOutput = false;
  bool lightSent = false;
  bool fadeWasActive = false;
  HidLightColor sentColor = kDualShock4LightBar;
  int64_t lastLightMs = 0;
  uint64_t lastFadeSequence = 0;
  uint32_t writeFailures = 0;
};

struct HidRumbleRequest {
  uint8_t small = 0;
  uint8_t large = 0;
  bool dirty = false;  // not sent yet
  bool stop = false;   // a request of zeros, sent at once
};

struct HidLightRequest {
  bool active = false;
  HidLightColor color = kDualShock4LightBar;
  int64_t startMs = 0;
  uint32_t durationMs = 0;
  uint64_t sequence = 0;
};

class HidPadManager final : public HidPadReader {
 public:
  // The program's reader: the system's HID devices and the steady clock.
  static HidPadManager& instance();
  HidPadManager(platform::HidSystem& system, int64_t (*clockMs)());
  ~HidPadManager() override;
  HidPadManager(const HidPadManager&) = delete;
  HidPadManager& operator=(const HidPadManager&) = delete;

  void start() override;
  bool getState(int slot, HidPadState& state) override;
  bool anyConnected() override;
  void setRumble(int slot, uint8_t small, uint8_t large) override;
  void setLightBar(int r, int g, int b, int durationMs) override;
  void stopOutputs() override;
  // Ends the reader: every pad gets its final report and the thread is joined.
  void stop();

 private:
  bool loadApi();
  bool stopRequested();
  void wake();
  void readerLoop();
  void scan();
  void openPad(const platform::HidDeviceInfo& info);
  bool readBluetoothFeature(platform::HidDevice& device, uint8_t type, uint16_t featureReportLength);
  bool startRead(int slot);
  void storeState(int slot, const HidDecodedInput& decoded);
  void closeDevice(int slot, bool sendFinalReport);
  int openCount() const;
  // Milliseconds until the outputs next need attention; none without a deadline.
  std::optional<int64_t> serviceOutputs(int64_t now);
  // False when the device must be closed.
  bool sendOutput(HidPadDevice& device, HidOutputRequest request);

  platform::HidSystem& system_;
  int64_t (*const clockMs_)();
  std::optional<bool> apiLoaded_;

  std::mutex runMutex_;
  bool running_ = false;
  bool outputsEnabled_ = false;
  bool stopRequested_ = false;
  std::thread readerThread_;

  std::array<HidPadDevice, kHidPadSlotCount> devices_;

  std::mutex stateMutex_;
  std::array<HidPadState, kHidPadSlotCount> states_{};

  std::mutex outputMutex_;
  std::array<HidRumbleRequest, kHidPadSlotCount> rumbleRequests_{};
  HidLightRequest lightRequest_;
  std::array<bool, kHidPadSlotCount> rumbleActive_{};
};
