/*
 * Decides in each pass of the reader loop what every open pad is sent, and sends it. One report
 * carries both motors and light bar, so serviceOutputs() joins the slot's rumble request with the
 * current flash colour and repeats the last motor values when only the light is due. What is held
 * back by a rate limit shortens the returned wait. Both methods run on the reader thread;
 * outputMutex_ is held only to copy or update shared requests, not during a write, so a slow pad
 * does not block callers.
 */
#include <algorithm>
#include <array>

#include "input/hid_pad_manager.h"

namespace {

constexpr int64_t kRumbleIntervalMs = 10;
constexpr int64_t kLightIntervalMs = 33;
constexpr int64_t kAfterSetupMs = 15;
constexpr int kWriteTimeoutMs = 30;
constexpr uint32_t kTimedOutWritesTolerated = 2;
constexpr size_t kLongestPaddedReport = 512;
constexpr std::array<uint8_t, kHidPadSlotCount> kPlayerLightsBySlot = {0x04, 0x0A};

// An empty hint takes the new value; 33 followed by 15 leaves 15.
void keepEarliest(std::optional<int64_t>& hint, int64_t ms) { hint = std::min(hint.value_or(ms), ms); }

// What the slot's rumble request asks for this pass.
struct RumbleDecision {
  bool send = false;
  bool forced = false;  // a stop goes out even when the motors already are off
  uint8_t small = 0;
  uint8_t large = 0;
};

}  // namespace

bool HidPadManager::sendOutput(HidPadDevice& device, HidOutputRequest request) {
  // A pad that cannot be written to still counts as good, so it stays open for input.
  if (!device.open || !device.writable || !device.handle) return true;
  request.sequence = device.btSequence;
  std::array<uint8_t, kLongestPaddedReport> report{};
  const size_t length = buildHidOutputReport(device.type, device.connection, request, report.data(), report.size());
  if (length == 0) return true;
  if (isDualSensePadType(device.type) && device.connection == kHidPadConnectionBluetooth) {
    // The number has four bits: 15 is followed by 0. It advances even if the write then fails.
    device.btSequence = (device.btSequence + 1) & 15;
  }
  // Fills the report with zeros up to the device's own length: 48 bytes for a 64-byte device go
  // out as 64. A device length above 512 is ignored.
  const size_t padded = device.outputReportLength > length && device.outputReportLength <= kLongestPaddedReport
                            ? device.outputReportLength
                            : length;
  const platform::HidIoResult result = device.handle->write({report.data(), padded}, kWriteTimeoutMs);
  switch (result.status) {
    case platform::HidIoStatus::done:
      device.writeFailures = 0;
      return true;
    case platform::HidIoStatus::timedOut:
      // Two timeouts are borne and the third closes the pad, unless a completed write has reset
      // the count in between.
      return ++device.writeFailures <= kTimedOutWritesTolerated;
    default:
      return !platform::isHidDisconnectError(result.error);
  }
}

std::optional<int64_t> HidPadManager::serviceOutputs(int64_t now) {
  HidLightRequest light;
  {
    std::lock_guard lock(outputMutex_);
    // One copy for the whole pass, so both pads show the same flash even if a new one is requested
    // meanwhile.
    light = lightRequest_;
  }
  std::optional<int64_t> hint;
  bool anyFading = false;
  for (int slot = 0; slot < kHidPadSlotCount; ++slot) {
    HidPadDevice& device = devices_[static_cast<size_t>(slot)];
    if (!device.open) continue;
    if (!device.writable) {
      std::lock_guard lock(outputMutex_);
      rumbleRequests_[static_cast<size_t>(slot)].dirty = false;
      rumbleRequests_[static_cast<size_t>(slot)].stop = false;
      continue;
    }

    // A DualSense takes the light bar only after this one report.
    if (device.needsSetup) {
      // Carries the last motor values along. The slot's rumble request stays dirty for a later
      // pass, at most 15 ms away.
      HidOutputRequest setup{device.sentSmall, device.sentLarge};
      setup.playerLights = 0x04;
      setup.lightSetup = 1;
      if (!sendOutput(device, setup)) {
        closeDevice(slot, false);
        continue;
      }
      device.lastLightMs = now;
      device.needsSetup = false;
      keepEarliest(hint, kAfterSetupMs);
      continue;
    }

    RumbleDecision rumble;
    {
      std::lock_guard lock(outputMutex_);
      HidRumbleRequest& request = rumbleRequests_[static_cast<size_t>(slot)];
      if (request.dirty) {
        rumble.small = request.small;
        rumble.large = request.large;
        const int64_t elapsed = now - device.lastRumbleMs;
        const bool moving = rumble.small != 0 || rumble.large != 0;
        // A request too early stays dirty: 4 ms after the last one it asks for a wait of 6 ms.
        // Stops and a pad's first rumble skip the limit.
        if (!request.stop && moving && device.rumbleSent && elapsed < kRumbleIntervalMs) {
          keepEarliest(hint, std::max<int64_t>(1, kRumbleIntervalMs - elapsed));
        } else {
          rumble.send = true;
          rumble.forced = request.stop || !moving;
          // Cleared under the lock before the write, so a request arriving during the write marks
          // the slot again.
          request.dirty = request.stop = false;
        }
      }
    }

    const HidLightColor base = baseLightBarColor(device.type);
    HidLightColor color = base;
    bool fading = false;
    if (light.active) {
      color = fadeLightBarColor(base, light.color, now - light.startMs, light.durationMs, fading);
      anyFading = anyFading || fading;
    }
    // A new pad, a new flash and the end of a flash go out at once. Other colour changes keep 33
    // ms apart: 20 ms after the last one the wait is 13 ms.
    bool sendLight = device.forceOutput || (fading && light.sequence != device.lastFadeSequence) ||
                     (!fading && device.fadeWasActive);
    if (!sendLight && (color != device.sentColor || !device.lightSent)) {
      const int64_t elapsed = now - device.lastLightMs;
      if (elapsed >= kLightIntervalMs) {
        sendLight = true;
      } else {
        keepEarliest(hint, std::max<int64_t>(1, kLightIntervalMs - elapsed));
      }
    }
    if (fading) {
      const int64_t elapsed = now - light.startMs;
      const int64_t holdEnd = lightBarFlashHoldMs(light.durationMs);
      // During the hold one wake at its end is enough. After it the steps are at most 33 ms: with
      // 200 ms left the wait is 33, with 20 left it is 20.
      if (elapsed <= holdEnd) {
        keepEarliest(hint, std::max<int64_t>(1, holdEnd - elapsed));
      } else {
        keepEarliest(hint, std::clamp<int64_t>(light.durationMs - elapsed, 1, kLightIntervalMs));
      }
    }

    if (rumble.send && !rumble.forced && device.rumbleSent && rumble.small == device.sentSmall &&
        rumble.large == device.sentLarge) {
      rumble.send = false;
    }
    if (!rumble.send && !sendLight) continue;
    if (!rumble.send) {
      rumble.small = device.sentSmall;
      rumble.large = device.sentLarge;
    }
    HidOutputRequest request{rumble.small, rumble.large, static_cast<uint8_t>(sendLight ? 1 : 0), color};
    request.setPlayerLights = device.forceOutput && isDualSensePadType(device.type) ? 1 : 0;
    request.playerLights = kPlayerLightsBySlot[static_cast<size_t>(slot)];
    if (!sendOutput(device, request)) {
      // closeDevice() has reset the record, so the bookkeeping below must be skipped.
      closeDevice(slot, false);
      continue;
    }
    if (rumble.send) {
      device.sentSmall = rumble.small;
      device.sentLarge = rumble.large;
      device.rumbleSent = true;
      device.lastRumbleMs = now;
      std::lock_guard lock(outputMutex_);
      // The shared copy that stopOutputs() reads from other threads, which may not look into the
      // device record.
      rumbleActive_[static_cast<size_t>(slot)] = rumble.small != 0 || rumble.large != 0;
    }
    if (sendLight) {
      device.sentColor = color;
      device.fadeWasActive = fading;
      device.forceOutput = false;
      device.lightSent = true;
      device.lastLightMs = now;
      if (fading) device.lastFadeSequence = light.sequence;
    }
  }

  if (light.active && !anyFading && now - light.startMs >= static_cast<int64_t>(light.durationMs)) {
    std::lock_guard lock(outputMutex_);
    // A flash requested since the copy has a higher sequence and must stay active: with 7 copied
    // and 8 now stored, nothing is cleared.
    if (lightRequest_.sequence == light.sequence) lightRequest_.active = false;
  }
  return hint;
}
