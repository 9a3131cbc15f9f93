#pragma once
// One open hidraw node. Reads never wait; a write goes out on a writer
// thread of the device's own, because the kernel sends USB reports
// synchronously and a stuck pad would otherwise hold the reader.

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/hid_devices.h"

namespace platform {

class HidrawDevice final : public HidDevice {
 public:
  // Takes the descriptor, opened non-blocking; any descriptor that moves
  // whole reports (a packet socket in tests) will do.
  HidrawDevice(int descriptor, bool writable, HidDeviceCaps caps);
  ~HidrawDevice() override;
  HidrawDevice(const HidrawDevice&) = delete;
  HidrawDevice& operator=(const HidrawDevice&) = delete;

  bool writable() const override { return writable_; }
  const HidDeviceCaps& caps() const override { return caps_; }
  HidIoResult read(std::span<uint8_t> buffer) override;
  HidIoResult write(std::span<const uint8_t> report, int timeoutMs) override;
  HidIoResult getFeature(std::span<uint8_t> buffer) override;
  int descriptor() const { return descriptor_; }

 private:
  void writerLoop();
  HidIoResult writeWhole(const std::vector<uint8_t>& report);

  const int descriptor_;
  const bool writable_;
  const HidDeviceCaps caps_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<uint8_t> queued_;
  bool hasQueued_ = false;
  bool busy_ = false;  // a report is queued or being written
  bool stopping_ = false;
  HidIoResult result_;
  // Ends a write that waits for room when the device closes.
  int stopSignal_ = -1;
  std::thread writer_;
};

}  // namespace platform
