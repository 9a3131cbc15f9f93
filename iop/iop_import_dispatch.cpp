// Calls of imported library functions, sent by library id to the library's
// host handler; what a handler declines goes to the libraries guest modules
// registered, or is answered 0 with a warning.

#include <algorithm>
#include <cstdio>
#include <string>

#include "iop/iop_emulator_impl.h"

namespace zuno::iop::detail {
namespace {

// Routes each import by library and turns the handler's answer into an outcome for the caller.
// Some libraries report a declined export directly, while the others try a guest export, which
// redirects the processor instead of producing a result. CD calls and event-flag waits also touch
// the emulator's clock and its queues of timed work, so the cached due times have to stay in step
// with those queues.
constexpr uint32_t kEventFlagWaitExport = 10;
constexpr uint32_t kEventFlagWaitRetries = 16;
constexpr uint64_t kCdCallbackDelay = 128;

// The libraries whose declined exports return to the caller as they stand.
IopImportOutcome withoutFallback(bool handled) {
  return handled ? IopImportOutcome::handled : IopImportOutcome::notHandled;
}

// Keeps the function from a0 together with the caller's gp, since guest code reaches its own data
// through gp, and answers 0.
bool recordRegistration(IopHandlerRegistration& registration, IopCpuState& cpu) {
  registration = {cpu.gpr[kA0], cpu.gpr[kGp]};
  cpu.gpr[kV0] = 0;
  return true;
}

}  // namespace

IopImportOutcome IopEmulator::Impl::dispatchImport(const IopImportRef& import, IopCpuState& cpu) {
  const uint16_t number = import.exportNumber;
  bool handled = false;
  switch (import.library) {
    case IopLibraryId::sysmem:
      handled = sysmemModule.call(number, cpu);
      break;
    case IopLibraryId::cdvdman:
      handled = cdvd.handleExport(number, cpu);
      // Collected right after the export, so that a callback the call left pending enters the
      // timed queue before the guest continues.
      if (handled) takeCdCallback();
      break;
    case IopLibraryId::loadcore:
      handled = loadcoreModule.call(number, cpu);
      break;
    case IopLibraryId::thbase:
      return withoutFallback(threads.handleThbase(number, cpu, clock));
    case IopLibraryId::thsemap:
      return withoutFallback(threads.handleThsemap(number, cpu));
    case IopLibraryId::thevent: {
      if (!threads.handleThevent(number, cpu)) return IopImportOutcome::notHandled;
      // Outside a thread a wait cannot block: let what is pending happen and
      // ask again.
      const bool waitFailed =
          number == kEventFlagWaitExport && static_cast<int32_t>(cpu.gpr[kV0]) == kIopErrorEventFlagCondition;
      // With nothing queued no event can change the flag, so the failed result stands.
      if (waitFailed && (!scheduledInterrupts.empty() || !timedCallbacks.empty())) {
        for (uint32_t attempt = 0; attempt < kEventFlagWaitRetries; ++attempt) {
          if (static_cast<int32_t>(cpu.gpr[kV0]) != kIopErrorEventFlagCondition) break;
          const uint64_t next = std::min(nextInterruptDue, nextCallbackDue);
          if (next == kIopNever) break;
          // Time jumps straight to the earlier event: at clock 1000 with an interrupt due at 1500
          // and a callback at 1200, it becomes 1200. The max keeps an overdue event from turning
          // the clock back.
          clock = std::max(clock, next);
          deliverScheduledInterrupts();
          runTimedCallbacks();
          // Repeats the wait on the same registers and replaces v0, which the top of the loop
          // tests. After 16 failed attempts the last error goes back to the guest.
          threads.handleThevent(kEventFlagWaitExport, cpu);
        }
      }
      return IopImportOutcome::handled;
    }
    case IopLibraryId::sifcmd:
      return withoutFallback(sifModule.callSifcmd(number, cpu));
    case IopLibraryId::sifman:
      return withoutFallback(sifModule.callSifman(number, cpu));
    case IopLibraryId::intrman:
      handled = intrman.call(number, cpu, *this);
      break;
    case IopLibraryId::secrman:
      // Other export numbers leave handled false and go on to the guest export lookup.
      if (number == 4) handled = recordRegistration(secrmanExport4, cpu);
      if (number == 5) handled = recordRegistration(secrmanExport5, cpu);
      break;
    case IopLibraryId::modload:
      if (number == 13) handled = recordRegistration(modloadExport13, cpu);
      break;
    case IopLibraryId::ioman:
      handled = ioman.handleExport(number, cpu, *this);
      break;
    case IopLibraryId::vblank:
      handled = vblankModule.call(number, cpu, clock);
      break;
    case IopLibraryId::timrman:
      handled = rootCounters.call(number, cpu, clock);
      break;
    case IopLibraryId::dmacman:
      // Every export of this library answers 0 and never reaches the guest lookup.
      cpu.gpr[kV0] = 0;
      return IopImportOutcome::handled;
    case IopLibraryId::stdio:
      handled = stdioModule.call(number, cpu);
      break;
    case IopLibraryId::sysclib:
      return withoutFallback(sysclibModule.call(number, cpu));
    case IopLibraryId::heaplib:
      handled = heaplibModule.call(number, cpu);
      break;
    default:
      break;
  }
  return handled ? IopImportOutcome::handled : fallBackToGuestExport(import, cpu);
}

void IopEmulator::Impl::takeCdCallback() {
  const IopCdPendingCallback callback = cdvd.takePendingCallback();
  if (!callback.pending) return;
  // The callback does not run inside the call that caused it: at clock 1000 it falls due at 1128.
  const uint64_t due = clock + kCdCallbackDelay;
  timedCallbacks.emplace(due, IopTimedCallback{callback.function, callback.gp, callback.argument});
  // Lowering the cached time matters because the run loop bounds translated code by it; a stale
  // later value would let the guest run past the callback.
  nextCallbackDue = std::min(nextCallbackDue, due);
}

IopImportOutcome IopEmulator::Impl::fallBackToGuestExport(const IopImportRef& import, IopCpuState& cpu) {
  const uint32_t function =
      exportRegistry.lookupExport(import.name, import.exportNumber, import.version | kMatchMajorVersion);
  if (function != 0) {
    // Only pc changes; the argument registers and ra stay as the caller set them, so the guest
    // function receives the call as if made directly. Clearing the pending branch keeps its first
    // instruction from being treated as a delay slot.
    cpu.pc = function;
    cpu.branchPending = false;
    return IopImportOutcome::redirected;
  }
  std::string line = "[IOP] unhandled import " + std::string(import.name) + ":" + std::to_string(import.exportNumber);
  char tail[48];
  std::snprintf(tail, sizeof tail, " version=0x%x pc=0x%x", import.version, cpu.pc);
  logCapped(2, "[IOP] unhandled import", line + tail);
  // The guest reads a zero result rather than whatever v0 held before the call.
  cpu.gpr[kV0] = 0;
  return IopImportOutcome::notHandled;
}

}  // namespace zuno::iop::detail
