#pragma once

#include <cstdint>

struct R5900Context;
class PS2Runtime;

// The kernel calls of main-thread and heap set-up, handler tables, GS display
// mode and IMR, console configuration, syscall overrides, memory and TLB,
// and alarms; the syscall table points at them.
namespace ps2_syscalls {

void InitMainThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void InitHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void EndOfHeap(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void GetMemorySize(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetGsCrt(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void GsGetIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void GsPutIMR(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void memcpy(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void GetEntryAddress(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void FlushCache(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetSyscall(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetVSyncFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void InitTLB(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void findGuestWord(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

void AddIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void AddDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void RemoveIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void RemoveDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void EnableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DisableIntc(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void EnableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DisableDmac(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void EnableIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DisableIntcHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void EnableDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DisableDmacHandler(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReleaseAlarm(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

}  // namespace ps2_syscalls
