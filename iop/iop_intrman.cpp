#include "iop/iop_intrman.h"

namespace zuno::iop {
namespace {

constexpr uint32_t kHandlerBudget = 100000;

}  // namespace

bool IopIntrman::raise(uint32_t number, detail::IopGuestExecutor& executor) {
  const auto key = static_cast<int32_t>(number);
  const auto on = enabled.find(key);
  const auto registered = handlers.find(key);
  if (on == enabled.end() || !on->second || registered == handlers.end() || registered->second.handler == 0) {
    return false;
  }
  const IopIntrHandler handler = registered->second;
  executor.callFunctionWithBudget(handler.handler, handler.argument, 0, 0, 0, handler.gp, kHandlerBudget);
  return true;
}

void IopIntrman::reset() {
  handlers.clear();
  enabled.clear();
}

}  // namespace zuno::iop
