#pragma once
// The guest printf engine: walks a guest format, takes each argument from
// the guest's argument slots and formats it with the host C library.

#include <cstdint>
#include <string>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

// The argument cursor of one call, on the console's calling convention: slot
// 0-7 is the whole low 64 bits of a0-a3 and t0-t3, slot 8 onward an 8-byte
// guest stack word from sp upward. A value never spans two slots.
struct GuestVarArgs {
  uint8_t* rdram = nullptr;
  const R5900Context* ctx = nullptr;
  PS2Runtime* runtime = nullptr;
  uint32_t firstSlot = 1;
  uint32_t stackBase = 0;  // sp
  uint32_t nextSlot = 1;

  GuestVarArgs(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime, uint32_t firstSlot);

  // The low word of the next slot: int, unsigned, char and pointer conversions.
  uint32_t next32();
  // The whole next slot: long long, intmax_t and the double of a floating
  // conversion.
  uint64_t next64();

 private:
  uint32_t stackSlotAddress(uint32_t slot) const;
};

// One conversion as parsed from the guest format.
struct FormatSpec {
  std::string flags;
  bool widthGiven = false;
  int32_t width = 0;
  bool precisionGiven = false;
  int32_t precision = 0;
};

// Widths and precisions beyond this are cut, so a guest format cannot make
// the host build gigabytes of padding.
inline constexpr int32_t kMaxFormatField = 4096;

// The host conversion text: "%", flags, width, precision, length, letter. A
// negative width becomes left alignment, a negative precision 0.
std::string buildHostFormatSpec(const FormatSpec& spec, char conversion, const char* lengthText);

// The formatted text; a null format gives the empty string.
std::string formatGuestPrintf(const char* format, GuestVarArgs& args, uint8_t* rdram, PS2Runtime* runtime);

}  // namespace ps2_stubs
