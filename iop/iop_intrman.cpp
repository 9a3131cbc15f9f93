/*
 * Keeps two maps keyed by interrupt number, one of guest handlers and one of enable flags, which
 * the guest changes through `call` and `raise` reads to decide whether a handler runs. Calls that
 * enable or disable a number below 32 also change the matching bit of the memory's `iMask`, and
 * others switch `iCtrl`. Guest handlers run through the executor under a fixed budget. Saving and
 * loading cover the two maps only, not `iMask` or `iCtrl`.
 */
#include "iop/iop_intrman.h"

#include "iop/iop_record_io.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kHandlerBudget = 100000;
constexpr uint32_t kControllerLines = 32;
constexpr uint32_t kRecordVersion = 1;
constexpr size_t kMaximumEntries = 4096;

// Writer and reader both go through this one field list, so the saved and loaded order cannot
// drift apart; the chain stops at the first field that fails.
template <typename Io>
bool transferHandler(Io& io, int32_t& number, IopIntrHandler& handler) {
  return io.field(number) && io.field(handler.handler) && io.field(handler.argument) && io.field(handler.gp);
}

template <typename Io>
bool transferEnable(Io& io, int32_t& number, bool& on) {
  return io.field(number) && io.flag(on);
}

}  // namespace

bool IopIntrman::call(uint16_t exportNumber, IopCpuState& cpu, detail::IopGuestExecutor& executor) {
  const uint32_t a0 = cpu.gpr[kA0];
  const auto number = static_cast<int32_t>(a0);
  // Number 9 gives 0x200, while 36 gives 0, which leaves the mask unchanged; shifting a 32-bit
  // value by 32 or more would be undefined.
  const uint32_t lineBit = a0 < kControllerLines ? 1u << a0 : 0;
  uint32_t result = 0;
  switch (exportNumber) {
    case 4:
      // The caller's gp is kept so that `raise` can later run the handler with it. A second
      // registration of a number replaces the first.
      handlers[number] = {cpu.gpr[kA2], cpu.gpr[kA3], cpu.gpr[kGp]};
      break;
    case 5:
      handlers.erase(number);
      break;
    case 6:
      enabled[number] = true;
      memory.iMask |= lineBit;
      break;
    case 7:
      if (cpu.gpr[kA1] != 0) memory.write32(cpu.gpr[kA1], a0);
      memory.iMask &= ~lineBit;
      enabled[number] = false;
      break;
    case 8:
      memory.iCtrl = 0;
      break;
    case 9:
      memory.iCtrl = 1;
      break;
    case 14:
      if (a0 != 0) {
        result = executor.callFunctionWithBudget(a0, cpu.gpr[kA1], cpu.gpr[kA2], cpu.gpr[kA3], 0, cpu.gpr[kGp],
                                                 kHandlerBudget);
      }
      break;
    case 17:
      // The old `iCtrl` must be stored before it is cleared; the guest can pass that value to
      // export 18 to restore it.
      if (a0 != 0) memory.write32(a0, memory.iCtrl);
      memory.iCtrl = 0;
      break;
    case 18:
      memory.iCtrl = a0 != 0 ? 1 : 0;
      break;
    case 3:
    case 15:
    case 16:
    case 23:
    case 24:
    case 25:
    case 28:
    case 30:
      break;
    default:
      return false;
  }
  cpu.gpr[kV0] = result;
  return true;
}

bool IopIntrman::raise(uint32_t number, detail::IopGuestExecutor& executor) {
  const auto key = static_cast<int32_t>(number);
  const auto on = enabled.find(key);
  const auto registered = handlers.find(key);
  if (on == enabled.end() || !on->second || registered == handlers.end() || registered->second.handler == 0) {
    return false;
  }
  // A copy, because the handler may release its own number through export 5 while it runs, which
  // erases the map entry.
  const IopIntrHandler handler = registered->second;
  executor.callFunctionWithBudget(handler.handler, handler.argument, 0, 0, 0, handler.gp, kHandlerBudget);
  return true;
}

void IopIntrman::reset() {
  handlers.clear();
  enabled.clear();
}

void IopIntrman::saveState(std::vector<uint8_t>& out) const {
  IopRecordWriter io(out);
  io.field(kRecordVersion);
  io.field(static_cast<uint32_t>(handlers.size()));
  for (const auto& [key, value] : handlers) {
    int32_t number = key;
    IopIntrHandler handler = value;
    transferHandler(io, number, handler);
  }
  io.field(static_cast<uint32_t>(enabled.size()));
  for (const auto& [key, value] : enabled) {
    int32_t number = key;
    bool on = value;
    transferEnable(io, number, on);
  }
}

bool IopIntrman::loadState(const uint8_t* data, size_t size, size_t& cursor) {
  IopRecordReader io(data, size, cursor);
  uint32_t version = 0;
  uint32_t count = 0;
  if (!io.field(version) || version != kRecordVersion || !io.count(count, kMaximumEntries)) return false;
  std::map<int32_t, IopIntrHandler> loadedHandlers;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t number = 0;
    IopIntrHandler handler;
    if (!transferHandler(io, number, handler)) return false;
    // If a number occurs twice in the record, the later entry wins.
    loadedHandlers[number] = handler;
  }
  if (!io.count(count, kMaximumEntries)) return false;
  std::map<int32_t, bool> loadedEnabled;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t number = 0;
    bool on = false;
    if (!transferEnable(io, number, on)) return false;
    loadedEnabled[number] = on;
  }
  handlers.swap(loadedHandlers);
  enabled.swap(loadedEnabled);
  cursor = io.position();
  return true;
}

}  // namespace zuno::iop
