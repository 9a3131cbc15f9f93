#pragma once

#include <cstdint>

struct R5900Context;
class PS2Runtime;

// Every generated function, binding wrapper and host replacement has this
// shape; control goes back to guest code only through ctx->pc.
using GuestFunction = void (*)(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// The kind of a guest control transfer handed to PS2Runtime::transferControl.
enum class TransferKind : int32_t {
  DirectJump = 0,    // J
  DirectCall = 1,    // JAL
  IndirectJump = 2,  // JR
  IndirectCall = 3,  // JALR
  Return = 4,
};
