#include "host/hud_correction_hooks.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "host/display_switches.h"
#include "host/game_profile.h"
#include "host/guest_words.h"
#include "host/overlay_linker_state.h"
#include "kernel/r5900_context.h"
#include "runtime/ps2_runtime.h"

namespace {

constexpr uint32_t kRegisterV0 = 2;
constexpr uint32_t kRegisterA0 = 4;
constexpr uint32_t kRegisterRa = 31;

// Decrements the counter it refers to when the scope ends, also when guest
// execution unwinds through it.
class DepthCounterGuard {
 public:
  explicit DepthCounterGuard(int32_t& counter) : counter_(counter) { ++counter_; }
  ~DepthCounterGuard() { --counter_; }
  DepthCounterGuard(const DepthCounterGuard&) = delete;
  DepthCounterGuard& operator=(const DepthCounterGuard&) = delete;

 private:
  int32_t& counter_;
};

// Puts a 16-bit guest value back when the scope ends.
class GuestHalfwordRestorer {
 public:
  GuestHalfwordRestorer(uint8_t* rdram, uint32_t address, int16_t value)
      : rdram_(rdram), address_(address), value_(value) {}
  ~GuestHalfwordRestorer() { guest_words::write(rdram_, address_, value_); }
  GuestHalfwordRestorer(const GuestHalfwordRestorer&) = delete;
  GuestHalfwordRestorer& operator=(const GuestHalfwordRestorer&) = delete;

 private:
  uint8_t* rdram_;
  uint32_t address_;
  int16_t value_;
};

// The screen X that a value x drawn for width W lands on after compressing by
// s around the centre; rounded half away from zero.
double uncompressedX(double x, double width, double scale) {
  return std::round((x - width * 0.5) / scale + width * 0.5);
}

struct AnchorRoutine {
  uint32_t start;
  uint32_t end;
  GuestFunction function;
  uint32_t resultRegAtEntry;
  uint32_t resultRegInBody;
};

bool insideRoutine(uint32_t address, const AnchorRoutine& routine) {
  return address >= routine.start && address < routine.end;
}

bool inScratchpad(uint32_t address) { return address >= 0x70000000u && address < 0x70004000u; }

// Runs the anchor routine; returns the guest address of its result when the
// call has completed with a readable result and a correction is active.
uint32_t runAnchorRoutine(const AnchorRoutine& routine, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime,
                          bool requireResultOne) {
  if (routine.function == nullptr || ctx == nullptr) return 0;
  const uint32_t resultRegister = ctx->pc == routine.start ? routine.resultRegAtEntry : routine.resultRegInBody;
  const uint32_t result = getGprLow32(ctx, resultRegister);
  routine.function(rdram, ctx, runtime);
  if (rdram == nullptr || runtime == nullptr || result == 0) return 0;
  if (insideRoutine(getGprLow32(ctx, kRegisterRa), routine) || insideRoutine(ctx->pc, routine)) return 0;
  const uint32_t v0 = getGprLow32(ctx, kRegisterV0);
  if (requireResultOne ? v0 != 1 : v0 == 0) return 0;
  if (!hudCorrectionActive(runtime)) return 0;
  return result;
}

}  // namespace

bool hudCorrectionActive(const PS2Runtime* runtime) {
  if (runtime == nullptr || !runtime->hudAspectCorrection()) return false;
  const float scale = hudAspectScale(*runtime);
  return scale > 0.1f && scale < 0.999f;
}

void drawNestingHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GuestFunction function = activeGameProfile().drawNestingFunction;
  if (function == nullptr) return;
  DepthCounterGuard nesting(overlayLinkerState().drawNesting);
  function(rdram, ctx, runtime);
}

void objectXHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GameProfile& profile = activeGameProfile();
  if (profile.objectXFunction == nullptr) return;
  const uint32_t object = ctx != nullptr ? getGprLow32(ctx, kRegisterA0) : 0;
  const bool applies = rdram != nullptr && ctx != nullptr && runtime != nullptr && ctx->pc == profile.objectXPc &&
                       hudCorrectionActive(runtime) && object != 0;
  const uint32_t field = object + profile.objectXFieldOffset;
  const auto original = applies ? guest_words::read<int16_t>(rdram, field) : std::nullopt;
  if (!original) {
    profile.objectXFunction(rdram, ctx, runtime);
    return;
  }
  const double corrected = uncompressedX(*original, readGuestScreenWidth(rdram), hudAspectScale(*runtime));
  guest_words::write(rdram, field, static_cast<int16_t>(std::clamp(corrected, -32000.0, 32000.0)));
  GuestHalfwordRestorer restore(rdram, field, *original);
  profile.objectXFunction(rdram, ctx, runtime);
}

void anchorX1Hook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GameProfile& profile = activeGameProfile();
  const AnchorRoutine routine{profile.anchorX1Start, profile.anchorX1End, profile.anchorX1Function,
                              profile.anchorX1ResultRegAtEntry, profile.anchorX1ResultRegInBody};
  const uint32_t result = runAnchorRoutine(routine, rdram, ctx, runtime, true);
  if (result == 0 || inScratchpad(result)) return;
  const auto z = guest_words::read<int32_t>(rdram, result);
  if (!z) return;
  OverlayLinkerState& state = overlayLinkerState();
  if (profile.anchorX1CallerRa != 0 && getGprLow32(ctx, kRegisterRa) == profile.anchorX1CallerRa) {
    state.anchorX1 = static_cast<float>(std::clamp(*z, 26, 486));
    state.anchorX1Valid = 1;
    return;
  }
  // Kept within int32 so that an absurd guest value cannot overflow the cast.
  const double corrected = std::clamp(uncompressedX(*z, readGuestScreenWidth(rdram), hudAspectScale(*runtime)),
                                      double{INT32_MIN}, double{INT32_MAX});
  guest_words::write(rdram, result, static_cast<int32_t>(corrected));
}

void anchorX2Hook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  const GameProfile& profile = activeGameProfile();
  const AnchorRoutine routine{profile.anchorX2Start, profile.anchorX2End, profile.anchorX2Function,
                              profile.anchorX2ResultRegAtEntry, profile.anchorX2ResultRegInBody};
  const uint32_t result = runAnchorRoutine(routine, rdram, ctx, runtime, false);
  if (result == 0) return;
  if (profile.anchorX2CallerRa == 0 || getGprLow32(ctx, kRegisterRa) != profile.anchorX2CallerRa) return;
  if (inScratchpad(result)) return;
  const auto z = guest_words::read<int32_t>(rdram, result);
  if (!z) return;
  OverlayLinkerState& state = overlayLinkerState();
  state.anchorX2 = static_cast<float>(std::clamp(*z, 16, 496));
  state.anchorX2Valid = 1;
}
