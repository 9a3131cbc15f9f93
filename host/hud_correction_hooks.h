#pragma once

#include <cstdint>

#include "kernel/guest_function.h"

// Hooks that compress the game's 2D HUD around chosen centres on displays
// wider than 4:3, leaving the game's stored values uncorrected. Each wraps
// the generated function named in activeGameProfile.
void viewSetupHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void viewScaleHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void elementDrawHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void drawNestingHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void objectXHook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void anchorX1Hook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void anchorX2Hook(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// True when a runtime is present, its HUD correction is on and the
// correction factor lies strictly between 0.1 and 0.999.
bool hudCorrectionActive(const PS2Runtime* runtime);
