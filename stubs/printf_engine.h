#pragma once
// The guest printf engine: the shared conversion walk over the arguments of
// an EE call.

#include <cstdint>
#include <string>

#include "common/printf_format.h"

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

// The argument cursor of one call, on the console's calling convention: slot
// 0-7 is the whole low 64 bits of a0-a3 and t0-t3, slot 8 onward an 8-byte
// guest stack word from sp upward. A value never spans two slots.
struct GuestVarArgs final : PrintfArguments {
  uint8_t* rdram = nullptr;
  const R5900Context* ctx = nullptr;
  PS2Runtime* runtime = nullptr;
  uint32_t firstSlot = 1;
  uint32_t stackBase = 0;  // sp
  uint32_t nextSlot = 1;

  GuestVarArgs(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime, uint32_t firstSlot);

  // The low word of the next slot: int, unsigned, char and pointer conversions.
  uint32_t next32() override;
  // The whole next slot: long long, intmax_t and the double of a floating
  // conversion.
  uint64_t next64() override;
  // Up to 512 bytes of guest memory.
  std::string text(uint32_t address) override;

 private:
  uint32_t stackSlotAddress(uint32_t slot) const;
};

// The formatted text; a null format gives the empty string.
std::string formatGuestPrintf(const char* format, GuestVarArgs& args);

}  // namespace ps2_stubs
