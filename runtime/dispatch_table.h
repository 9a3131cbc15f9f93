#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/guest_function.h"

// The main program's table of host functions, one slot per 4-byte guest word
// from start (inclusive) to end (exclusive); a null slot means no host
// function begins there. The generated table initialiser registers it before
// main runs; the slot array stays owned by whoever registered it.
struct MainDispatchTable {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t slotCount = 0;
  GuestFunction* slots = nullptr;
};

inline constexpr uint32_t kDefaultMainTableStart = 0x100008;
inline constexpr uint32_t kDefaultMainTableEnd = 0x36CFE4;

// Replaces the registered table. A table whose slot count does not match its
// bounds keeps only the slots that lie inside both.
void registerMainDispatchTable(const MainDispatchTable& table);

// The registered table, or an empty table of the default bounds when nothing
// was registered.
MainDispatchTable& mainDispatchTable();

// The main table's function for pc, or null: pc must be aligned and inside
// the table's bounds.
GuestFunction findMainTableFunction(uint32_t pc);

// Process-wide: every cached answer to "which host function runs at this guest
// address" is valid only while this counter keeps the value it was made under.
extern std::atomic<uint64_t> dispatchGeneration;

inline uint32_t currentDispatchGeneration() {
  return static_cast<uint32_t>(dispatchGeneration.load(std::memory_order_acquire));
}

inline void bumpDispatchGeneration() { dispatchGeneration.fetch_add(1, std::memory_order_acq_rel); }

// "DirectJump", "DirectCall", ... for the dispatch reports.
const char* transferKindName(TransferKind kind);
