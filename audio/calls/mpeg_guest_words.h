#pragma once
// Guest words as the MPEG calls touch them: a word that does not lie whole in
// one region is skipped, and the game's described words are main-RAM offsets.

#include <cstdint>
#include <cstring>

#include "runtime/guest_access.h"

inline void storeMpegGuestWord(uint8_t* rdram, uint32_t address, uint32_t value) {
  if (uint8_t* host = ps2_stubs::guestBytes(rdram, address, 4)) std::memcpy(host, &value, 4);
}

inline void storeMpegGuestDoubleword(uint8_t* rdram, uint32_t address, uint64_t value) {
  if (uint8_t* host = ps2_stubs::guestBytes(rdram, address, 8)) std::memcpy(host, &value, 8);
}

inline uint8_t* mainRamWord(uint8_t* rdram, uint32_t offset) {
  return rdram != nullptr && offset <= guest_map::kMainRamSize - 4 ? rdram + offset : nullptr;
}

inline bool loadMainRamWord(uint8_t* rdram, uint32_t offset, uint32_t& value) {
  const uint8_t* host = mainRamWord(rdram, offset);
  if (host == nullptr) return false;
  std::memcpy(&value, host, 4);
  return true;
}

inline void storeMainRamWord(uint8_t* rdram, uint32_t offset, uint32_t value) {
  if (uint8_t* host = mainRamWord(rdram, offset)) std::memcpy(host, &value, 4);
}
