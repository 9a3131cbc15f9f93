/*
 * Maps a syscall number to the built-in handler that serves it, through one constant table sorted
 * by number and searched by findSyscallEntry. dispatchSyscall asks for a row only after the guest
 * overrides have declined the call, then runs the row's handler. Several numbers may share a
 * handler: 4 and 35 both run ExitThread, and 47 and -47 both run GetThreadId. A new row must go in
 * at its sorted place, since the search can miss a row that is out of order. The table is never
 * written, so lookups need no lock.
 */
#include <algorithm>
#include <iterator>

#include "iop/calls/sif_stubs.h"
#include "kernel/calls/osd_config.h"
#include "kernel/calls/ps2_syscalls.h"
#include "kernel/calls/system_syscalls.h"
#include "kernel/calls/thread_syscalls.h"

namespace ps2_syscalls {

namespace {

// Served with no effect at all: v0 keeps its value.
void keepResult(uint8_t*, R5900Context*, PS2Runtime*) {}

// Sorted by number. Negative numbers are the interrupt-context forms; a row
// with a null handler is a service this kernel does not serve yet.
constexpr SyscallEntry kSyscallTable[] = {
    {-255, "ReleaseAlarm", ReleaseAlarm},
    {-253, "SetAlarm", SetAlarm},
    {-124, "none", keepResult},
    {-122, "SifGetReg", SifGetReg},
    {-121, "SifSetReg", SifSetReg},
    {-120, "returnZero", returnZero},
    {-119, "SifSetDma", SifSetDma},
    {-118, "SifDmaStat", SifDmaStat},
    {-113, "GsPutIMR", GsPutIMR},
    {-112, "GsGetIMR", GsGetIMR},
    {-104, "FlushCache", FlushCache},
    {-95, "DisableDmacHandler", DisableDmacHandler},
    {-94, "EnableDmacHandler", EnableDmacHandler},
    {-93, "DisableIntcHandler", DisableIntcHandler},
    {-92, "EnableIntcHandler", EnableIntcHandler},
    {-90, "ReferEventFlagStatus", ReferEventFlagStatus},
    {-88, "PollEventFlag", PollEventFlag},
    {-85, "ClearEventFlag", ClearEventFlag},
    {-83, "iSetEventFlag", iSetEventFlag},
    {-73, "iDeleteSema", iDeleteSema},
    {-72, "ReferSemaStatus", ReferSemaStatus},
    {-70, "PollSema", PollSema},
    {-67, "iSignalSema", iSignalSema},
    {-58, "ResumeThread", ResumeThread},
    {-56, "SuspendThread", SuspendThread},
    {-54, "iCancelWakeupThread", iCancelWakeupThread},
    {-52, "iWakeupThread", iWakeupThread},
    {-49, "ReferThreadStatus", ReferThreadStatus},
    {-47, "GetThreadId", GetThreadId},
    {-46, "iReleaseWaitThread", iReleaseWaitThread},
    {-44, "iRotateThreadReadyQueue", iRotateThreadReadyQueue},
    {-42, "iChangeThreadPriority", iChangeThreadPriority},
    {-38, "TerminateThread", TerminateThread},
    {-31, "ReleaseAlarm", ReleaseAlarm},
    {-30, "SetAlarm", SetAlarm},
    {-29, "DisableDmac", DisableDmac},
    {-28, "EnableDmac", EnableDmac},
    {-27, "DisableIntc", DisableIntc},
    {-26, "EnableIntc", EnableIntc},
    {1, "returnZero", returnZero},
    {2, "SetGsCrt", SetGsCrt},
    {4, "ExitThread", ExitThread},
    {16, "AddIntcHandler", AddIntcHandler},
    {17, "RemoveIntcHandler", RemoveIntcHandler},
    {18, "AddDmacHandler", AddDmacHandler},
    {19, "RemoveDmacHandler", RemoveDmacHandler},
    {20, "EnableIntc", EnableIntc},
    {21, "DisableIntc", DisableIntc},
    {22, "EnableDmac", EnableDmac},
    {23, "DisableDmac", DisableDmac},
    {24, "SetAlarm", SetAlarm},
    {25, "ReleaseAlarm", ReleaseAlarm},
    {32, "CreateThread", CreateThread},
    {33, "DeleteThread", DeleteThread},
    {34, "StartThread", StartThread},
    {35, "ExitThread", ExitThread},
    {36, "ExitDeleteThread", ExitDeleteThread},
    {37, "TerminateThread", TerminateThread},
    {41, "ChangeThreadPriority", ChangeThreadPriority},
    {43, "RotateThreadReadyQueue", RotateThreadReadyQueue},
    {45, "ReleaseWaitThread", ReleaseWaitThread},
    {47, "GetThreadId", GetThreadId},
    {48, "ReferThreadStatus", ReferThreadStatus},
    {50, "SleepThread", SleepThread},
    {51, "WakeupThread", WakeupThread},
    {53, "CancelWakeupThread", CancelWakeupThread},
    {55, "SuspendThread", SuspendThread},
    {57, "ResumeThread", ResumeThread},
    {60, "InitMainThread", InitMainThread},
    {61, "InitHeap", InitHeap},
    {62, "EndOfHeap", EndOfHeap},
    {64, "CreateSema", CreateSema},
    {65, "DeleteSema", DeleteSema},
    {66, "SignalSema", SignalSema},
    {68, "WaitSema", WaitSema},
    {69, "PollSema", PollSema},
    {71, "ReferSemaStatus", ReferSemaStatus},
    {74, "SetOsdConfigParam", SetOsdConfigParam},
    {75, "GetOsdConfigParam", GetOsdConfigParam},
    {80, "CreateEventFlag", CreateEventFlag},
    {81, "DeleteEventFlag", DeleteEventFlag},
    {82, "SetEventFlag", SetEventFlag},
    {84, "ClearEventFlag", ClearEventFlag},
    {86, "WaitEventFlag", WaitEventFlag},
    {87, "PollEventFlag", PollEventFlag},
    {89, "ReferEventFlagStatus", ReferEventFlagStatus},
    {90, "memcpy", memcpy},
    {91, "GetEntryAddress", GetEntryAddress},
    {92, "EnableIntcHandler", EnableIntcHandler},
    {93, "DisableIntcHandler", DisableIntcHandler},
    {94, "EnableDmacHandler", EnableDmacHandler},
    {95, "DisableDmacHandler", DisableDmacHandler},
    {97, "returnZero", returnZero},
    {98, "returnZero", returnZero},
    {100, "FlushCache", FlushCache},
    {110, "SetOsdConfigParam2", SetOsdConfigParam2},
    {111, "GetOsdConfigParam2", GetOsdConfigParam2},
    {112, "GsGetIMR", GsGetIMR},
    {113, "GsPutIMR", GsPutIMR},
    {115, "SetVSyncFlag", SetVSyncFlag},
    {116, "SetSyscall", SetSyscall},
    {118, "SifDmaStat", SifDmaStat},
    {119, "SifSetDma", SifSetDma},
    {120, "returnZero", returnZero},
    {121, "SifSetReg", SifSetReg},
    {122, "SifGetReg", SifGetReg},
    {124, "none", keepResult},
    {127, "GetMemorySize", GetMemorySize},
    {130, "InitTLB", InitTLB},
    {131, "findGuestWord", findGuestWord},
    {133, "returnZero", returnZero},
    {252, "SetAlarm", SetAlarm},
    {254, "ReleaseAlarm", ReleaseAlarm},
};

}  // namespace

// Finds the row by binary search and returns a pointer into the constant table, which stays valid
// for the whole run and is not the caller's to free. The sign is part of the number: 66 gives
// SignalSema and -67 gives iSignalSema, but 67 and -66 have no row and give null. So does 0, which
// handleSyscall passes on only when v1 holds 0 as well.
const SyscallEntry* findSyscallEntry(int32_t number) {
  // lower_bound gives the first row whose number is not below the one asked for, which needs
  // ascending rows. The comparison takes the row first and the number second, as lower_bound calls
  // it. Asked for 67 it lands on row 68, and asked for 300 it reaches the end.
  const auto* found = std::lower_bound(std::begin(kSyscallTable), std::end(kSyscallTable), number,
                                       [](const SyscallEntry& entry, int32_t n) { return entry.number < n; });
  // The end must be ruled out before the row is read, because there is no row there. A row that
  // was reached still has to match exactly: 3 lands on row 4, and without the second test the call
  // would run ExitThread.
  return found != std::end(kSyscallTable) && found->number == number ? found : nullptr;
}

}  // namespace ps2_syscalls
