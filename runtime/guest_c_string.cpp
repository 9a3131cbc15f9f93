/*
 * Reads guest bytes and strings, preferring host memory and falling back to the runtime's checked
 * read, whose exceptions end a string early instead of reaching the caller.
 */
#include "runtime/guest_c_string.h"

#include <exception>

#include "common/guest_address_map.h"
#include "runtime/ps2_runtime.h"

bool readGuestByte(uint8_t* mainRam, PS2Runtime* runtime, uint32_t address, uint8_t& out) {
  const bool scratchpad = isScratchpadAddress(address);
  // A scratchpad address with no published scratchpad skips the pointer lookup and goes to the
  // runtime.
  if (mainRam != nullptr && (!scratchpad || publishedScratchpad() != nullptr)) {
    const uint8_t* host = resolveGuestPointer(mainRam, address, 1);
    if (host != nullptr) {
      out = *host;
      return true;
    }
  }
  if (runtime == nullptr) return false;
  try {
    out = runtime->memory.read8OrThrow(address);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string readGuestCString(uint8_t* mainRam, PS2Runtime* runtime, uint32_t address, size_t maxLength) {
  return readCappedCString(address, maxLength, [&](uint32_t at, uint8_t& out) {
    return readGuestByte(mainRam, runtime, at, out);
  });
}
