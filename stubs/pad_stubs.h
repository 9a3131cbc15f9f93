#pragma once
// Host replacements of the guest's libpad calls on ports 0 and 1, slot 0.
// Port and slot come from a0 and a1; any other port or slot, a closed port
// or a guest buffer that does not lie whole in one memory region is refused
// with the call's failure value and changes nothing.

#include <cstdint>

struct R5900Context;
class PS2Runtime;

namespace ps2_stubs {

void scePadInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadPortOpen(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadPortClose(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetState(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetReqState(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetReqState(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadStateIntToStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetMainMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoAct(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetActAlign(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetActDirect(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadInfoPressMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadEnterPressMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadExitPressMode(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadSetButtonInfo(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetButtonMask(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetDmaStr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetFrameCount(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void scePadGetModVersion(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_stubs
