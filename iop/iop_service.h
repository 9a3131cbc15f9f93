#pragma once
// The IOP modules the game reaches by remote procedure call that are answered
// on the host: the memory-card server, the dbcman version server and the
// sound-library server. The front activates a service once one of its module
// names is loaded and routes its SIDs to it when no guest IOP server answered.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "iop/iop_host.h"
#include "iop/iop_system.h"

namespace zuno::iop {
class IopModuleRegistry;
}

namespace zuno::iop::detail {

class IopService {
 public:
  virtual ~IopService() = default;
  virtual std::string_view name() const = 0;
  virtual std::span<const uint32_t> sids() const = 0;
  // Empty: the service is always active.
  virtual std::span<const std::string_view> moduleNames() const = 0;
  virtual void reset() = 0;
  virtual int32_t selectRpcArgLayout(const RpcArgLayoutProbe&) { return 0; }
  virtual IopRpcReply handleRpc(const IopRpcRequest& request) = 0;
  virtual void onSifDma(const SifDmaEvent&) {}
  virtual void appendCounters(std::vector<IopServiceCounter>& counters) = 0;
};

std::unique_ptr<IopService> makeMcservService(IopHost& host);
std::unique_ptr<IopService> makeDbcmanService(IopHost& host);
std::unique_ptr<IopService> makeLibSdService(IopHost& host);

using IopServiceList = std::vector<std::unique_ptr<IopService>>;

bool isServiceActive(const IopService& service, const IopModuleRegistry& registry);

// Which service answers each SID. Two active services naming one SID leave
// the map empty with the conflict text set, so no SID is served until the
// next rebuild.
struct IopSidMap {
  std::unordered_map<uint32_t, IopService*> owners;
  std::string conflict;

  void rebuild(const IopServiceList& services, const IopModuleRegistry& registry);
};

}  // namespace zuno::iop::detail
