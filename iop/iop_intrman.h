#pragma once
// The interrupt manager: handlers and enable flags that guest modules set
// through intrman's exports, the enable state of lines 0-31 mirrored into the
// controller's mask, and the delivery of an interrupt the core scheduled (the
// SPU2 DMA completions 36 and 40).

#include <cstdint>
#include <map>
#include <vector>

#include "iop/iop_cpu_state.h"
#include "iop/iop_guest_executor.h"
#include "iop/iop_memory.h"

namespace zuno::iop {

struct IopIntrHandler {
  uint32_t handler = 0;
  uint32_t argument = 0;
  uint32_t gp = 0;  // of the registering module
};

class IopIntrman {
 public:
  explicit IopIntrman(IopMemory& memory) : memory(memory) {}

  bool call(uint16_t exportNumber, IopCpuState& cpu, detail::IopGuestExecutor& executor);
  // Runs the handler of an enabled interrupt at once, nested in the caller's
  // stepping; false when it is not enabled or has no handler.
  bool raise(uint32_t number, detail::IopGuestExecutor& executor);
  void reset();
  void saveState(std::vector<uint8_t>& out) const;
  // Replaces both maps only when the whole record reads.
  bool loadState(const uint8_t* data, size_t size, size_t& cursor);

  std::map<int32_t, IopIntrHandler> handlers;
  std::map<int32_t, bool> enabled;

 private:
  IopMemory& memory;
};

}  // namespace zuno::iop
