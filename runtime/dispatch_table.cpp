/*
 * Holds the table that maps main program addresses to host functions, and the generation counter
 * that dates cached lookups. Registering a table replaces the old one and bumps the counter, so
 * caches that compare generations look again.
 */
#include "runtime/dispatch_table.h"

#include <vector>

std::atomic<uint64_t> dispatchGeneration{0};

namespace {

// A function-local static is built on first use, so registration before main does not depend on
// initialisation order.
MainDispatchTable& registeredTable() {
  static MainDispatchTable table = [] {
    // Nothing generated was linked in: an empty table of the default bounds,
    // so that hooks and overrides still have slots to write.
    static std::vector<GuestFunction> emptySlots((kDefaultMainTableEnd - kDefaultMainTableStart) / 4, nullptr);
    MainDispatchTable defaults;
    defaults.start = kDefaultMainTableStart;
    defaults.end = kDefaultMainTableEnd;
    defaults.slotCount = static_cast<uint32_t>(emptySlots.size());
    defaults.slots = emptySlots.data();
    return defaults;
  }();
  return table;
}

}  // namespace

const char* transferKindName(TransferKind kind) {
  switch (kind) {
    case TransferKind::DirectJump: return "DirectJump";
    case TransferKind::DirectCall: return "DirectCall";
    case TransferKind::IndirectJump: return "IndirectJump";
    case TransferKind::IndirectCall: return "IndirectCall";
    case TransferKind::Return: return "Return";
  }
  return "Unknown";
}

void registerMainDispatchTable(const MainDispatchTable& table) {
  MainDispatchTable& target = registeredTable();
  target = table;
  if (target.slots == nullptr || target.end <= target.start) {
    target.slotCount = 0;
  }
  // Bumped after the swap, so an answer stored under the new generation cannot come from the old
  // table.
  bumpDispatchGeneration();
}

MainDispatchTable& mainDispatchTable() { return registeredTable(); }

GuestFunction findMainTableFunction(uint32_t pc) {
  const MainDispatchTable& table = registeredTable();
  if ((pc & 3) != 0 || pc < table.start || pc >= table.end) {
    return nullptr;
  }
  const uint32_t slot = (pc - table.start) / 4;
  // The bounds may promise more slots than the array has.
  if (slot >= table.slotCount) {
    return nullptr;
  }
  return table.slots[slot];
}
