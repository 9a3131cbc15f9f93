#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class PS2Runtime;

// The one rule for a NUL-terminated guest string: the bytes from address up
// to, not including, the first NUL, at most maxLength of them, ending early at
// the first byte readByte(address, out) cannot read or after address
// 0xFFFFFFFF; empty for address 0 or maxLength 0.
template <typename ReadByte>
std::string readCappedCString(uint32_t address, size_t maxLength, ReadByte&& readByte) {
  std::string text;
  if (address == 0 || maxLength == 0) return text;
  text.reserve(maxLength < 128 ? maxLength : 128);
  for (uint64_t current = address; text.size() < maxLength && current <= 0xFFFFFFFFull; ++current) {
    uint8_t byte = 0;
    if (!readByte(static_cast<uint32_t>(current), byte) || byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

// One guest byte: main RAM and a published scratchpad directly, anything else
// (or everything, without mainRam) through the runtime's checked read. False
// when neither can read it.
bool readGuestByte(uint8_t* mainRam, PS2Runtime* runtime, uint32_t address, uint8_t& out);

// A guest C string read byte by byte with readGuestByte.
std::string readGuestCString(uint8_t* mainRam, PS2Runtime* runtime, uint32_t address, size_t maxLength);
