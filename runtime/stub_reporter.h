#pragma once

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

// Counts a call of a function without a host implementation; the first eight
// calls per name print a warning and throw std::runtime_error, later calls
// answer -1.
void reportUnimplementedStub(const char* name, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
