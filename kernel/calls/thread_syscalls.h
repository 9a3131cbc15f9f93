#pragma once

#include <cstdint>

struct R5900Context;
class PS2Runtime;

// The guest's thread, semaphore and event-flag kernel calls. Each reads its
// arguments from a0-a3, checks the guest records it is given and answers in
// v0; the i-forms are the variants called from interrupt handlers.
namespace ps2_syscalls {

void CreateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DeleteThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void StartThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ExitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ExitDeleteThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void TerminateThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iChangeThreadPriority(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void RotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iRotateThreadReadyQueue(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iReleaseWaitThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void GetThreadId(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReferThreadStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SleepThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void WakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void CancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iCancelWakeupThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SuspendThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ResumeThread(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

void CreateSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DeleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iDeleteSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iSignalSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void WaitSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void PollSema(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReferSemaStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

void CreateEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void DeleteEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void SetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void iSetEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ClearEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void WaitEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void PollEventFlag(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);
void ReferEventFlagStatus(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime);

// Runs the thread's exit handlers on it as nested calls, then ends it
// (deleting its record when deleteRecord is set). Never returns.
[[noreturn]] void exitThreadWithHandlers(int32_t threadId, R5900Context* ctx, PS2Runtime* runtime, bool deleteRecord);

}  // namespace ps2_syscalls
