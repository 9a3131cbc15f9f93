#pragma once

#include <cstdint>

#include "kernel/guest_function.h"

// Everything that belongs to the one game the runtime runs: its title word,
// start-up callbacks and the guest addresses, offsets and registers its hooks
// work on. A default profile installs nothing.
struct GameProfile {
  const char* titleWord = "GLASSWAKE";
  void (*startupCallbacks[4])() = {};
  uint32_t screenWidthAddress = 0;
  uint32_t projectionPc = 0;
  GuestFunction projectionFunction = nullptr;
  uint32_t analogStickPc = 0;
  uint32_t iopHeapFreePc = 0;
  uint32_t iopHeapFreeAltPc = 0;
  uint32_t softDoubleAddPc = 0;
  uint32_t softDoubleSubPc = 0;
  uint32_t softDoubleToUInt64Pc = 0;
  uint32_t softFloatToUInt64Pc = 0;
  uint32_t viewSetupStart = 0, viewSetupEnd = 0;
  GuestFunction viewSetupFunction = nullptr;
  uint32_t viewScaleStart = 0, viewScaleEnd = 0;
  GuestFunction viewScaleFunction = nullptr;
  uint32_t elementDrawStart = 0, elementDrawEnd = 0;
  GuestFunction elementDrawFunction = nullptr;
  int32_t elementContextGpOffset = -29080;
  uint32_t elementReturnAddressSpOffset = 128;
  uint32_t elementCallerRa = 0;
  uint32_t elementKindSpOffsetAtEntry = 0;
  uint32_t elementKindSpOffsetInBody = 144;
  uint32_t excludedKind1 = 0, excludedKind2 = 0;
  uint32_t ownXCallerRa = 0;
  uint32_t ownXCallerRa2 = 0;
  uint32_t ownXCallerKind = 0;
  uint32_t ownXKindSpOffsetAtEntry = 16, ownXKindSpOffsetInBody = 160;
  uint32_t anchorX1Start = 0, anchorX1End = 0;
  GuestFunction anchorX1Function = nullptr;
  uint32_t anchorX2Start = 0, anchorX2End = 0;
  GuestFunction anchorX2Function = nullptr;
  uint32_t anchorX2ResultRegAtEntry = 5, anchorX2ResultRegInBody = 20;
  uint32_t anchorX1CallerRa = 0;
  uint32_t anchorX1Kinds[2] = {};
  uint32_t anchorX2CallerRa = 0;
  uint32_t anchorX2Kinds[4] = {};
  uint32_t ownXKinds[3] = {};
  uint32_t ownXPlus25CallerRa = 0;
  uint32_t ownXPlus33Kind = 0;
  uint32_t drawNestingPc = 0;
  GuestFunction drawNestingFunction = nullptr;
  uint32_t objectXPc = 0;
  GuestFunction objectXFunction = nullptr;
  uint32_t objectXFieldOffset = 708;
  uint32_t viewScaleXOffset = 560;
  uint32_t viewPairBOffset = 568;
  uint32_t viewPositionOffset = 576;
  uint32_t viewSizeOffset = 584;
  uint32_t viewPixelScaleOffset = 400;
  uint32_t viewPixelOffsetOffset = 448;
  uint32_t elementFlagsOffset = 4;
  uint32_t elementXAdjustOffset = 52;
  uint32_t elementXOffset = 64;
  uint32_t elementWidthOffset = 72;
  uint32_t elementCountAOffset = 80, elementCountBOffset = 84;
  uint32_t elementContextOffset = 168;
  uint32_t elementTextureOffset = 176;
  uint32_t contextViewOffset = 44;
  uint32_t anchorX1ResultRegAtEntry = 5, anchorX1ResultRegInBody = 16;
  uint32_t elementRegInBody = 21;
  uint32_t elementContextRegInBody = 19;
  // The movie code's words that the sceMpeg replacements write; 0 for none.
  uint32_t mpegStreamWord = 0;
  uint32_t mpegObjectTable = 0;
  uint32_t mpegObjects[9] = {};
  uint32_t mpegResetFlag = 0;
  uint32_t mpegObjectSlots[6] = {};
  uint32_t mpegWorkFunction1C = 0;
  uint32_t mpegWorkFunction24 = 0;
};

// The process-wide profile that installGameProfile fills; read by the hooks.
GameProfile& activeGameProfile();

// Copies profile into activeGameProfile, unbuffers stdout and stderr,
// installs the crash report, runs the start-up callbacks and registers the
// game hooks and the "vorlane.overlay_linker" save-state participant.
void installGameProfile(const GameProfile& profile);

// The f32 screen width at the profile's screenWidthAddress; 512.0 unless it
// is readable, finite and within [64, 4096].
float readGuestScreenWidth(const uint8_t* rdram);
