// What the run loop delivers between instructions: SPU2 DMA completions as
// scheduled interrupts, timed guest callbacks, and guest calls made for
// library handlers.

#include <algorithm>
#include <cstdio>

#include "common/depth_counter_guard.h"
#include "common/flag_scope.h"
#include "iop/iop_emulator_impl.h"

namespace zuno::iop::detail {
namespace {

// Moves timed work from devices and modules into guest code. A completion left in memory becomes a
// scheduled interrupt, and once due it is handed to intrman; due callbacks instead go through
// callFunctionWithBudget, which runs a fresh processor state in a nested runCpu. The run loop
// tests only the cached nextInterruptDue and nextCallbackDue, so any change to a queue must
// refresh its cached time. callDepth picks the stack for nested calls.
constexpr uint32_t kCallbackBudget = 100000;
constexpr uint32_t kTopCallStack = 0x1FFEE0;
constexpr uint32_t kCallStackSize = 0x2000;
constexpr uint32_t kSharedStackGap = 0x40;

}  // namespace

void IopEmulator::Impl::takeDmaCompletion() {
  IopDmaCompletion& completion = memory.dmaCompletion;
  if (!completion.pending) return;
  completion.pending = false;
  const uint64_t due = clock + completion.delay;
  const auto same = std::find_if(scheduledInterrupts.begin(), scheduledInterrupts.end(),
                                 [&](const IopScheduledInterrupt& entry) { return entry.interrupt == completion.interrupt; });
  if (same != scheduledInterrupts.end()) {
    // Each interrupt has at most one entry here, so a newer completion moves the pending one
    // instead of adding a second.
    same->due = due;
  } else {
    scheduledInterrupts.push_back({completion.interrupt, due});
  }
  // Rescanned in full because the earliest entry may have moved later: with entries due at 100 and
  // 200, moving the first to 300 makes the result 200.
  nextInterruptDue = kIopNever;
  for (const IopScheduledInterrupt& entry : scheduledInterrupts) nextInterruptDue = std::min(nextInterruptDue, entry.due);
}

void IopEmulator::Impl::deliverScheduledInterrupts() {
  if (servicingInterrupts || clock < nextInterruptDue) return;
  const FlagScope servicing(servicingInterrupts);
  std::vector<uint32_t> due;
  for (size_t i = 0; i < scheduledInterrupts.size();) {
    if (scheduledInterrupts[i].due <= clock) {
      due.push_back(scheduledInterrupts[i].interrupt);
      // The last entry fills the gap and i stays, so that entry is examined next. The order of the
      // list is not kept.
      scheduledInterrupts[i] = scheduledInterrupts.back();
      scheduledInterrupts.pop_back();
    } else {
      ++i;
    }
  }
  nextInterruptDue = kIopNever;
  for (const IopScheduledInterrupt& entry : scheduledInterrupts) nextInterruptDue = std::min(nextInterruptDue, entry.due);
  // Raised only after the list and its next due time are consistent, since a handler may run guest
  // code that schedules more.
  for (const uint32_t interrupt : due) intrman.raise(interrupt, *this);
}

void IopEmulator::Impl::runTimedCallbacks() {
  if (servicingCallbacks || clock < nextCallbackDue) return;
  std::vector<IopTimedCallback> due;
  const auto end = timedCallbacks.upper_bound(clock);
  for (auto entry = timedCallbacks.begin(); entry != end; ++entry) due.push_back(entry->second);
  // Removed before any of them runs, so a callback can queue itself again without disturbing this
  // pass.
  timedCallbacks.erase(timedCallbacks.begin(), end);
  nextCallbackDue = timedCallbacks.empty() ? kIopNever : timedCallbacks.begin()->first;
  const FlagScope servicing(servicingCallbacks);
  for (const IopTimedCallback& callback : due) {
    if (callback.function != 0) {
      callFunctionWithBudget(callback.function, callback.argument, 0, 0, 0, callback.gp, kCallbackBudget);
    }
  }
}

// Deep calls take their stack below the caller's, but never from the sysmem
// heap under the top stacks.
std::optional<uint32_t> IopEmulator::Impl::guestCallStack(uint32_t depth) const {
  // Depth 0 starts at 0x1FFEE0 and depth 6 at 0x1F3EE0, each 0x2000 below the one before.
  if (depth < kOwnStackCallDepth) return kTopCallStack - depth * kCallStackSize;
  if (depth >= kMaximumCallDepth || currentCpu == nullptr) return std::nullopt;
  const uint32_t sp = currentCpu->gpr[kSp];
  const uint32_t physical = sp & kIopPhysicalMask;
  if (physical <= kIopHeapEnd + kSharedStackGap || physical > kIopRamSize) return std::nullopt;
  // Leaves the gap, then rounds down to 16 bytes: an sp of 0x1F2F58 becomes 0x1F2F18 and then
  // 0x1F2F10.
  return (sp - kSharedStackGap) & ~15u;
}

uint32_t IopEmulator::Impl::callFunction(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                         uint32_t gp) {
  return callFunctionWithBudget(entry, a0, a1, a2, a3, gp, kGuestCallBudget);
}

uint32_t IopEmulator::Impl::callFunctionWithBudget(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2,
                                                   uint32_t a3, uint32_t gp, uint32_t maxCycles) {
  idleFastPath = false;
  const std::optional<uint32_t> stack = guestCallStack(callDepth);
  if (!stack) {
    if (!refusedCallReported) {
      refusedCallReported = true;
      char line[128];
      std::snprintf(line, sizeof line, "[IOP] guest call of 0x%x at depth %u refused: no stack left above the heap",
                    entry, callDepth);
      host->log(3, line);
    }
    return 0;
  }
  // Raised after the stack was chosen, so the outermost call uses depth 0.
  ++callDepth;
  const DepthCounterGuard depth(callDepth);
  IopCpuState cpu;
  cpu.pc = entry;
  cpu.gpr[kA0] = a0;
  cpu.gpr[kA1] = a1;
  cpu.gpr[kA2] = a2;
  cpu.gpr[kA3] = a3;
  cpu.gpr[kGp] = gp;
  cpu.gpr[kSp] = *stack;
  cpu.gpr[kRa] = kIopCallReturnAddress;
  runCpu(cpu, maxCycles);
  // The run may also stop on its budget, and then this is whatever the register holds at that
  // moment.
  return cpu.gpr[kV0];
}

}  // namespace zuno::iop::detail
