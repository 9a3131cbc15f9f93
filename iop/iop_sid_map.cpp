// Which host service answers each SID, rebuilt whenever the set of loaded
// modules may have changed.

#include <cstdio>

#include "iop/iop_module_registry.h"
#include "iop/iop_service.h"

namespace zuno::iop::detail {

bool isServiceActive(const IopService& service, const IopModuleRegistry& registry) {
  return registry.isAnyModuleLoaded(service.moduleNames());
}

void IopSidMap::rebuild(const IopServiceList& services, const IopModuleRegistry& registry) {
  owners.clear();
  conflict.clear();
  for (const std::unique_ptr<IopService>& service : services) {
    if (!isServiceActive(*service, registry)) continue;
    for (const uint32_t sid : service->sids()) {
      if (!owners.emplace(sid, service.get()).second) {
        char text[64];
        std::snprintf(text, sizeof text, "duplicate IOP SID 0x%x in core services", sid);
        conflict = text;
        owners.clear();
        return;
      }
    }
  }
}

}  // namespace zuno::iop::detail
