#pragma once

#include <memory>
#include <vector>

#include "runtime/dispatch_table.h"
#include "runtime/ps2_runtime.h"

// A small main dispatch table registered for one test; the slots start null.
class TestDispatchTable {
 public:
  TestDispatchTable(uint32_t start, uint32_t end) : slots_((end - start) / 4, nullptr) {
    MainDispatchTable table;
    table.start = start;
    table.end = end;
    table.slotCount = static_cast<uint32_t>(slots_.size());
    table.slots = slots_.data();
    registerMainDispatchTable(table);
  }
  ~TestDispatchTable() { registerMainDispatchTable(MainDispatchTable{}); }
  TestDispatchTable(const TestDispatchTable&) = delete;
  TestDispatchTable& operator=(const TestDispatchTable&) = delete;

  // Writes a slot without touching dispatchGeneration, as the generated
  // initialiser does before main.
  void set(uint32_t pc, GuestFunction function) { slots_[(pc - mainDispatchTable().start) / 4] = function; }

 private:
  std::vector<GuestFunction> slots_;
};

inline std::unique_ptr<PS2Runtime> makeRuntime() { return std::make_unique<PS2Runtime>(); }

inline std::unique_ptr<PS2Runtime> makeRuntimeWithMemory() {
  auto runtime = std::make_unique<PS2Runtime>();
  if (!runtime->memory.initialize()) {
    return nullptr;
  }
  return runtime;
}
