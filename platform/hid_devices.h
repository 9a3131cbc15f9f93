#pragma once
// HID devices as the pad reader sees them: listed by vendor, opened
// read-write or else read-only, read without waiting, written with a time
// limit, and waited on together with one wake signal. The system layer is an
// interface so that the reader runs against scripted devices in tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class HidBus : uint8_t { other, usb, bluetooth };

struct HidDeviceInfo {
  std::string path;  // the device node, stable while the device stays
  uint16_t vendorId = 0;
  uint16_t productId = 0;
  HidBus bus = HidBus::other;
  std::string productString;  // UTF-8, empty when the device names none
};

// The top-level collection and the longest report of each kind in bytes,
// the report id byte included.
struct HidDeviceCaps {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  uint16_t inputReportLength = 0;
  uint16_t outputReportLength = 0;
  uint16_t featureReportLength = 0;
};

enum class HidIoStatus : uint8_t { done, wouldBlock, timedOut, failed };

struct HidIoResult {
  HidIoStatus status = HidIoStatus::failed;
  size_t bytes = 0;
  int error = 0;  // errno of a failure
};

class HidDevice {
 public:
  virtual ~HidDevice() = default;
  virtual bool writable() const = 0;
  virtual const HidDeviceCaps& caps() const = 0;
  // One input report, or wouldBlock when none is waiting.
  virtual HidIoResult read(std::span<uint8_t> buffer) = 0;
  // timedOut when the report has not gone out within timeoutMs; it may
  // still go out later.
  virtual HidIoResult write(std::span<const uint8_t> report, int timeoutMs) = 0;
  // buffer[0] holds the report id on entry.
  virtual HidIoResult getFeature(std::span<uint8_t> buffer) = 0;
};

class HidSystem {
 public:
  virtual ~HidSystem() = default;
  // False when this system offers no HID devices; asked once.
  virtual bool load() = 0;
  virtual std::vector<HidDeviceInfo> enumerate(uint16_t vendorId) = 0;
  // Null when the device opens neither read-write nor read-only.
  virtual std::unique_ptr<HidDevice> open(const HidDeviceInfo& info) = 0;
  // Waits until wake() was called, one of devices (all opened by this
  // system) has a report or an error to read, or timeoutMs passed (-1: no
  // limit). Bit i of readyMask is set for devices[i]. False when the wait
  // itself failed.
  virtual bool wait(std::span<HidDevice* const> devices, int timeoutMs, uint32_t& readyMask) = 0;
  virtual void wake() = 0;
};

// The system's HID devices: hidraw nodes found through udev.
HidSystem& systemHid();

// The errors with which a read or write says the device is gone.
bool isHidDisconnectError(int error);

// The collection and report lengths a report descriptor declares; a
// truncated item ends the walk with what came before it.
HidDeviceCaps parseHidReportDescriptor(std::span<const uint8_t> descriptor);

}  // namespace platform
