// The emulator block of the IOP's save-state payload: its own fields, then
// the records of memory, the thread manager, the SIF module, the export
// registry, the interrupt manager, the root counters, cdvdman and ioman.

#include "iop/iop_emulator_impl.h"
#include "iop/iop_record_io.h"

namespace zuno::iop::detail {
namespace {

// Writes and reads the block through the same transfer templates, so one field order serves both
// directions. saveState appends its own lists and counters and then lets the subsystems append
// theirs; loadState must walk them in the same order with one cursor. Its own fields are parsed
// into locals and committed at the end, but the subsystems load in place, so a late failure can
// leave them changed. That is why IopEmulator::loadState tries the block on a separate Impl first.
// The next due times are not stored but derived again from the lists.
constexpr uint32_t kBlockVersion = 1;
constexpr size_t kMaximumEntries = 4096;
constexpr size_t kMaximumText = 4096;

// The fields that follow the module, interrupt and callback lists.
struct Counters {
  int32_t nextModuleId = 1;
  uint32_t moduleLoadAddress = 0;
  uint64_t clock = 0;
  uint64_t instructionsExecuted = 0;
  uint64_t eeCycleRemainder = 0;
  uint64_t cycleDebt = 0;
  uint64_t spu2SyncPoint = 0;
  // Slots 0, 1 and 2 hold secrmanExport4, secrmanExport5 and modloadExport13; saving and loading
  // must agree on this.
  IopHandlerRegistration registrations[3];
};

template <typename Io>
bool transferModule(Io& io, int32_t& key, IopLoadedModule& module) {
  // The order of this chain is the stored layout, and a failed read stops it at once. Reordering
  // fields would misread blocks already saved under the same version.
  return io.field(key) && io.field(module.id) && io.text(module.path, kMaximumText) &&
         io.text(module.name, kMaximumText) && io.field(module.base) && io.field(module.size) &&
         io.field(module.entry) && io.field(module.gp) && io.flag(module.resident);
}

template <typename Io>
bool transferInterrupt(Io& io, IopScheduledInterrupt& entry) {
  return io.field(entry.interrupt) && io.field(entry.due);
}

template <typename Io>
bool transferCallback(Io& io, uint64_t& due, IopTimedCallback& callback) {
  return io.field(due) && io.field(callback.function) && io.field(callback.gp) && io.field(callback.argument);
}

template <typename Io>
bool transferCounters(Io& io, Counters& counters) {
  bool ok = io.field(counters.nextModuleId) && io.field(counters.moduleLoadAddress) && io.field(counters.clock) &&
            io.field(counters.instructionsExecuted) && io.field(counters.eeCycleRemainder) &&
            io.field(counters.cycleDebt) && io.field(counters.spu2SyncPoint);
  for (IopHandlerRegistration& registration : counters.registrations) {
    // Once a field has failed, ok keeps the remaining ones from being read.
    ok = ok && io.field(registration.handler) && io.field(registration.gp);
  }
  return ok;
}

}  // namespace

// Run state such as currentCpu, callDepth and the idle path is not written; loading clears it
// through leaveRuns.
void IopEmulator::Impl::saveState(std::vector<uint8_t>& out) {
  IopRecordWriter io(out);
  io.field(kBlockVersion);
  io.field(static_cast<uint32_t>(modules.size()));
  for (const auto& [id, module] : modules) {
    // The templates take mutable references so that the reader can fill them, so the const map
    // entries are copied first.
    int32_t key = id;
    IopLoadedModule copy = module;
    transferModule(io, key, copy);
  }
  io.field(static_cast<uint32_t>(scheduledInterrupts.size()));
  for (IopScheduledInterrupt entry : scheduledInterrupts) transferInterrupt(io, entry);
  io.field(static_cast<uint32_t>(timedCallbacks.size()));
  for (const auto& [time, callback] : timedCallbacks) {
    uint64_t due = time;
    IopTimedCallback copy = callback;
    transferCallback(io, due, copy);
  }
  Counters counters{nextModuleId,  moduleLoadAddress, clock, instructionsExecuted, eeCycleRemainder, cycleDebt,
                    spu2SyncPoint, {secrmanExport4, secrmanExport5, modloadExport13}};
  transferCounters(io, counters);
  memory.saveState(out);
  threads.saveState(out);
  sifModule.saveState(out);
  exportRegistry.saveState(out);
  intrman.saveState(out);
  rootCounters.saveState(out);
  cdvd.saveState(out);
  ioman.saveState(out);
}

bool IopEmulator::Impl::loadState(const uint8_t* data, size_t size, size_t& offset) {
  IopRecordReader io(data, size, offset);
  uint32_t version = 0;
  uint32_t count = 0;
  // The limit on count is checked before it is used, so a damaged block cannot demand a huge list.
  if (!io.field(version) || version != kBlockVersion || !io.count(count, kMaximumEntries)) return false;
  std::map<int32_t, IopLoadedModule> loadedModules;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t key = 0;
    IopLoadedModule module;
    if (!transferModule(io, key, module)) return false;
    loadedModules.emplace(key, std::move(module));
  }
  if (!io.count(count, kMaximumEntries)) return false;
  std::vector<IopScheduledInterrupt> loadedInterrupts(count);
  uint64_t interruptDue = kIopNever;
  for (IopScheduledInterrupt& entry : loadedInterrupts) {
    if (!transferInterrupt(io, entry)) return false;
    // An empty list leaves kIopNever, which means nothing is due.
    interruptDue = std::min(interruptDue, entry.due);
  }
  if (!io.count(count, kMaximumEntries)) return false;
  std::multimap<uint64_t, IopTimedCallback> loadedCallbacks;
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t due = 0;
    IopTimedCallback callback;
    if (!transferCallback(io, due, callback)) return false;
    // Entries with equal due times keep their stored order, because a multimap inserts after
    // existing equal keys.
    loadedCallbacks.emplace(due, callback);
  }
  Counters counters;
  if (!transferCounters(io, counters)) return false;
  size_t cursor = io.position();
  // Must match the order in saveState, as the next record starts where the cursor was left.
  if (!memory.loadState(data, size, cursor) || !threads.loadState(data, size, cursor) ||
      !sifModule.loadState(data, size, cursor) || !exportRegistry.loadState(data, size, cursor) ||
      !intrman.loadState(data, size, cursor) || !rootCounters.loadState(data, size, cursor) ||
      !cdvd.loadState(data, size, cursor) || !ioman.loadState(data, size, cursor)) {
    return false;
  }

  // From here on nothing can fail on the input, so the emulator's own fields change together.
  modules.swap(loadedModules);
  scheduledInterrupts.swap(loadedInterrupts);
  nextInterruptDue = interruptDue;
  timedCallbacks.swap(loadedCallbacks);
  nextCallbackDue = timedCallbacks.empty() ? kIopNever : timedCallbacks.begin()->first;
  nextModuleId = counters.nextModuleId;
  moduleLoadAddress = counters.moduleLoadAddress;
  clock = counters.clock;
  instructionsExecuted = counters.instructionsExecuted;
  eeCycleRemainder = counters.eeCycleRemainder;
  cycleDebt = counters.cycleDebt;
  spu2SyncPoint = counters.spu2SyncPoint;
  secrmanExport4 = counters.registrations[0];
  secrmanExport5 = counters.registrations[1];
  modloadExport13 = counters.registrations[2];
  // The old nextEventTime has no meaning against the loaded clock, so the idle path has to be off.
  leaveRuns();
  // Guest RAM has been replaced, so code translated from the old contents must not be run.
  jit.reset();
  // Moved only on success, past the subsystem records as well.
  offset = cursor;
  return true;
}

}  // namespace zuno::iop::detail
