#pragma once
// A guest executor that runs nothing: it keeps each call it is asked for and
// answers from a list of results (0 once the list is used up).

#include <cstdint>
#include <deque>
#include <vector>

#include "iop/iop_guest_executor.h"

class RecordingExecutor final : public zuno::iop::detail::IopGuestExecutor {
 public:
  struct Call {
    uint32_t entry;
    uint32_t arguments[4];
    uint32_t gp;
    uint32_t maxCycles;
  };

  uint32_t callFunction(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp) override {
    return callFunctionWithBudget(entry, a0, a1, a2, a3, gp, zuno::iop::detail::kGuestCallBudget);
  }
  uint32_t callFunctionWithBudget(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                                  uint32_t maxCycles) override {
    calls.push_back({entry, {a0, a1, a2, a3}, gp, maxCycles});
    if (results.empty()) return 0;
    const uint32_t result = results.front();
    results.pop_front();
    return result;
  }

  std::vector<Call> calls;
  std::deque<uint32_t> results;
};
