#pragma once
// How the IOP's library handlers run guest IOP code: a call of a guest
// function on a fresh processor state, returning its v0 once it returns or
// its cycle budget runs out.

#include <cstdint>

namespace zuno::iop::detail {

inline constexpr uint32_t kGuestCallBudget = 2000000;

class IopGuestExecutor {
 public:
  virtual ~IopGuestExecutor() = default;
  virtual uint32_t callFunction(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp) = 0;
  virtual uint32_t callFunctionWithBudget(uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                          uint32_t gp, uint32_t maxCycles) = 0;
};

}  // namespace zuno::iop::detail
