#pragma once
// The interrupt manager's handlers and enable flags, and the delivery of an
// interrupt the core scheduled (the SPU2 DMA completions 36 and 40).

#include <cstdint>
#include <map>

#include "iop/iop_guest_executor.h"

namespace zuno::iop {

struct IopIntrHandler {
  uint32_t handler = 0;
  uint32_t argument = 0;
  uint32_t gp = 0;  // of the registering module
};

class IopIntrman {
 public:
  // Runs the handler of an enabled interrupt at once, nested in the caller's
  // stepping; false when it is not enabled or has no handler.
  bool raise(uint32_t number, detail::IopGuestExecutor& executor);
  void reset();

  std::map<int32_t, IopIntrHandler> handlers;
  std::map<int32_t, bool> enabled;
};

}  // namespace zuno::iop
