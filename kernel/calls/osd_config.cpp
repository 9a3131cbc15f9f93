/*
 * Keeps the console configuration as two words, a configuration word and an extended word, and
 * serves the guest calls that read and write them. The first call pair exchanges the configuration
 * word whole; the second exchanges up to four bytes gathered from both words. Two fields exist in
 * both words, so each setter updates the copies together. All access goes through one mutex, and
 * functions ending in Locked expect the caller to hold it. The defaults are filled in on first
 * use, not at start-up.
 */
#include "kernel/calls/osd_config.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "common/guest_address_map.h"
#include "kernel/syscall_registers.h"

namespace ps2_syscalls {

using namespace syscall_registers;

namespace {

constexpr int kA1 = 5;
constexpr uint32_t kDefaultConfigurationWord = 0x12011;
// Matches the default configuration word: both hold 1 in the screen field and 1 in the 5-bit field
// after it.
constexpr uint32_t kDefaultExtendedWord = 0x1010000;

std::mutex osdMutex;
OsdConfigState osdState;

// A 3-bit field that may hold 0, 1 or 2; larger values mean 1.
uint32_t clampScreenField(uint32_t value) { return value > 2 ? 1 : value; }

// A 2-bit field that may not hold 3.
uint32_t clearWhenBothSet(uint32_t twoBits) { return twoBits == 3 ? 0 : twoBits; }

// Minutes between the host's local time and UTC, as an 11-bit field.
uint32_t timeZoneField() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  std::tm utc{};
  if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr || gmtime_r(&now, &utc) == nullptr) {
    return 0;
  }
  // mktime reads both broken-down times as local, so their difference is the zone's offset: two
  // hours ahead, without daylight saving, gives 7200 seconds and thus 120 minutes.
  const std::time_t localSeconds = std::mktime(&local);
  const std::time_t utcSeconds = std::mktime(&utc);
  if (localSeconds == static_cast<std::time_t>(-1) || utcSeconds == static_cast<std::time_t>(-1)) {
    return 0;
  }
  // The range is that of a signed 11-bit number, and the mask keeps its two's complement form:
  // -300 becomes 0x6D4.
  const long long minutes = std::clamp<long long>((localSeconds - utcSeconds) / 60, -1024, 1023);
  return static_cast<uint32_t>(minutes) & 0x7FF;
}

void ensureOsdConfigLocked() {
  if (osdState.initialised == 0) {
    // Bits 21 to 31 of the default are clear, so the time zone can simply be combined into them.
    osdState.configurationWord = kDefaultConfigurationWord | (timeZoneField() << 21);
    osdState.extendedWord = kDefaultExtendedWord;
    osdState.initialised = 1;
  }
}

std::array<uint8_t, 4> configurationViewLocked() {
  const uint32_t extended = osdState.extendedWord;
  // Bits 12 to 15 of the extended word become the high half of the second byte; its low half is
  // always zero.
  uint32_t second = (extended >> 8) & 0xF0;
  if ((second & 0xC0) == 0xC0) {
    // The top two bits may not both be set: 0xF0 becomes 0x30.
    second &= 0x3F;
  }
  return {static_cast<uint8_t>(extended & 0xFF), static_cast<uint8_t>(second),
          static_cast<uint8_t>(clampScreenField((osdState.configurationWord >> 13) & 7)),
          static_cast<uint8_t>((osdState.configurationWord >> 16) & 0x1F)};
}

void reportBadAddress(const char* call, uint32_t address) {
  std::fprintf(stderr, "PS2 %s error: Invalid parameter address: 0x%x\n", call, address);
}

}  // namespace

OsdConfigState osdConfigState() {
  std::lock_guard<std::mutex> lock(osdMutex);
  // This does not fill in defaults, so before first use the copy still has initialised at 0.
  // Restoring such a copy makes the next read compute the defaults afresh.
  return osdState;
}

void setOsdConfigState(const OsdConfigState& state) {
  std::lock_guard<std::mutex> lock(osdMutex);
  osdState = state;
}

uint32_t normalizeOsdConfigParam(uint32_t word) {
  const uint32_t screen = clampScreenField((word >> 13) & 7);
  const uint32_t lowField = clearWhenBothSet((word >> 1) & 3);
  // The mask 0x1FF9 omits bits 1 to 2 and 13 to 15, which come back from the two corrected fields.
  // For example, 0xE006 holds 7 and 3 there and becomes 0x2000.
  return (word & 0xFFFF0000u) | (screen << 13) | (word & 0x1FF9u) | (lowField << 1);
}

void SetOsdConfigParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t address = low32(ctx, kA0);
  const uint8_t* source = resolveGuestPointer(rdram, address, 4);
  if (source == nullptr) {
    reportBadAddress("SetOsdConfigParam", address);
    setReturn32(ctx, -1);
    return;
  }
  uint32_t word = 0;
  std::memcpy(&word, source, sizeof word);
  const uint32_t configuration = normalizeOsdConfigParam(word);
  {
    std::lock_guard<std::mutex> lock(osdMutex);
    const uint32_t old = osdState.extendedWord;
    const uint32_t highBits = clearWhenBothSet((old >> 14) & 3);
    osdState.configurationWord = configuration;
    osdState.initialised = 1;
    // The low byte and bits 12 to 15 survive from the old word; the fields from bit 16 up are
    // copied from the new configuration so that both words agree.
    osdState.extendedWord = (old & 0xFF) | (old & 0x3000) | (highBits << 14) |
                            (clampScreenField((configuration >> 13) & 7) << 16) |
                            (((configuration >> 16) & 0x1F) << 24);
  }
  setReturn32(ctx, 0);
}

void GetOsdConfigParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  uint32_t word = 0;
  {
    std::lock_guard<std::mutex> lock(osdMutex);
    ensureOsdConfigLocked();
    // The word is copied out so that the lock is not held while guest memory is written.
    word = osdState.configurationWord;
  }
  const uint32_t address = low32(ctx, kA0);
  uint8_t* destination = resolveGuestPointer(rdram, address, 4);
  if (destination == nullptr) {
    reportBadAddress("GetOsdConfigParam", address);
    setReturn32(ctx, -1);
    return;
  }
  std::memcpy(destination, &word, sizeof word);
  setReturn32(ctx, 0);
}

void GetOsdConfigParam2(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  std::array<uint8_t, 4> view{};
  {
    std::lock_guard<std::mutex> lock(osdMutex);
    ensureOsdConfigLocked();
    view = configurationViewLocked();
  }
  const uint32_t address = low32(ctx, kA0);
  const uint32_t count = std::min<uint32_t>(low32(ctx, kA1), 4);
  for (uint32_t i = 0; i < count; ++i) {
    // Each byte is resolved by itself, so a bad address part-way returns -1 with the earlier bytes
    // already written.
    uint8_t* destination = resolveGuestPointer(rdram, address + i, 1);
    if (destination == nullptr) {
      reportBadAddress("GetOsdConfigParam2", address + i);
      setReturn32(ctx, -1);
      return;
    }
    *destination = view[i];
  }
  setReturn32(ctx, 0);
}

void SetOsdConfigParam2(uint8_t* rdram, R5900Context* ctx, PS2Runtime*) {
  const uint32_t address = low32(ctx, kA0);
  const uint32_t count = std::min<uint32_t>(low32(ctx, kA1), 4);
  std::lock_guard<std::mutex> lock(osdMutex);
  ensureOsdConfigLocked();
  if (count == 0) {
    setReturn32(ctx, 0);
    return;
  }
  // Starting from the current view lets bytes beyond count keep their values: a count of 2
  // replaces only the first two.
  std::array<uint8_t, 4> view = configurationViewLocked();
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* source = resolveGuestPointer(rdram, address + i, 1);
    if (source == nullptr) {
      reportBadAddress("SetOsdConfigParam2", address + i);
      // Nothing has been stored yet, so a bad address discards the bytes read before it.
      setReturn32(ctx, -1);
      return;
    }
    view[i] = *source;
  }
  // A second byte of 0xF0 gives 0x3000: the lower pair stays 3, the upper pair is cleared.
  const uint32_t extended = view[0] | (((view[1] >> 4) & 3u) << 12) | (clearWhenBothSet((view[1] >> 6) & 3u) << 14) |
                            (clampScreenField(view[2]) << 16) | (uint32_t{view[3]} << 24);
  uint32_t configuration = osdState.configurationWord;
  // The configuration word takes over only the fields the guest supplied, the screen field from
  // three bytes and the 5-bit field from four. The extended word keeps all eight bits of the last
  // byte.
  if (count >= 3) {
    configuration = (configuration & ~(7u << 13)) | (((extended >> 16) & 7) << 13);
  }
  if (count == 4) {
    configuration = (configuration & ~(0x1Fu << 16)) | ((view[3] & 0x1Fu) << 16);
  }
  osdState.extendedWord = extended;
  osdState.configurationWord = normalizeOsdConfigParam(configuration);
  osdState.initialised = 1;
  setReturn32(ctx, 0);
}

}  // namespace ps2_syscalls
