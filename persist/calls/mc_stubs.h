#pragma once
// Host replacements of the guest's memory-card library. Every command does
// all its work before it returns and answers 0 in v0; its id and result wait
// in the card store for sceMcSync. The IOP's card service runs the same
// calls on a zeroed context with its arguments in a0 to t0.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

void sceMcInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void mcResetSession(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcGetInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcSeek(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcFlush(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcMkdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcChdir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcGetDir(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcSetFileInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcDelete(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcFormat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcUnformat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcGetEntSpace(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcRename(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceMcSync(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
