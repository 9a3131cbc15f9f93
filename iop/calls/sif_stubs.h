#pragma once
// Host replacements of the guest's SIF libraries on the EE side: remote
// procedure calls, the command layer with its registers, SIF DMA and the
// sound library's remote calls; the kernel's SIF calls that the syscall
// table routes here; the entry through which the IOP sends a command to an
// EE handler; and the SIF command section of the kernel save-state record.
// The IOP heap calls are in stubs/ps2_stubs.h.

#include <cstddef>
#include <cstdint>
#include <vector>

struct R5900Context;
class PS2Runtime;

namespace ps2_syscalls {

void SifInitRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifBindRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifCallRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifCheckStatRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifRegisterRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifRemoveRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifSetRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifRemoveRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Every transfer counts as finished.
void SifDmaStat(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The transfer id, never 0; 0 when a descriptor is refused.
void SifSetDma(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifSetReg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SifGetReg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls

namespace ps2_stubs {

void sceSifInitRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifBindRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifCallRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifCheckStatRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifRegisterRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifRemoveRpc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSetRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifRemoveRpcQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifGetSreg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSetSreg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sifGetCmdBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifInitCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifExitCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSetCmdBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifSetSysCmdBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifAddCmdHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifRemoveCmdHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Copies the extra data inside EE memory; the packet goes nowhere.
void sceSifSendCmd(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifCmdIntrHdlr(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSifGetOtherData(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// The sound library's remote calls: sent to the IOP's sound server when the
// IOP serves it, else answered by a model of the voice and block transfers
// (block transfers always are). sceSdCallBack and sceSdTransToIOP are not
// provided and report themselves.
void sceSdRemote(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSdRemoteInit(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSdCallBack(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sceSdTransToIOP(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
// Small answers of the guest's SIF start-up: a0, a1, and 1.
void sifReturnFirstArg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sifReturnSecondArg(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void sifReturnOne(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// A command from the IOP: the EE handler of its id runs later from the
// scheduler loop with a heap copy of the 16..112-byte packet; false when
// no handler takes it.
bool dispatchSifCommand(uint8_t* rdram, PS2Runtime* runtime, uint32_t commandId, const uint8_t* packet,
                        size_t length);
// Handlers, registers and buffers back to their start; the DMA id counter
// keeps counting.
void resetSifCmdState();
// The SIF command section of the kernel save-state record; the loader reads
// the whole section before it replaces anything: false leaves the state and
// the offset as they were.
void saveSifCmdState(std::vector<uint8_t>& out);
bool loadSifCmdState(const uint8_t* data, size_t size, size_t& offset);
// The sound library's remote state as at start-up.
void resetLibSdState();

}  // namespace ps2_stubs

// Every byte in main RAM's views or, while it exists, the scratchpad; unlike
// plain translation, other addresses do not fold into RAM.
bool isGuestRangeValid(uint8_t* rdram, uint32_t address, uint32_t size);
