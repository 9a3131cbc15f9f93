// The sound-library server: every call is shown to the host's sound-clip
// observer and counts as answered; the receive buffer is left as it is.

#include <array>

#include "iop/iop_service.h"

namespace zuno::iop::detail {
namespace {

constexpr uint32_t kSid = 0x80000701;

class LibSdService final : public IopService {
 public:
  explicit LibSdService(IopHost& host) : host(host) {}

  std::string_view name() const override { return "libsd"; }
  std::span<const uint32_t> sids() const override { return kSids; }
  std::span<const std::string_view> moduleNames() const override { return kModuleNames; }
  void reset() override {}

  IopRpcReply handleRpc(const IopRpcRequest& request) override {
    IopRpcReply reply;
    if (request.sid != kSid) return reply;
    host.notifyRpc(request.sid, request.rpc, packEeRange(request.sendAddress, request.sendSize),
                   packEeRange(request.receiveAddress, request.receiveSize));
    reply.handled = 1;
    reply.receiveAddress = request.receiveAddress;
    return reply;
  }

  void appendCounters(std::vector<IopServiceCounter>&) override {}

 private:
  static constexpr std::array<uint32_t, 1> kSids{kSid};
  static constexpr std::array<std::string_view, 1> kModuleNames{"libsd"};

  IopHost& host;
};

}  // namespace

std::unique_ptr<IopService> makeLibSdService(IopHost& host) { return std::make_unique<LibSdService>(host); }

}  // namespace zuno::iop::detail
