/*
 * Gives library entry points a body that only passes a name and the unchanged call arguments to
 * reportUnimplementedStub. The functions keep no state and depend on no order of calls. None of
 * them reads an argument, touches guest memory or sets a result register itself, so v0 keeps the
 * value it had on entry unless the reporter changes it. The name is a separate string literal, so
 * a function that is copied or renamed needs its literal changed as well.
 */
#include "runtime/stub_reporter.h"
#include "stubs/ps2_stubs.h"

// Library functions the game refers to without a host implementation: each
// hands its own name to the reporter, which stops guest execution.
namespace ps2_stubs {

// The signature must stay the one that the PS2_STUB macro in ps2_stubs.h declares; a new entry
// needs a line there as well as a body here.
void sceSetBrokenLink(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceSetBrokenLink", rdram, ctx, runtime);
}
void sceSetPtm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceSetPtm", rdram, ctx, runtime);
}
// The sends and the sync of this library are declared in ps2_stubs.h as host versions; pausing,
// receiving and watching end in the reporter instead.
void sceDmaPause(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDmaPause", rdram, ctx, runtime);
}
void sceDmaRecv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDmaRecv", rdram, ctx, runtime);
}
void sceDmaRecvI(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDmaRecvI", rdram, ctx, runtime);
}
void sceDmaRecvN(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDmaRecvN", rdram, ctx, runtime);
}
void sceDmaWatch(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDmaWatch", rdram, ctx, runtime);
}
void sceRpcFreePacket(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceRpcFreePacket", rdram, ctx, runtime);
}
void sceRpcGetFPacket(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceRpcGetFPacket", rdram, ctx, runtime);
}
void sceRpcGetFPacket2(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceRpcGetFPacket2", rdram, ctx, runtime);
}
void sceDeci2Close(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDeci2Close", rdram, ctx, runtime);
}
void sceDeci2ExLock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDeci2ExLock", rdram, ctx, runtime);
}
void sceDeci2ExRecv(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDeci2ExRecv", rdram, ctx, runtime);
}
void sceDeci2ExReqSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDeci2ExReqSend", rdram, ctx, runtime);
}
void sceDeci2ExSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDeci2ExSend", rdram, ctx, runtime);
}
void sceDeci2ExUnLock(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDeci2ExUnLock", rdram, ctx, runtime);
}
void sceDeci2Open(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDeci2Open", rdram, ctx, runtime);
}
void sceDeci2Poll(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDeci2Poll", rdram, ctx, runtime);
}
void sceDeci2ReqSend(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceDeci2ReqSend", rdram, ctx, runtime);
}
void sceTtyHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceTtyHandler", rdram, ctx, runtime);
}
void sceTtyInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceTtyInit", rdram, ctx, runtime);
}
void sceTtyRead(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceTtyRead", rdram, ctx, runtime);
}
// Unlike printf, which writes its text to the host's stdout, this leaves the guest's text unread
// and forwards nothing.
void sceTtyWrite(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  reportUnimplementedStub("sceTtyWrite", rdram, ctx, runtime);
}

}  // namespace ps2_stubs
