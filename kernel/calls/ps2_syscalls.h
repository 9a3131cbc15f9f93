#pragma once

#include <cstdint>

#include "kernel/guest_function.h"

struct R5900Context;
class PS2Runtime;

// Kernel-call replacements. Every handler has the GuestFunction shape: it
// reads a0-a3 from the context and writes its result to v0.
namespace ps2_syscalls {

// Runs a guest override installed with SetSyscall, else the built-in handler
// of number (negative numbers are the interrupt-context forms); false when
// nothing serves the number.
bool dispatchSyscall(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// True when a guest override took the call (or answered it with v0 = -1);
// a call from inside the override for the same number is not taken.
bool dispatchSyscallOverride(int32_t number, uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Reports a number nobody serves and answers it with v0 = 0; encodedNumber 0
// means the number is in v1.
void reportUnimplementedSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t encodedNumber);

// One row of the syscall table; handler is null while the number's service
// is not built, so the call goes to the unserved report.
struct SyscallEntry {
  int32_t number;
  const char* handlerName;
  GuestFunction handler;
};

// The table row of number, or null when the number is not in the table.
const SyscallEntry* findSyscallEntry(int32_t number);

// Blocks the calling guest thread until the next vertical blank starts; it
// then gets wakeValue in v0, or the field parity when wakeValue is negative.
[[noreturn]] void waitNextVsync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime, int32_t wakeValue);

// v0 = 0, all 128 bits.
void returnZero(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
