/*
 * Supplies the shared formatter with the arguments of one guest call. As formatPrintf walks the
 * format, it pulls values through next32, next64 and text, and the two number readers move a
 * single cursor from the argument registers on to the guest stack. Values must therefore be taken
 * in the order of the conversions, and a finished cursor cannot be used for a second pass.
 */
#include "stubs/printf_engine.h"

#include "kernel/r5900_context.h"
#include "runtime/calling_convention.h"
#include "runtime/guest_access.h"
#include "runtime/guest_c_string.h"

namespace ps2_stubs {
namespace {

constexpr size_t kMaxGuestStringArgument = 512;

}  // namespace

GuestVarArgs::GuestVarArgs(uint8_t* rdram, const R5900Context* ctx, PS2Runtime* runtime, uint32_t firstSlot)
    : rdram(rdram),
      ctx(ctx),
      runtime(runtime),
      firstSlot(firstSlot),
      stackBase(ctx->r[kRegSp].u32[0]),
      nextSlot(firstSlot) {}

// Slot 8 lies at sp and slot 10 at sp + 16; a slot below 8 would wrap the unsigned subtraction.
uint32_t GuestVarArgs::stackSlotAddress(uint32_t slot) const {
  return stackBase + 8 * (slot - kRegisterArgumentCount);
}

// A stack word that cannot be read counts as 0.
uint32_t GuestVarArgs::next32() {
  const uint32_t slot = nextSlot++;
  if (slot < kRegisterArgumentCount) return argU32(ctx, slot);
  uint32_t word = 0;
  return readGuestU32(rdram, runtime, stackSlotAddress(slot), word) ? word : 0;
}

uint64_t GuestVarArgs::next64() {
  const uint32_t slot = nextSlot++;
  if (slot < kRegisterArgumentCount) return argU64(ctx, slot);
  uint32_t low = 0;
  uint32_t high = 0;
  const uint32_t address = stackSlotAddress(slot);
  // If either half cannot be read, the whole value is 0.
  if (!readGuestU32(rdram, runtime, address, low) || !readGuestU32(rdram, runtime, address + 4, high)) return 0;
  return low | (static_cast<uint64_t>(high) << 32);
}

std::string GuestVarArgs::text(uint32_t address) {
  return readGuestCString(rdram, runtime, address, kMaxGuestStringArgument);
}

std::string formatGuestPrintf(const char* format, GuestVarArgs& args) {
  if (format == nullptr) return {};
  return formatPrintf(format, args);
}

}  // namespace ps2_stubs
