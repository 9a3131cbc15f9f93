/*
 * Finds hidraw nodes through udev, opens them as HidrawDevice objects and polls them together with
 * an eventfd that wake() signals. load() comes first, because it creates the udev context and the
 * eventfd that the other calls use; before it, enumerate finds nothing and wake does nothing. An
 * entry from enumerate carries the path that open needs, and wait takes the devices that open
 * returned.
 */
#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/hid_devices.h"
#include "platform/hidraw_device.h"

namespace platform {

namespace {

constexpr unsigned kBusUsb = 0x03;
constexpr unsigned kBusBluetooth = 0x05;
// One bit of the ready mask each.
constexpr size_t kMostWaitedDevices = 32;

HidBus busOf(unsigned bus) {
  if (bus == kBusUsb) return HidBus::usb;
  if (bus == kBusBluetooth) return HidBus::bluetooth;
  return HidBus::other;
}

// udev answers null for a missing attribute, from which a std::string must not be built.
std::string textOrEmpty(const char* text) { return text != nullptr ? text : ""; }

// The product string as the device names itself: the USB device's own over
// USB, the HID name (the remote's name) otherwise.
std::string productStringOf(udev_device* hidraw, udev_device* hid, HidBus bus) {
  if (bus == HidBus::usb) {
    udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
    if (usb != nullptr) return textOrEmpty(udev_device_get_sysattr_value(usb, "product"));
  }
  return textOrEmpty(udev_device_get_property_value(hid, "HID_NAME"));
}

bool describe(udev_device* hidraw, uint16_t vendorId, HidDeviceInfo& info) {
  const char* node = udev_device_get_devnode(hidraw);
  // The parent belongs to the hidraw device and goes with it, so it gets no unref of its own.
  udev_device* hid = udev_device_get_parent_with_subsystem_devtype(hidraw, "hid", nullptr);
  if (node == nullptr || hid == nullptr) return false;
  const char* id = udev_device_get_property_value(hid, "HID_ID");
  unsigned bus = 0;
  unsigned vendor = 0;
  unsigned product = 0;
  // HID_ID holds three hex numbers: "0003:00001234:00005678" gives USB, vendor 0x1234 and product
  // 0x5678. The vendor is compared before it is narrowed to 16 bits, so 0x11234 doesn't pass for
  // 0x1234.
  if (id == nullptr || std::sscanf(id, "%x:%x:%x", &bus, &vendor, &product) != 3 || vendor != vendorId) return false;
  info.path = node;
  info.vendorId = static_cast<uint16_t>(vendor);
  info.productId = static_cast<uint16_t>(product);
  info.bus = busOf(bus);
  info.productString = productStringOf(hidraw, hid, info.bus);
  return true;
}

// The kernel needs the size in the request to know how much to copy, so it is asked for first. On
// failure the caps are all zero, and the device can still be opened.
HidDeviceCaps readCaps(int descriptor) {
  int size = 0;
  if (::ioctl(descriptor, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE) return {};
  hidraw_report_descriptor report{};
  report.size = static_cast<uint32_t>(size);
  if (::ioctl(descriptor, HIDIOCGRDESC, &report) < 0) return {};
  return parseHidReportDescriptor({report.value, report.size});
}

class HidrawSystem final : public HidSystem {
 public:
  ~HidrawSystem() override {
    if (wakeSignal_ >= 0) ::close(wakeSignal_);
    if (udev_ != nullptr) udev_unref(udev_);
  }

  bool load() override {
    std::lock_guard lock(mutex_);
    // A failed first attempt is not repeated; later calls return the same answer.
    if (!attempted_) {
      attempted_ = true;
      udev_ = udev_new();
      wakeSignal_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    return udev_ != nullptr && wakeSignal_ >= 0;
  }

  std::vector<HidDeviceInfo> enumerate(uint16_t vendorId) override {
    std::vector<HidDeviceInfo> found;
    udev_enumerate* listing = udev_ != nullptr ? udev_enumerate_new(udev_) : nullptr;
    if (listing == nullptr) return found;
    udev_enumerate_add_match_subsystem(listing, "hidraw");
    udev_enumerate_scan_devices(listing);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing)) {
      udev_device* hidraw = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      // A device can vanish between the scan and this lookup.
      if (hidraw == nullptr) continue;
      HidDeviceInfo info;
      if (describe(hidraw, vendorId, info)) found.push_back(std::move(info));
      udev_device_unref(hidraw);
    }
    udev_enumerate_unref(listing);
    return found;
  }

  std::unique_ptr<HidDevice> open(const HidDeviceInfo& info) override {
    bool writable = true;
    int descriptor = ::open(info.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
      // Any failure to open read-write leads here, and the flag then makes HidrawDevice::write
      // refuse reports.
      writable = false;
      descriptor = ::open(info.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (descriptor < 0) return nullptr;
    // The new object owns the descriptor from here on and closes it.
    return std::make_unique<HidrawDevice>(descriptor, writable, readCaps(descriptor));
  }

  bool wait(std::span<HidDevice* const> devices, int timeoutMs, uint32_t& readyMask) override {
    readyMask = 0;
    if (devices.size() > kMostWaitedDevices) devices = devices.first(kMostWaitedDevices);
    pollfd waits[kMostWaitedDevices + 1];
    // The wake signal takes slot 0, so devices[i] sits in slot i + 1.
    waits[0] = {wakeSignal_, POLLIN, 0};
    for (size_t i = 0; i < devices.size(); ++i) {
      const auto* device = dynamic_cast<const HidrawDevice*>(devices[i]);
      // poll skips a negative descriptor and reports nothing for it, which keeps the later slots
      // in line with their mask bits.
      waits[i + 1] = {device != nullptr ? device->descriptor() : -1, POLLIN, 0};
    }
    const int ready = ::poll(waits, devices.size() + 1, timeoutMs);
    // A signal counts as an early return with an empty mask, not as a failure.
    if (ready < 0) return errno == EINTR;
    if (waits[0].revents != 0) {
      uint64_t count = 0;
      // Reading resets the counter, so several wakes merge into one; left unread, it would make
      // the next poll return at once.
      [[maybe_unused]] const ssize_t drained = ::read(wakeSignal_, &count, sizeof(count));
    }
    for (size_t i = 0; i < devices.size(); ++i) {
      // Errors and hang-ups set the bit too, so that the caller's read picks up the error.
      // devices[2], in slot 3, sets 0x4.
      if (waits[i + 1].revents != 0) readyMask |= 1u << i;
    }
    return true;
  }

  void wake() override {
    if (wakeSignal_ < 0) return;
    const uint64_t one = 1;
    // The count stays until wait reads it, so a wake that comes before the wait is not lost.
    [[maybe_unused]] const ssize_t written = ::write(wakeSignal_, &one, sizeof(one));
  }

 private:
  std::mutex mutex_;
  bool attempted_ = false;
  udev* udev_ = nullptr;
  int wakeSignal_ = -1;
};

}  // namespace

HidSystem& systemHid() {
  static HidrawSystem system;
  return system;
}

// EIO also stands for a short write and ECANCELED for one cut off by closing, both from
// HidrawDevice::writeWhole.
bool isHidDisconnectError(int error) {
  switch (error) {
    case ENODEV:
    case ENXIO:
    case EIO:
    case EPIPE:
    case ESHUTDOWN:
    case ENOENT:
    case EBADF:
    case EACCES:
    case ENOTCONN:
    case ECONNRESET:
    case ECANCELED:
      return true;
    default:
      return false;
  }
}

}  // namespace platform
