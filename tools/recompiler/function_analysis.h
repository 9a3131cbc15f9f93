#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/recompiler/elf_image.h"

namespace recompiler {

// One guest function as the generator will emit it: its word range, the
// addresses at which the runtime may enter it, and whether every instruction
// address is an entry (functions with JALR or a JR whose targets are unknown).
struct GuestFunctionPlan {
  uint32_t start = 0;
  uint32_t end = 0;  // exclusive
  std::vector<uint32_t> entryPoints;  // sorted, the start first
  bool everyInstruction = false;
  // JR address -> the case addresses of its resolved jump table.
  std::map<uint32_t, std::vector<uint32_t>> jumpTables;

  bool contains(uint32_t address) const { return address >= start && address < end; }
};

// A guest entry handed to a host replacement: not translated, its slot holds
// the replacement's wrapper.
struct BindingRequest {
  uint32_t entry = 0;
  std::string replacement;  // qualified host function name
};

// One wrapper per replacement, named after the lowest entry bound to it.
struct BindingWrapper {
  uint32_t address = 0;
  std::string replacement;
  std::vector<uint32_t> entries;  // sorted, address first
};

struct ProgramAnalysis {
  std::vector<GuestFunctionPlan> functions;  // translated, in address order
  std::vector<BindingWrapper> wrappers;      // in address order
  AddressRange tableBounds;                 // the dispatch table's covered words
  // False for overlays: their jumps to other functions' entries go through
  // the runtime like every other transfer.
  bool directTailCalls = true;

  const GuestFunctionPlan* functionContaining(uint32_t address) const;
  bool isFunctionStart(uint32_t address) const;
  // The address that names the host function registered at a function
  // start or bound entry ("guest_" and that address), if there is one.
  std::optional<uint32_t> hostFunctionAt(uint32_t address) const;

  std::map<uint32_t, uint32_t> boundEntries;  // entry -> its wrapper's address
};

// Finds function boundaries (symbols when the ELF has function symbols, else
// JAL targets, the entry point and code after returns), every function's
// entry points and the jump tables of its register jumps.
// tableBounds: the dispatch table's bounds from the description; without
// them the table covers the ELF's code. Bound entries split functions like
// symbols do; the bound functions' words are not translated and nothing
// inside them is registered.
ProgramAnalysis analyzeProgram(const ProgramImage& image, std::optional<AddressRange> tableBounds = std::nullopt,
                               const std::vector<BindingRequest>& bindings = {});

}  // namespace recompiler
