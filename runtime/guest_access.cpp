/*
 * Reads and writes guest memory through host pointers where an address translates, and otherwise
 * byte by byte through the runtime's memory model, whose exceptions become a false return. A write
 * may cross regions, while a direct word read must fit in one.
 */
#include "runtime/guest_access.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "runtime/ps2_runtime.h"

namespace ps2_stubs {

bool tryReadGuestU32Direct(uint8_t* rdram, uint32_t address, uint32_t& out) {
  const uint8_t* host = guestBytes(rdram, address, 4);
  if (host == nullptr) return false;
  std::memcpy(&out, host, sizeof(out));
  return true;
}

bool readGuestU32(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, uint32_t& out) {
  if (tryReadGuestU32Direct(rdram, address, out)) return true;
  if (runtime == nullptr) return false;
  try {
    uint32_t value = 0;
    // Byte i lands at bit 8 * i, so bytes 78 56 34 12 give 0x12345678; out is set only after all
    // four reads succeed.
    for (uint32_t i = 0; i < 4; ++i) {
      value |= static_cast<uint32_t>(runtime->memory.read8OrThrow(address + i)) << (8 * i);
    }
    out = value;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

bool writeThroughMemoryModel(PS2Runtime* runtime, uint32_t address, const uint8_t* bytes, size_t length) {
  if (runtime == nullptr) return false;
  try {
    for (size_t i = 0; i < length; ++i) {
      runtime->memory.write8OrThrow(static_cast<uint32_t>(address + i), bytes[i]);
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool writeGuestBytes(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, const void* data, size_t length) {
  if (data == nullptr || length == 0) return true;
  // The last byte's address is checked in 64 bits: four bytes at 0xFFFFFFFC pass, five fail.
  if (static_cast<uint64_t>(address) + length - 1 > 0xFFFFFFFFull) return false;
  const auto* bytes = static_cast<const uint8_t*>(data);
  // Chunks end at region boundaries, where the address is translated again.
  size_t done = 0;
  while (done < length) {
    const uint32_t at = static_cast<uint32_t>(address + done);
    const GuestLocation location = translateGuestAddress(rdram, at);
    // The fallback restarts at the first byte, so chunks already copied are written again with the
    // same values.
    if (location.host == nullptr) return writeThroughMemoryModel(runtime, address, bytes, length);
    // 32 bytes at 0x01FFFFF0 copy 16 up to the end of main RAM, then 16 at offset 0.
    const size_t chunk = std::min<size_t>(location.bytesLeft, length - done);
    std::memcpy(location.host, bytes + done, chunk);
    done += chunk;
  }
  return true;
}

uint32_t hostPtrToPs2Addr(const uint8_t* rdram, const uint8_t* host) {
  if (rdram == nullptr || host == nullptr) return 0;
  return static_cast<uint32_t>(host - rdram) & guest_map::kMainRamMask;
}

}  // namespace ps2_stubs
