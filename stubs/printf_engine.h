#pragma once
// The guest printf engine: walks a guest format, takes each argument from
// the guest's argument slots and formats it with the host C library.

#include <cstdint>
#include <string>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

// The argument cursor of one call. Slots are 32 bits: 0-7 are the low words
// of a0-a3 and t0-t3, slot 8 onward the guest stack words from stackBase.
struct GuestVarArgs {
  uint8_t* rdram = nullptr;
  const R5900Context* ctx = nullptr;
  PS2Runtime* runtime = nullptr;
  uint32_t firstSlot = 1;
  uint32_t stackBase = 0;  // sp + 16
  uint32_t nextSlot = 1;

  GuestVarArgs(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime, uint32_t firstSlot);

  uint32_t next32();
  // 64-bit values start at an even slot: the first double after a printf
  // format lies in a2 (low word) and a3, and a1 is skipped.
  uint64_t next64();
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
