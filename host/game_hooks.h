#pragma once

#include <cstdint>

#include "kernel/guest_function.h"

// Host replacements for small guest routines of the game, registered as
// function overrides by installGameProfile.
void softDoubleAddHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void softDoubleSubHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void softDoubleToUInt64Hook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void softFloatToUInt64Hook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void analogStickAngleHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Frees the IOP heap block at a0 and returns to the caller.
void iopHeapFreeHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Widens the 3D projection by the display's correction factor.
void projectionAspectHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
