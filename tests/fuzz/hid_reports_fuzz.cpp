// Bytes a HID device sends: an input report, decoded for every pad type and
// connection, and a report descriptor.
#include <span>

#include "input/hid_pad_reports.h"
#include "platform/hid_devices.h"
#include "tests/fuzz/fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const uint8_t type : {kHidPadTypeDualShock4, kHidPadTypeDualSense, kHidPadTypeDualSenseEdge}) {
    for (const uint8_t connection : {kHidPadConnectionUsb, kHidPadConnectionBluetooth}) {
      HidDecodedInput decoded;
      decodeHidInputReport(type, connection, data, size, decoded);
    }
  }
  platform::parseHidReportDescriptor(std::span<const uint8_t>(data, size));
  return 0;
}
