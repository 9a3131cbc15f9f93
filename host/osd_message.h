#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The one short message shown over the picture; a new one replaces the old.
struct OsdMessage {
  std::string text;
  uint8_t ok = 1;  // 0 for a failure
  int64_t expiryNs = 0;
};

inline constexpr int64_t kOsdMessageLifetimeNs = 2'500'000'000;

void showOsdMessage(OsdMessage& message, std::string_view text, bool ok, int64_t nowNs);
bool isOsdMessageShown(const OsdMessage& message, int64_t nowNs);

// Both in interface coordinates, inside a frame being drawn.
void drawOsdMessage(const OsdMessage& message, int64_t nowNs);
// "PAUSED", else "FF 2x" while fast-forwarding; nothing otherwise.
void drawStateBadge(int interfaceWidth, bool paused, bool fastForward, int32_t fastForwardSpeed);
