#include <cstdint>

#include "runtime/ps2_runtime.h"
#include "stubs/calling_convention.h"
#include "stubs/ps2_stubs.h"

namespace ps2_stubs {

void sceSifFreeIopHeap(uint8_t*, R5900Context* ctx, PS2Runtime* runtime) {
  const bool freed = runtime != nullptr && runtime->freeIopHeap(argU32(ctx, 0));
  setResultS32(ctx, freed ? 0 : -1);
}

}  // namespace ps2_stubs
