#pragma once
// The IOP kernel libraries answered wholly on the host: sysmem and heaplib
// over the sysmem heap, stdio into the system log, and sysclib's memory and
// string functions on IOP RAM. Each call takes an export number and the
// calling processor state and answers whether it handled the export.

#include <cstdint>

#include "iop/iop_cpu_state.h"
#include "iop/iop_host.h"
#include "iop/iop_memory.h"

namespace zuno::iop {

class IopSysmemModule {
 public:
  IopSysmemModule(IopHost& host, IopMemory& memory) : host(host), memory(memory) {}
  bool call(uint16_t exportNumber, IopCpuState& cpu);

 private:
  IopHost& host;
  IopMemory& memory;
};

// Heaps are not modelled: every request goes to the sysmem heap.
class IopHeaplibModule {
 public:
  explicit IopHeaplibModule(IopMemory& memory) : memory(memory) {}
  bool call(uint16_t exportNumber, IopCpuState& cpu);

 private:
  IopMemory& memory;
};

// Formats are logged as they stand.
class IopStdioModule {
 public:
  IopStdioModule(IopHost& host, IopMemory& memory) : host(host), memory(memory) {}
  bool call(uint16_t exportNumber, IopCpuState& cpu);

 private:
  IopHost& host;
  IopMemory& memory;
};

// Every range a call reads or writes lies in IOP RAM, or the call does
// nothing and answers 0.
class IopSysclibModule {
 public:
  explicit IopSysclibModule(IopMemory& memory) : memory(memory) {}
  bool call(uint16_t exportNumber, IopCpuState& cpu);

 private:
  IopMemory& memory;
};

}  // namespace zuno::iop
