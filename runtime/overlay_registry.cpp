/*
 * Holds the process-wide lists of overlays, function replacements and save-state extensions, and
 * applies the replacements. Overrides and range hooks are only recorded on registration and reach
 * the main dispatch table when applyMainTableHooks runs. Overlay hooks are never written to a
 * table: findOverlayFunction consults them on each lookup. Registering the same key again replaces
 * the earlier record instead of adding a second one.
 */
#include "runtime/overlay_registry.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "runtime/dispatch_table.h"

namespace {

// The list is built on first use, so code that registers during static initialisation finds it
// ready in whatever order the source files initialise.
std::deque<GuestOverlayTable>& overlayList() {
  static std::deque<GuestOverlayTable> overlays;
  return overlays;
}

std::vector<FunctionOverride>& overrideList() {
  static std::vector<FunctionOverride> overrides;
  return overrides;
}

std::vector<RangeFunctionHook>& rangeHookList() {
  static std::vector<RangeFunctionHook> hooks;
  return hooks;
}

std::vector<OverlayFunctionHook>& overlayHookList() {
  static std::vector<OverlayFunctionHook> hooks;
  return hooks;
}

// The mutex guards the extension list alone; the other lists here are accessed without a lock.
struct StateExtensionRegistry {
  std::mutex mutex;
  std::vector<StateExtension> extensions;
};

StateExtensionRegistry& stateExtensionRegistry() {
  static StateExtensionRegistry registry;
  return registry;
}

// Writes replacement over every slot of [start, end) that holds hooked;
// returns whether any slot changed.
bool applyRangeHook(const RangeFunctionHook& hook) {
  MainDispatchTable& table = mainDispatchTable();
  // The range is clamped to the table. With 64-bit addresses, the step of 4 can't wrap past an end
  // near 0xFFFFFFFF and loop forever.
  const uint64_t start = std::max<uint64_t>(hook.start, table.start);
  const uint64_t end = std::min<uint64_t>(hook.end, table.end);
  bool changed = false;
  for (uint64_t address = start; address < end; address += 4) {
    // With a table starting at 0x100000, address 0x100008 is slot 2.
    const uint64_t slot = (address - table.start) / 4;
    if (slot >= table.slotCount) {
      break;
    }
    if (table.slots[slot] == hook.hooked) {
      table.slots[slot] = hook.replacement;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

std::string lowerCaseName(std::string_view name) {
  std::string lowered;
  for (char c : name) {
    if (c == '\0') {
      break;
    }
    lowered.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return lowered;
}

void registerOverlay(const GuestOverlayTable& overlay) {
  GuestOverlayTable record = overlay;
  record.name = lowerCaseName(overlay.name);
  for (GuestOverlayTable& existing : overlayList()) {
    // Name and load address together identify a record, so one name may be registered at several
    // addresses. Assigning in place keeps pointers to the record valid, activeOverlay among them.
    if (existing.name == record.name && existing.loadAddress == record.loadAddress) {
      existing = record;
      return;
    }
  }
  overlayList().push_back(record);
}

const std::deque<GuestOverlayTable>& registeredOverlays() { return overlayList(); }

GuestFunction findOverlayFunction(const GuestOverlayTable* overlay, uint32_t pc) {
  if (overlay == nullptr || overlay->table == nullptr || (pc & 3) != 0 || overlay->slotCount == 0 ||
      pc < overlay->textStart || pc >= overlay->textEnd) {
    return nullptr;
  }
  const uint32_t slot = (pc - overlay->textStart) / 4;
  // The slot count is checked as well as the text range, because a table may have fewer slots than
  // the range has words. For example, pc 0x200010 with textStart 0x200000 needs slot 4, so at
  // least five slots.
  if (slot >= overlay->slotCount) {
    return nullptr;
  }
  GuestFunction function = overlay->table[slot];
  if (function == nullptr) {
    return nullptr;
  }
  for (const OverlayFunctionHook& hook : overlayHookList()) {
    // Both the function and the overlay must match, so a host function shared by two overlays can
    // be hooked in just one.
    if (hook.hooked == function && hook.overlayName == overlay->name) {
      return hook.replacement;
    }
  }
  return function;
}

void registerFunctionOverride(uint32_t guestPc, GuestFunction function) {
  for (FunctionOverride& existing : overrideList()) {
    if (existing.guestPc == guestPc) {
      existing.function = function;
      return;
    }
  }
  overrideList().push_back({guestPc, function});
}

void registerRangeFunctionHook(uint32_t start, uint32_t end, GuestFunction hooked, GuestFunction replacement) {
  // A null hooked function would match null slots in the range, so it is turned away here.
  if (hooked == nullptr || replacement == nullptr || start >= end) {
    return;
  }
  for (RangeFunctionHook& existing : rangeHookList()) {
    if (existing.hooked == hooked && existing.start == start && existing.end == end) {
      existing.replacement = replacement;
      return;
    }
  }
  rangeHookList().push_back({start, end, hooked, replacement});
}

void registerOverlayFunctionHook(std::string_view overlayName, GuestFunction hooked, GuestFunction replacement) {
  if (hooked == nullptr || replacement == nullptr) {
    return;
  }
  const std::string name = lowerCaseName(overlayName);
  bool replaced = false;
  for (OverlayFunctionHook& existing : overlayHookList()) {
    if (existing.overlayName == name && existing.hooked == hooked) {
      existing.replacement = replacement;
      replaced = true;
      break;
    }
  }
  if (!replaced) {
    overlayHookList().push_back({name, hooked, replacement});
  }
  // Bumped for new and changed hooks alike, because the next overlay lookup already uses the hook
  // and a result found earlier may differ.
  bumpDispatchGeneration();
}

const std::vector<FunctionOverride>& functionOverrides() { return overrideList(); }
const std::vector<RangeFunctionHook>& rangeFunctionHooks() { return rangeHookList(); }
const std::vector<OverlayFunctionHook>& overlayFunctionHooks() { return overlayHookList(); }

bool replaceMainTableFunction(uint32_t guestPc, GuestFunction function) {
  MainDispatchTable& table = mainDispatchTable();
  // The subtraction wraps when guestPc is below the table start, but the range test rejects such a
  // pc before the slot is used.
  const uint32_t slot = (guestPc - table.start) / 4;
  if ((guestPc & 3) != 0 || guestPc < table.start || guestPc >= table.end || slot >= table.slotCount) {
    std::fprintf(stderr, "[function-table] cannot replace guest PC 0x%x: outside generated dense table [0x%x, 0x%x)\n",
                 guestPc, table.start, table.end);
    return false;
  }
  table.slots[slot] = function;
  bumpDispatchGeneration();
  return true;
}

void applyMainTableHooks() {
  // Overrides go in before range hooks, so a hook can also replace a function that an override has
  // just written. Range hooks chain in registration order: A to B followed by B to C over the same
  // range leaves C.
  for (const FunctionOverride& override : overrideList()) {
    replaceMainTableFunction(override.guestPc, override.function);
  }
  for (const RangeFunctionHook& hook : rangeHookList()) {
    if (hook.hooked != nullptr && hook.replacement != nullptr && hook.start < hook.end && applyRangeHook(hook)) {
      bumpDispatchGeneration();
    }
  }
}

void registerStateExtension(const StateExtension& extension) {
  // isQuiescent isn't required here, so whoever calls it must test it first.
  if (extension.name.empty() || !extension.save || !extension.restore) {
    return;
  }
  StateExtensionRegistry& registry = stateExtensionRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (StateExtension& existing : registry.extensions) {
    if (existing.name == extension.name) {
      existing = extension;
      return;
    }
  }
  registry.extensions.push_back(extension);
}

std::vector<StateExtension> snapshotStateExtensions() {
  StateExtensionRegistry& registry = stateExtensionRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // The copy is made under the lock, so callers can run the callbacks without holding it, and a
  // callback may itself register an extension without deadlocking.
  return registry.extensions;
}
