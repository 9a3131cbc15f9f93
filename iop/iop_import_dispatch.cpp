// Calls of imported library functions, sent to the library's host handler.

#include <cstdio>
#include <string>

#include "iop/iop_emulator_impl.h"

namespace zuno::iop::detail {
namespace {

constexpr uint32_t kEventFlagWaitExport = 10;
constexpr uint32_t kEventFlagWaitRetries = 16;

}  // namespace

IopImportOutcome IopEmulator::Impl::dispatchImport(const IopImportRef& import, IopCpuState& cpu) {
  switch (import.library) {
    case IopLibraryId::thbase:
      return threads.handleThbase(import.exportNumber, cpu, clock) ? IopImportOutcome::handled
                                                                    : IopImportOutcome::notHandled;
    case IopLibraryId::thsemap:
      return threads.handleThsemap(import.exportNumber, cpu) ? IopImportOutcome::handled
                                                             : IopImportOutcome::notHandled;
    case IopLibraryId::thevent: {
      if (!threads.handleThevent(import.exportNumber, cpu)) return IopImportOutcome::notHandled;
      // Outside a thread a wait cannot block: let what is pending happen and
      // ask again.
      const bool waitFailed = import.exportNumber == kEventFlagWaitExport &&
                              static_cast<int32_t>(cpu.gpr[kV0]) == kIopErrorEventFlagCondition;
      if (waitFailed && (!scheduledInterrupts.empty() || !timedCallbacks.empty())) {
        for (uint32_t attempt = 0; attempt < kEventFlagWaitRetries; ++attempt) {
          if (static_cast<int32_t>(cpu.gpr[kV0]) != kIopErrorEventFlagCondition) break;
          const uint64_t next = std::min(nextInterruptDue, nextCallbackDue);
          if (next == kIopNever) break;
          clock = std::max(clock, next);
          deliverScheduledInterrupts();
          runTimedCallbacks();
          threads.handleThevent(kEventFlagWaitExport, cpu);
        }
      }
      return IopImportOutcome::handled;
    }
    default:
      break;
  }
  std::string line = "[IOP] unhandled import " + std::string(import.name) + ":" +
                     std::to_string(import.exportNumber);
  char tail[48];
  std::snprintf(tail, sizeof tail, " version=0x%x pc=0x%x", import.version, cpu.pc);
  host->log(2, line + tail);
  cpu.gpr[kV0] = 0;
  return IopImportOutcome::notHandled;
}

}  // namespace zuno::iop::detail
