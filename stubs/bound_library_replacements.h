/*
 * Declares guest-callable functions that all share one signature: guest RAM, CPU context and
 * runtime. One pointer type therefore fits them all, as a binding table needs. Guest arguments do
 * not show in the signature; the DMA functions, defined in stubs/dma_library.cpp, read them from
 * the context's registers and leave their result there, which is why the return type is void. The
 * header holds no state and no code of its own.
 */
#pragma once
// The library replacements that the game's binding table names and that
// stubs/ps2_stubs.h does not declare yet. Each has the guest-function shape;
// the definitions come with the library replacements themselves.

#include <cstdint>

// Forward declarations are enough because only pointers to these types appear, so including this
// header does not pull in the runtime.
struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

void sceGsResetGraph(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsGetGParam(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsPutDispEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void gsZBufferPageOffset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsPutDrawEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSwapDBuff(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSyncV(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSyncPath(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSetDefLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsExecLoadImage(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceGsSyncVCallback(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Accepts a channel number, a register address or a record as well as a base, and answers with the
// base: argument 1 gives 0x10009000. The answer is 0 when nothing matches.
void sceDmaGetChan(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Zeroes the shared DMA control registers, then writes 1 to D_CTRL and forgets the stored
// environment. Busy answers still owed to sceDmaSync are kept.
void sceDmaReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Checks the guest record before applying it, so a rejected one changes neither the registers nor
// the stored environment. The answer is 0, or a negative code.
void sceDmaPutEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Copies out the environment last stored by sceDmaPutEnv, not the current register values, and
// answers with the address it was given.
void sceDmaGetEnv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Chain send: the second argument is the address of the first tag, and the data address and count
// registers start at 0.
void sceDmaSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Normal send: the second argument is the data address and the third its size. Answers 0, or -1
// for an unknown channel or a missing runtime.
void sceDmaSendN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// With a nonzero second argument it polls, and answers 1 once after a send before it reports the
// channel's real state. With zero it answers 0 for a known channel.
void sceDmaSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkReset(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkTerminate(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkCnt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkRef(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkEnd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkReserve(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkOpenGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkCloseGifTag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVif1PkAddGsAD(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ApplyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0MulMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0OuterProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0InnerProduct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0Normalize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0TransposeMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0InversMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0DivVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0DivVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0AddVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0SubVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0MulVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ScaleVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0TransMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CopyVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CopyMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0FTOI4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0FTOI0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ITOF4Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ITOF0Vector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0UnitMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void vu0CosSin(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClampVector(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0DropShadowMatrix(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0CopyVectorXYZ(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClipScreen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClipScreen3(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceVu0ClipAll(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceIpuInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
