// The guest SIF library functions whose work is one of the kernel-side RPC
// calls, and the small answers of the guest's SIF start-up.

#include "iop/calls/sif_stubs.h"
#include "runtime/calling_convention.h"

namespace ps2_stubs {

// This and the seven wrappers after it pass their three arguments on unchanged: the ps2_syscalls
// function reads the guest's registers itself and leaves any result in the same context, so
// nothing may alter ctx in between or after.
void sceSifInitRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_syscalls::SifInitRpc(rdram, ctx, runtime);
}

void sceSifBindRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_syscalls::SifBindRpc(rdram, ctx, runtime);
}

void sceSifCallRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_syscalls::SifCallRpc(rdram, ctx, runtime);
}

void sceSifCheckStatRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_syscalls::SifCheckStatRpc(rdram, ctx, runtime);
}

void sceSifRegisterRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_syscalls::SifRegisterRpc(rdram, ctx, runtime);
}

void sceSifRemoveRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_syscalls::SifRemoveRpc(rdram, ctx, runtime);
}

void sceSifSetRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_syscalls::SifSetRpcQueue(rdram, ctx, runtime);
}

void sceSifRemoveRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_syscalls::SifRemoveRpcQueue(rdram, ctx, runtime);
}

// Works on the context alone, like the two answers after it, so RAM and the runtime play no part.
// The argument is read before the result is set, so the order holds even if both used one
// register.
void sifReturnFirstArg(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResultS32(ctx, argS32(ctx, 0)); }

void sifReturnSecondArg(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResultS32(ctx, argS32(ctx, 1)); }

void sifReturnOne(uint8_t*, R5900Context* ctx, PS2Runtime*) { setResultS32(ctx, 1); }

}  // namespace ps2_stubs
