#pragma once
// The one rule by which replacements turn guest addresses into host memory,
// and the word and byte-run accesses built on it. No access leaves the region
// (16 KiB scratchpad or 32 MiB main RAM) its first byte lands in.

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/guest_address_map.h"

class PS2Runtime;

namespace ps2_stubs {

// Where a guest address lands: the host byte and how many bytes are left
// before the end of its region. host is null when there is no location.
struct GuestLocation {
  uint8_t* host = nullptr;
  uint32_t bytesLeft = 0;
  bool inScratchpad = false;
};

// The main-RAM offset of a non-scratchpad address; unmapped segments give 0.
inline uint32_t guestMainRamOffset(uint32_t address) {
  uint32_t physical = 0;
  if (address < 0x20000000u) {
    physical = address;
  } else if (address < 0x40000000u || (address >= 0x80000000u && address < 0xC0000000u)) {
    physical = address & 0x1FFFFFFFu;
  }
  return physical < guest_map::kMainRamSize ? physical : (physical & guest_map::kMainRamMask);
}

inline uint32_t guestScratchpadOffset(uint32_t address) {
  return (address & 0x7FFFFFFFu) - guest_map::kScratchpadBase;
}

// Bytes from the address to the end of its region; never 0.
inline uint32_t guestRegionBytesLeft(uint32_t address) {
  if (isScratchpadAddress(address)) return guest_map::kScratchpadSize - guestScratchpadOffset(address);
  return guest_map::kMainRamSize - guestMainRamOffset(address);
}

inline GuestLocation translateGuestAddress(uint8_t* rdram, uint32_t address) {
  GuestLocation location;
  if (rdram == nullptr) return location;
  if (isScratchpadAddress(address)) {
    uint8_t* scratchpad = publishedScratchpad();
    if (scratchpad == nullptr) return location;
    const uint32_t offset = guestScratchpadOffset(address);
    location.host = scratchpad + offset;
    location.bytesLeft = guest_map::kScratchpadSize - offset;
    location.inScratchpad = true;
    return location;
  }
  const uint32_t offset = guestMainRamOffset(address);
  location.host = rdram + offset;
  location.bytesLeft = guest_map::kMainRamSize - offset;
  return location;
}

// Host location of `length` bytes at the address, or null when they do not
// all lie in one region.
inline uint8_t* guestBytes(uint8_t* rdram, uint32_t address, uint32_t length) {
  const GuestLocation location = translateGuestAddress(rdram, address);
  return location.host != nullptr && location.bytesLeft >= length ? location.host : nullptr;
}

// The little-endian word at the address when all four bytes translate.
bool tryReadGuestU32Direct(uint8_t* rdram, uint32_t address, uint32_t& out);

// The same, falling back to the runtime's memory model a byte at a time.
bool readGuestU32(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, uint32_t& out);

// Writes length bytes at address, address + 1, ...; when one byte has no host
// location the whole run goes through the runtime's memory model instead.
bool writeGuestBytes(uint8_t* rdram, PS2Runtime* runtime, uint32_t address, const void* data, size_t length);

// The main-RAM offset of a host pointer into main RAM; 0 for null.
uint32_t hostPtrToPs2Addr(const uint8_t* rdram, const uint8_t* host);

}  // namespace ps2_stubs
