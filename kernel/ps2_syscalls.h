#pragma once

#include <cstdint>

struct R5900Context;
class PS2Runtime;

// Kernel-call replacements. Every handler has the GuestFunction shape: it
// reads a0-a3 from the context and writes its result to v0.
namespace ps2_syscalls {

// Runs the built-in handler of number (negative numbers are the interrupt-
// context forms); false when the number is not served.
bool dispatchSyscall(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Reports a number nobody serves and answers it with v0 = 0; encodedNumber 0
// means the number is in v1.
void reportUnimplementedSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t encodedNumber);

// Queues the guest's enabled DMAC handlers of a DMA channel.
void raiseDmacInterrupt(uint8_t* rdram, PS2Runtime* runtime, uint32_t channel);

// v0 = 0, all 128 bits.
void returnZero(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
