#pragma once

#include <cstdint>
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

  bool contains(uint32_t address) const { return address >= start && address < end; }
  bool isEntryPoint(uint32_t address) const;
};

struct ProgramAnalysis {
  std::vector<GuestFunctionPlan> functions;  // in address order
  AddressRange tableBounds;                 // the dispatch table's covered words

  const GuestFunctionPlan* functionContaining(uint32_t address) const;
  bool isFunctionStart(uint32_t address) const;
};

// Finds function boundaries (symbols when the ELF has function symbols, else
// JAL targets, the entry point and code after returns) and every function's
// entry points.
ProgramAnalysis analyzeProgram(const ProgramImage& image);

}  // namespace recompiler
