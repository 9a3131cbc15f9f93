#pragma once
// What the translator's dispatcher and its blocks agree on: where the jump
// stubs sit, which host register holds what, and the block writer.

#include <cstddef>
#include <cstdint>

#include "iop/iop_jit_emitter.h"

namespace zuno::iop {

// Blocks end by jumping to one of three stubs at the buffer start.
inline constexpr size_t kIopJitDispatchStub = 0;
inline constexpr size_t kIopJitBudgetExitStub = 8;
inline constexpr size_t kIopJitInterpretStub = 16;

// No guest register lives in a host register across instructions; only the
// value of a load in its delay slot does.
namespace iop_jit_register {
inline constexpr HostRegister kState = HostRegister::rbx;
inline constexpr HostRegister kContext = HostRegister::rdi;
inline constexpr HostRegister kRam = HostRegister::rbp;
inline constexpr HostRegister kShadow = HostRegister::r12;
inline constexpr HostRegister kCodePages = HostRegister::r13;
inline constexpr HostRegister kBudget = HostRegister::r14;
inline constexpr HostRegister kPendingLoad = HostRegister::r15;
}  // namespace iop_jit_register

// The pair through which modules call imported functions: jr ra, then
// addiu zero, zero, n. The core must see it, so no block holds it.
bool isIopImportStub(const uint8_t* ram, uint32_t offset);
bool canStartIopBlock(const uint8_t* ram, uint32_t pc);

// Writes the block that starts at pc (canStartIopBlock holds) and answers the
// RAM offset just past the guest words its code depends on.
uint32_t translateIopBlock(IopJitEmitter& emitter, const uint8_t* ram, uint32_t pc);

}  // namespace zuno::iop
