#pragma once
// The processor state of one library call made by a module: its arguments
// in a0-a3, the module's gp and stack, and a v0 that no call keeps by chance;
// and a row of a table of calls with the v0 each must give.

#include <cstdint>

#include "iop/iop_cpu_state.h"

inline constexpr uint32_t kCallerGp = 0x8000;
inline constexpr uint32_t kCallerStack = 0x4000;

inline zuno::iop::IopCpuState libraryCall(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
  zuno::iop::IopCpuState cpu;
  cpu.gpr[zuno::iop::kA0] = a0;
  cpu.gpr[zuno::iop::kA1] = a1;
  cpu.gpr[zuno::iop::kA2] = a2;
  cpu.gpr[zuno::iop::kA3] = a3;
  cpu.gpr[zuno::iop::kGp] = kCallerGp;
  cpu.gpr[zuno::iop::kSp] = kCallerStack;
  cpu.gpr[zuno::iop::kV0] = 0xDEAD;
  return cpu;
}

struct LibraryCallRow {
  const char* name;
  uint16_t exportNumber;
  uint32_t a0;
  uint32_t a1;
  uint32_t a2;
  uint32_t v0;
};
