#pragma once

#include <cstdint>
#include <map>
#include <optional>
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

struct ProgramAnalysis {
  std::vector<GuestFunctionPlan> functions;  // in address order
  AddressRange tableBounds;                 // the dispatch table's covered words

  const GuestFunctionPlan* functionContaining(uint32_t address) const;
  bool isFunctionStart(uint32_t address) const;
};

// Finds function boundaries (symbols when the ELF has function symbols, else
// JAL targets, the entry point and code after returns), every function's
// entry points and the jump tables of its register jumps.
// tableBounds: the dispatch table's bounds from the description; without
// them the table covers the ELF's code.
ProgramAnalysis analyzeProgram(const ProgramImage& image, std::optional<AddressRange> tableBounds = std::nullopt);

}  // namespace recompiler
