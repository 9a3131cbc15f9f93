#pragma once

#include <cstdint>
#include <cstring>
#include <optional>

// Guest words the game hooks read and write directly in main RAM.
namespace guest_words {

constexpr uint32_t mainRamMask = 0x1FFFFFF;
constexpr uint64_t mainRamSize = 0x2000000;

// The main-RAM offset of a value of size bytes at address; none for address 0
// or a value that would run past the end of main RAM.
inline std::optional<uint32_t> offsetOf(uint32_t address, uint32_t size) {
  const uint32_t offset = address & mainRamMask;
  if (address == 0 || uint64_t{offset} + size > mainRamSize) return std::nullopt;
  return offset;
}

template <typename Value>
std::optional<Value> read(const uint8_t* rdram, uint32_t address) {
  const auto offset = offsetOf(address, sizeof(Value));
  if (!offset) return std::nullopt;
  Value value;
  std::memcpy(&value, rdram + *offset, sizeof(Value));
  return value;
}

template <typename Value>
bool write(uint8_t* rdram, uint32_t address, Value value) {
  const auto offset = offsetOf(address, sizeof(Value));
  if (!offset) return false;
  std::memcpy(rdram + *offset, &value, sizeof(Value));
  return true;
}

}  // namespace guest_words
