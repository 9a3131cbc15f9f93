#pragma once
// The emulator's inside, shared by its own files, the kernel modules that
// hang off it, and tests: memory, the processor, threads, the clock with its
// debt and idle path, scheduled interrupts, timed callbacks and guest calls.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/capped_lines.h"
#include "iop/iop_cdvdman.h"
#include "iop/iop_cpu_state.h"
#include "iop/iop_emulator.h"
#include "iop/iop_guest_executor.h"
#include "iop/iop_interpreter.h"
#include "iop/iop_intrman.h"
#include "iop/iop_ioman.h"
#include "iop/iop_jit.h"
#include "iop/iop_library_registry.h"
#include "iop/iop_memory.h"
#include "iop/iop_sif_module.h"
#include "iop/iop_system_libraries.h"
#include "iop/iop_thread_manager.h"
#include "iop/iop_timers.h"
#include "iop/irx_loader.h"

namespace zuno::iop::detail {

struct IopLoadedModule {
  int32_t id = 0;
  std::string path;
  std::string name;  // the path after its last '/', '\\' or ':'
  uint32_t base = 0;
  uint32_t size = 0;
  uint32_t entry = 0;
  uint32_t gp = 0;
  bool resident = false;
};

struct IopScheduledInterrupt {
  uint32_t interrupt = 0;
  uint64_t due = 0;
};

struct IopTimedCallback {
  uint32_t function = 0;
  uint32_t gp = 0;
  uint32_t argument = 0;
};

struct IopHandlerRegistration {
  uint32_t handler = 0;
  uint32_t gp = 0;
};

enum class IopImportOutcome : uint8_t { handled = 0, redirected = 1, notHandled = 2 };

// Guest calls below this depth get 8 KiB stacks of their own at the top of
// RAM; deeper ones share the caller's stack; none may nest past the limit.
inline constexpr uint32_t kOwnStackCallDepth = 7;
inline constexpr uint32_t kMaximumCallDepth = 16;

struct IopEmulator::Impl final : IopGuestExecutor {
  explicit Impl(IopHost& host);

  uint32_t callFunction(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp) override;
  uint32_t callFunctionWithBudget(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                                  uint32_t maxCycles) override;

  void reset();
  // No run, call or delivery in progress, and the idle path off.
  void leaveRuns();
  void advanceEeCycles(uint64_t eeCycles);
  void advanceIopCycles(uint64_t cycles);
  void runRpcSlice();
  // Runs a processor state for at most maxCycles; the cycles it ran.
  uint32_t runCpu(IopCpuState& cpu, uint64_t maxCycles);
  bool stepCpu(IopCpuState& cpu);
  // Runs translated code (the translator is enabled) from the state's pc
  // within what is left of maxCycles since begin; false when the next
  // instruction must be interpreted.
  bool runTranslated(IopCpuState& cpu, uint64_t begin, uint64_t maxCycles);
  // Delivers and runs what is due; the root-counter deadline.
  uint64_t serviceEvents();
  void syncSpu2();
  void takeDmaCompletion();
  // Queues the callback a disc call left, 128 cycles from now.
  void takeCdCallback();
  void deliverScheduledInterrupts();
  void runTimedCallbacks();
  IopImportOutcome dispatchImport(const IopImportRef& import, IopCpuState& cpu);
  // A library guest modules registered, else the unhandled-import warning.
  IopImportOutcome fallBackToGuestExport(const IopImportRef& import, IopCpuState& cpu);
  std::optional<uint32_t> guestCallStack(uint32_t depth) const;
  IopModuleLoadResult loadModule(std::string_view path, const uint8_t* arguments, int32_t argumentLength);
  IopModuleLoadResult loadModuleFromBuffer(uint32_t eeAddress, const uint8_t* arguments, int32_t argumentLength);
  // Places, starts and records a module image.
  IopModuleLoadResult loadIrx(std::string path, std::span<const uint8_t> image, const uint8_t* arguments,
                              int32_t argumentLength);
  // The line of a module image that could not be placed, if it has one.
  void reportPlacementFailure(const IrxLoadResult& placed);
  void reportRelocationsOutsideImage(const IrxLoadResult& placed);
  // Base and size of every module loaded, for placing the next one.
  std::vector<IrxImageRange> placedModuleRanges() const;
  // The argument block of a module start in the sysmem heap, or 0.
  uint32_t placeArguments(const uint8_t* arguments, int32_t argumentLength);
  void saveState(std::vector<uint8_t>& out);
  bool loadState(const uint8_t* data, size_t size, size_t& offset);
  // A warning or error that any call may repeat: capped per tag for the
  // emulator's life, the last line saying further ones are suppressed.
  void logCapped(uint32_t level, std::string_view tag, std::string_view line);

  IopHost* host;
  IopMemory memory;
  IopSysmemModule sysmemModule;
  IopThreadManager threads;
  IopCdvdman cdvd;
  IopVblankModule vblankModule;
  IopSifModule sifModule;
  IopSysclibModule sysclibModule;
  IopStdioModule stdioModule;
  IopHeaplibModule heaplibModule;
  IopIntrman intrman;
  IopTimers rootCounters;
  IopIoman ioman;
  IopInterpreter interpreter;
  IopJit jit;
  IopLibraryRegistry exportRegistry;
  IopLoadcoreModule loadcoreModule;
  std::map<int32_t, IopLoadedModule> modules;
  std::vector<IopScheduledInterrupt> scheduledInterrupts;
  uint64_t nextInterruptDue = kIopNever;
  std::multimap<uint64_t, IopTimedCallback> timedCallbacks;
  uint64_t nextCallbackDue = kIopNever;
  int32_t nextModuleId = 1;
  uint32_t moduleLoadAddress = kModuleLoadStart;
  uint64_t clock = 0;
  uint64_t instructionsExecuted = 0;
  uint64_t eeCycleRemainder = 0;
  uint64_t cycleDebt = 0;
  uint64_t spu2SyncPoint = 0;
  IopCpuState* currentCpu = nullptr;
  bool servicingInterrupts = false;
  bool servicingCallbacks = false;
  uint32_t callDepth = 0;
  bool idleFastPath = false;
  uint64_t nextEventTime = 0;
  IopHandlerRegistration secrmanExport4;
  IopHandlerRegistration secrmanExport5;
  IopHandlerRegistration modloadExport13;
  bool refusedCallReported = false;
  std::map<std::string, CappedLines, std::less<>> cappedLines;  // by tag
};

}  // namespace zuno::iop::detail
