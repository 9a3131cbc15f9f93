#pragma once
// The VIF0 command interpreter: register codes, MPG into VU0 micro memory and
// 32-bit UNPACK into VU0 data memory; anything else ends the buffer.

#include <cstdint>

#include "vu/vif_unit.h"

void runVif0Codes(const VifBindings& bindings, const uint8_t* data, uint32_t size);
