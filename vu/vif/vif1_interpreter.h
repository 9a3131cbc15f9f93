#pragma once
// The VIF1 command interpreter: registers, double buffering, MPG, PATH2
// DIRECT/DIRECTHL, MSKPATH3, VU1 program starts and UNPACK.

#include <cstdint>

#include "vu/vif_unit.h"

void runVif1Codes(const VifBindings& bindings, const uint8_t* data, uint32_t size);
