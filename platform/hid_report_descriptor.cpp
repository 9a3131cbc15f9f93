/*
 * Walks a HID report descriptor item by item to find the top-level usage and the longest report of
 * each kind. Global items change state that persists, local items hold until the next main item,
 * and input, output and feature items add their bits to a total kept per report id. After the
 * walk, longestReport turns those totals into byte lengths. Lengths are checked before data is
 * read, so a cut-off descriptor still yields what was gathered up to there.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "platform/hid_devices.h"

namespace platform {

namespace {

enum ItemType : uint8_t { kMain = 0, kGlobal = 1, kLocal = 2 };

enum MainTag : uint8_t { kInput = 0x8, kOutput = 0x9, kCollection = 0xA, kFeature = 0xB, kEndCollection = 0xC };
enum GlobalTag : uint8_t { kUsagePage = 0x0, kReportSize = 0x7, kReportId = 0x8, kReportCount = 0x9, kPush = 0xA, kPop = 0xB };
constexpr uint8_t kLocalUsage = 0x0;
constexpr uint8_t kLongItemPrefix = 0xFE;
// Far beyond any report a device can send; keeps the sums from wrapping.
constexpr uint64_t kMostReportBits = uint64_t{1} << 32;

// The state that push saves and pop restores as a whole, the report id included.
struct Globals {
  uint32_t usagePage = 0;
  uint32_t reportSize = 0;
  uint32_t reportCount = 0;
  uint8_t reportId = 0;
};

// Bits declared per report id, for inputs, outputs and features.
using ReportBits = std::array<std::array<uint64_t, 256>, 3>;

int reportKind(uint8_t tag) {
  switch (tag) {
    case kInput: return 0;
    case kOutput: return 1;
    case kFeature: return 2;
    default: return -1;
  }
}

// Rounds the largest total up to whole bytes and adds one for the id byte, also when the
// descriptor declares no id: 504 bits give 63 + 1 = 64. A kind with no bits gives 0 rather than 1,
// and the cap keeps the cast from wrapping.
uint16_t longestReport(const std::array<uint64_t, 256>& bits) {
  const uint64_t most = *std::max_element(bits.begin(), bits.end());
  if (most == 0) return 0;
  return static_cast<uint16_t>(std::min<uint64_t>((most + 7) / 8 + 1, 0xFFFF));
}

// Item data is little-endian: the bytes 01 FF give 0xFF01. No data gives 0.
uint32_t itemValue(const uint8_t* data, size_t size) {
  uint32_t value = 0;
  for (size_t i = 0; i < size; ++i) value |= static_cast<uint32_t>(data[i]) << (8 * i);
  return value;
}

}  // namespace

HidDeviceCaps parseHidReportDescriptor(std::span<const uint8_t> descriptor) {
  HidDeviceCaps caps;
  Globals globals;
  std::vector<Globals> pushed;
  ReportBits bits{};
  uint32_t firstUsage = 0;
  bool haveUsage = false;
  bool topLevelSeen = false;
  int depth = 0;
  size_t at = 0;
  while (at < descriptor.size()) {
    const uint8_t prefix = descriptor[at];
    if (prefix == kLongItemPrefix) {
      if (at + 2 >= descriptor.size()) break;
      // A long item has three header bytes, the second of which counts the data bytes that follow.
      at += 3 + descriptor[at + 1];
      continue;
    }
    // The size code 3 stands for four bytes, not three.
    static constexpr size_t kSizes[] = {0, 1, 2, 4};
    const size_t size = kSizes[prefix & 3];
    if (at + 1 + size > descriptor.size()) break;
    const uint32_t value = itemValue(descriptor.data() + at + 1, size);
    // The prefix 0x75, for example, splits into one data byte, type 1 (global) and tag 7 (report
    // size).
    const auto type = static_cast<uint8_t>((prefix >> 2) & 3);
    const auto tag = static_cast<uint8_t>(prefix >> 4);
    at += 1 + size;
    if (type == kGlobal) {
      switch (tag) {
        case kUsagePage: globals.usagePage = value; break;
        case kReportSize: globals.reportSize = value; break;
        case kReportId: globals.reportId = static_cast<uint8_t>(value); break;
        case kReportCount: globals.reportCount = value; break;
        case kPush: pushed.push_back(globals); break;
        case kPop:
          // A pop without a matching push leaves the current state alone.
          if (!pushed.empty()) {
            globals = pushed.back();
            pushed.pop_back();
          }
          break;
        default: break;
      }
    } else if (type == kLocal) {
      if (tag == kLocalUsage && !haveUsage) {
        // A four-byte usage carries its own page in the high half.
        firstUsage = size == 4 ? value : (globals.usagePage << 16) | value;
        haveUsage = true;
      }
    } else if (type == kMain) {
      if (tag == kCollection) {
        if (depth == 0 && !topLevelSeen) {
          caps.usagePage = static_cast<uint16_t>(firstUsage >> 16);
          caps.usage = static_cast<uint16_t>(firstUsage);
          topLevelSeen = true;
        }
        ++depth;
      } else if (tag == kEndCollection) {
        depth = std::max(0, depth - 1);
      } else if (const int kind = reportKind(tag); kind >= 0) {
        uint64_t& declared = bits[static_cast<size_t>(kind)][globals.reportId];
        // The sum can't wrap before it is clamped: the largest product, (2^32 - 1) squared, still
        // leaves room for the 2^32 that declared can hold at most.
        declared = std::min(declared + uint64_t{globals.reportSize} * globals.reportCount, kMostReportBits);
      }
      // Local items end with the main item they precede, so the next usage counts as a first one
      // again.
      haveUsage = false;
    }
  }
  caps.inputReportLength = longestReport(bits[0]);
  caps.outputReportLength = longestReport(bits[1]);
  caps.featureReportLength = longestReport(bits[2]);
  return caps;
}

}  // namespace platform
