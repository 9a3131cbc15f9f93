#pragma once
// The guest's module-load call, carried into the IOP.

#include <cstdint>

class PS2Runtime;
struct R5900Context;

namespace ps2_syscalls {

// a0 module path, a1 argument length, a2 argument address; v0 = the module
// id, or -1 when the module did not load.
void SifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
