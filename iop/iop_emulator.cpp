// The emulator's object, its reset, the cycle model and the run loop that
// gives IOP threads their slices.

#include <algorithm>
#include <cstdio>

#include "iop/iop_emulator_impl.h"

namespace zuno::iop::detail {
namespace {

// Turns elapsed EE time and remote calls into guest execution on one IOP clock. advanceEeCycles
// converts the time and settles debt, then advanceIopCycles alternates between servicing due
// events and giving a picked thread a slice through runCpu. runRpcSlice does similar work ahead of
// time and books it as cycleDebt. When no thread can run, the loop stores the next wake time, and
// later advances that stay below it merely move the clock. Whatever may create work sooner has to
// clear idleFastPath first, as the memory writes and callRpc do.
constexpr uint64_t kEeCyclesPerIopCycle = 8;
constexpr uint64_t kSpu2CatchUpCycles = 768;
constexpr uint64_t kRpcSliceCycles = 250000;
constexpr uint64_t kSlice = 4096;
// Without interrupts nothing bounds a slice by an event, so slices stay short.
constexpr uint64_t kSliceWithoutInterrupts = 256;
constexpr uint32_t kRepeatedLineLimit = 32;

}  // namespace

// Members are built in declaration order, so memory must stay declared ahead of the modules that
// take it, and threads ahead of cdvd, vblankModule and sifModule. reset needs all of them to
// exist.
IopEmulator::Impl::Impl(IopHost& hostRef)
    : host(&hostRef),
      memory(&hostRef),
      sysmemModule(hostRef, memory),
      threads(memory),
      cdvd(hostRef, memory, threads),
      vblankModule(threads),
      sifModule(hostRef, memory, threads),
      sysclibModule(memory),
      stdioModule(hostRef, memory),
      heaplibModule(memory),
      intrman(memory),
      ioman(hostRef, memory),
      interpreter(memory),
      jit(memory),
      exportRegistry(memory),
      loadcoreModule(memory, exportRegistry) {
  reset();
}

// cappedLines is kept, so lines already suppressed stay suppressed across a reset, while clearing
// refusedCallReported lets that message appear once more.
void IopEmulator::Impl::reset() {
  memory.reset();
  threads.reset();
  modules.clear();
  exportRegistry.reset();
  jit.reset();
  sifModule.reset();
  cdvd.reset();
  intrman.reset();
  rootCounters.reset();
  ioman.reset();
  scheduledInterrupts.clear();
  timedCallbacks.clear();
  nextInterruptDue = kIopNever;
  nextCallbackDue = kIopNever;
  nextModuleId = 1;
  moduleLoadAddress = kModuleLoadStart;
  clock = 0;
  instructionsExecuted = 0;
  eeCycleRemainder = 0;
  cycleDebt = 0;
  spu2SyncPoint = 0;
  leaveRuns();
  secrmanExport4 = {};
  secrmanExport5 = {};
  modloadExport13 = {};
  refusedCallReported = false;
}

void IopEmulator::Impl::logCapped(uint32_t level, std::string_view tag, std::string_view line) {
  // The map compares with std::less<>, so the lookup takes the view directly and a std::string is
  // built only for a new tag.
  auto lines = cappedLines.find(tag);
  if (lines == cappedLines.end()) lines = cappedLines.try_emplace(std::string(tag), kRepeatedLineLimit).first;
  if (const std::optional<std::string> text = lines->second.admit(tag, line)) host->log(level, *text);
}

void IopEmulator::Impl::leaveRuns() {
  currentCpu = nullptr;
  servicingInterrupts = false;
  servicingCallbacks = false;
  callDepth = 0;
  idleFastPath = false;
  nextEventTime = 0;
}

void IopEmulator::Impl::advanceEeCycles(uint64_t eeCycles) {
  const uint64_t total = eeCycleRemainder + eeCycles;
  // With a remainder of 5, 20 more EE cycles total 25, which is 3 IOP cycles and a new remainder
  // of 1. If cycleDebt is 2, just 1 of the 3 moves the clock.
  uint64_t cycles = total / kEeCyclesPerIopCycle;
  eeCycleRemainder = total % kEeCyclesPerIopCycle;
  // The debt was already run and added to the clock by runRpcSlice, so it is paid here without
  // moving the clock a second time.
  if (cycleDebt != 0) {
    const uint64_t paid = std::min(cycleDebt, cycles);
    cycles -= paid;
    cycleDebt -= paid;
  }
  if (cycles == 0) return;
  // Strictly below: landing exactly on nextEventTime has to take the full loop so that the event
  // is serviced.
  if (idleFastPath && clock + cycles < nextEventTime) {
    clock += cycles;
    syncSpu2();
    return;
  }
  advanceIopCycles(cycles);
}

void IopEmulator::Impl::syncSpu2() {
  // The first test keeps the unsigned subtraction from wrapping. Shorter gaps are not lost: the
  // sync point stays put and the elapsed cycles add up until 768 are reached.
  if (clock <= spu2SyncPoint || clock - spu2SyncPoint < kSpu2CatchUpCycles) return;
  const uint64_t elapsed = clock - spu2SyncPoint;
  spu2SyncPoint = clock;
  memory.spu2.advanceCycles(elapsed);
}

uint64_t IopEmulator::Impl::serviceEvents() {
  // While iCtrl is zero nothing is delivered, and overdue entries stay queued until it is set
  // again.
  if (memory.iCtrl == 0) return kIopNever;
  if (clock >= nextInterruptDue) deliverScheduledInterrupts();
  if (clock >= nextCallbackDue) runTimedCallbacks();
  uint64_t deadline = rootCounters.nextEventCycle();
  if (clock >= deadline) {
    rootCounters.fire(clock, *this);
    // Firing can move the next event, so the earlier deadline is stale by now.
    deadline = rootCounters.nextEventCycle();
  }
  return deadline;
}

void IopEmulator::Impl::advanceIopCycles(uint64_t cycles) {
  const uint64_t target = clock + cycles;
  if (idleFastPath && target < nextEventTime) {
    clock = target;
    syncSpu2();
    return;
  }
  idleFastPath = false;
  while (clock < target) {
    const uint64_t deadline = serviceEvents();
    IopThread* thread = threads.pickNextThread(clock);
    if (thread == nullptr) {
      uint64_t wake = threads.nextWakeTime(kIopNever);
      // These times count only under the condition on which serviceEvents delivers them. Otherwise
      // an overdue entry that cannot be delivered would make the loop creep forward one cycle at a
      // time.
      if (memory.iCtrl != 0) wake = std::min({wake, nextInterruptDue, nextCallbackDue, deadline});
      if (wake > target) {
        // Events serviced on the way may have run guest code past the target.
        clock = std::max(clock, target);
        idleFastPath = true;
        nextEventTime = wake;
        break;
      }
      // At least one cycle forward, even when the wake time has already passed, so the loop is
      // sure to reach the target.
      clock = std::max(clock + 1, wake);
      continue;
    }
    const uint64_t start = clock;
    uint64_t slice = target - start;
    uint64_t limit = kSliceWithoutInterrupts;
    if (memory.iCtrl != 0) {
      // The nearest limit wins: from 1000 with target 9000, deadline 3000 and a wake at 2500, the
      // slice is 1500. Scheduled interrupts and callbacks need no bound here because runCpu looks
      // for them as it goes.
      if (deadline > start) slice = std::min(slice, deadline - start);
      const uint64_t wake = threads.nextWakeTime(kIopNever);
      if (wake > clock) slice = std::min(slice, wake - clock);
      limit = kSlice;
    }
    runCpu(thread->cpu, std::max<uint64_t>(std::min(slice, limit), 1));
    threads.endSlice(*thread, kIopThreadExitAddress);
    // A run can end before it executes anything, for example at an exit address. Without this step
    // the clock could stand still and the loop never finish.
    if (clock == start) clock = start + 1;
  }
  syncSpu2();
}

void IopEmulator::Impl::runRpcSlice() {
  uint64_t ran = 0;
  while (ran < kRpcSliceCycles) {
    const uint64_t deadline = serviceEvents();
    IopThread* thread = threads.pickNextThread(clock);
    // Idle time is not skipped here: once no thread is runnable there is nothing to run ahead, and
    // only cycles really run become debt.
    if (thread == nullptr) break;
    uint64_t slice = std::min(kRpcSliceCycles - ran, kSlice);
    if (memory.iCtrl != 0) {
      if (deadline > clock) slice = std::min(slice, deadline - clock);
      const uint64_t wake = threads.nextWakeTime(kIopNever);
      if (wake > clock) slice = std::min(slice, wake - clock);
    } else {
      slice = std::min(slice, kSliceWithoutInterrupts);
    }
    const uint64_t start = clock;
    runCpu(thread->cpu, std::max<uint64_t>(slice, 1));
    threads.endSlice(*thread, kIopThreadExitAddress);
    if (clock == start) clock = start + 1;
    ran += clock - start;
  }
  cycleDebt += ran;
  syncSpu2();
}

uint32_t IopEmulator::Impl::runCpu(IopCpuState& cpu, uint64_t maxCycles) {
  // Guest calls made from a handler enter runCpu again, so the outer state is put back at the end.
  // instructionsExecuted is shared too, which means nested runs use up the outer run's maxCycles.
  IopCpuState* const outer = currentCpu;
  currentCpu = &cpu;
  idleFastPath = false;
  const uint64_t begin = instructionsExecuted;
  while (!cpu.exitRequested) {
    if (cpu.rescheduleRequested || instructionsExecuted - begin >= maxCycles) break;
    if (memory.iCtrl != 0) {
      // Handlers run guest code through this same loop, and the servicing flags keep a delivery
      // from starting inside another of its kind. The state is tested again afterwards because a
      // handler may have asked it to stop.
      if (!servicingInterrupts && clock >= nextInterruptDue) {
        deliverScheduledInterrupts();
        if (cpu.exitRequested || cpu.rescheduleRequested) break;
      }
      if (!servicingCallbacks && clock >= nextCallbackDue) {
        runTimedCallbacks();
        if (cpu.exitRequested || cpu.rescheduleRequested) break;
      }
    }
    if (jit.enabled() && runTranslated(cpu, begin, maxCycles)) continue;
    if (!stepCpu(cpu)) break;
  }
  currentCpu = outer;
  return static_cast<uint32_t>(instructionsExecuted - begin);
}

bool IopEmulator::Impl::stepCpu(IopCpuState& cpu) {
  if (cpu.exitRequested) return false;
  // Compared on the full pc ahead of the RAM test, so a finished thread or call ends quietly
  // instead of being logged as stray execution.
  if (cpu.pc == kIopThreadExitAddress || cpu.pc == kIopCallReturnAddress) {
    cpu.exitRequested = true;
    return false;
  }
  const uint32_t physical = cpu.pc & kIopPhysicalMask;
  if (physical >= kIopRamSize) {
    char line[64];
    std::snprintf(line, sizeof line, "[IOP] execution outside RAM pc=0x%x", cpu.pc);
    logCapped(3, "[IOP] execution outside RAM", line);
    cpu.exitRequested = true;
    return false;
  }
  // When this returns true the step ends without fetching an instruction, so neither the clock nor
  // the instruction count moves.
  if (interpreter.checkInterrupt(cpu)) return true;
  const uint8_t* ram = memory.ram();
  // Both words of a possible stub must lie in RAM, hence the 7 bytes past the first. Anything
  // misaligned or too close to the end goes to the interpreter.
  if ((physical & 3) == 0 && physical + 7 < kIopRamSize) {
    uint32_t words[2];
    std::memcpy(words, ram + physical, sizeof words);
    IopImportRef import;
    if (words[0] == kImportStubReturn && (words[1] & kImportStubExportMask) == kImportStubExport &&
        exportRegistry.resolveImportStub(physical, words[1], import)) {
      const IopImportOutcome outcome = dispatchImport(import, cpu);
      ++instructionsExecuted;
      ++clock;
      // A redirected import continues at the pc already set, so it must not be replaced by the
      // return address. In the other cases the stub acts as if its return had completed.
      if (outcome == IopImportOutcome::redirected) return true;
      cpu.pc = cpu.gpr[kRa];
      cpu.branchPending = false;
      return !cpu.exitRequested;
    }
  }
  const bool keepRunning = interpreter.step(cpu);
  // Taken before the clock moves, so the delay counts from this instruction: at clock 100 with a
  // delay of 50 it is due at 150, not 151.
  takeDmaCompletion();
  ++instructionsExecuted;
  ++clock;
  return keepRunning;
}

IopEmulator::IopEmulator(IopHost& host) : impl(std::make_unique<Impl>(host)) {}

IopEmulator::~IopEmulator() = default;

IopRpcReply IopEmulator::callRpc(const IopRpcRequest& request) {
  impl->idleFastPath = false;
  // Runs before the lookup, so threads get the chance to register or update the server that the
  // request is meant for.
  impl->runRpcSlice();
  return impl->sifModule.callRpcServer(request, *impl);
}

void IopEmulator::advanceEeCycles(uint64_t eeCycles) { impl->advanceEeCycles(eeCycles); }

IopModuleLoadResult IopEmulator::loadModule(std::string_view path, const uint8_t* arguments, int32_t argumentLength) {
  return impl->loadModule(path, arguments, argumentLength);
}

IopModuleLoadResult IopEmulator::loadModuleFromBuffer(uint32_t eeAddress, const uint8_t* arguments,
                                                      int32_t argumentLength) {
  return impl->loadModuleFromBuffer(eeAddress, arguments, argumentLength);
}

void IopEmulator::reset() { impl->reset(); }

void IopEmulator::saveState(std::vector<uint8_t>& out) { impl->saveState(out); }

// A fresh machine reads the block first: the records commit one by one, so
// only a block that reads whole there is loaded into this one.
bool IopEmulator::loadState(const uint8_t* data, size_t size, size_t& offset) {
  // The trial read advances its own copy, so a failure leaves the caller's offset untouched.
  size_t probe = offset;
  if (!std::make_unique<Impl>(*impl->host)->loadState(data, size, probe)) return false;
  return impl->loadState(data, size, offset);
}

bool IopEmulator::readMemory(uint32_t address, void* destination, size_t size) {
  return isIopRamRange(address, size) && impl->memory.readBlock(address, destination, size);
}

bool IopEmulator::writeMemory(uint32_t address, const void* source, size_t size) {
  if (!isIopRamRange(address, size)) return false;
  impl->idleFastPath = false;
  return impl->memory.writeBlock(address, source, size);
}

bool IopEmulator::zeroMemory(uint32_t address, size_t size) {
  if (!isIopRamRange(address, size)) return false;
  impl->idleFastPath = false;
  return impl->memory.zeroBlock(address, size);
}

void IopEmulator::clearIdleFastPath() { impl->idleFastPath = false; }

IopMemory& IopEmulator::memory() { return impl->memory; }

uint64_t IopEmulator::clock() const { return impl->clock; }

uint64_t IopEmulator::instructionsExecuted() const { return impl->instructionsExecuted; }

uint32_t IopEmulator::moduleCount() const { return static_cast<uint32_t>(impl->modules.size()); }

uint32_t IopEmulator::rpcServerCount() const { return static_cast<uint32_t>(impl->sifModule.rpcServers().size()); }

bool IopEmulator::hasRpcServer(uint32_t sid) const {
  const auto& servers = impl->sifModule.rpcServers();
  const auto found = servers.find(sid);
  // An entry whose function is 0 does not count as a server, although rpcServerCount includes it.
  return found != servers.end() && found->second.function != 0;
}

uint32_t IopEmulator::threadCount() const { return static_cast<uint32_t>(impl->threads.threadCount()); }

}  // namespace zuno::iop::detail
