#pragma once
// The IOP side of the SIF: "sifcmd", through which modules send commands to
// the EE and register RPC servers, and "sifman", through which they copy IOP
// RAM into EE memory. It also runs the server guest IOP code registered for
// a SID when the EE calls that SID.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "iop/iop_cpu_state.h"
#include "iop/iop_guest_executor.h"
#include "iop/iop_host.h"
#include "iop/iop_memory.h"
#include "iop/iop_system.h"
#include "iop/iop_thread_manager.h"

namespace zuno::iop {

// The arguments of the registering call as they were passed; the server
// runs with its function, gp and buffer.
struct IopRpcServer {
  uint32_t sid = 0;
  uint32_t serverData = 0;
  uint32_t function = 0;
  uint32_t gp = 0;
  uint32_t buffer = 0;
  uint32_t secondFunction = 0;
  uint32_t secondBuffer = 0;
  uint32_t queue = 0;
};

class IopSifModule {
 public:
  IopSifModule(IopHost& host, IopMemory& memory, IopThreadManager& threads)
      : host(host), memory(memory), threads(threads) {}

  // sifcmd handles exports 4..29, sifman every export.
  bool callSifcmd(uint16_t exportNumber, IopCpuState& cpu);
  bool callSifman(uint16_t exportNumber, IopCpuState& cpu);
  // Not handled when no server with a function is registered for the SID.
  IopRpcReply callRpcServer(const IopRpcRequest& request, detail::IopGuestExecutor& executor);

  const std::map<uint32_t, IopRpcServer>& rpcServers() const { return servers; }

  void reset();
  void saveState(std::vector<uint8_t>& out) const;
  // Replaces the servers only when the whole record reads.
  bool loadState(const uint8_t* data, size_t size, size_t& cursor);

 private:
  uint32_t sendCommand(const IopCpuState& cpu);
  void registerServer(const IopCpuState& cpu);
  uint32_t transferToEe(uint32_t descriptors, uint32_t count);
  uint32_t stackArgument(const IopCpuState& cpu, uint32_t index);
  uint32_t takeTransferId();

  IopHost& host;
  IopMemory& memory;
  IopThreadManager& threads;
  std::map<uint32_t, IopRpcServer> servers;
  uint32_t nextTransferId = 1;
  bool sifInitialised = false;
};

}  // namespace zuno::iop
