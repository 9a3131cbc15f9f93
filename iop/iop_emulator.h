#pragma once
// The emulated I/O processor as the IOP front sees it: its memory, threads
// and clock, stepped by EE time and by remote procedure calls. Everything runs
// on the caller's thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "iop/iop_host.h"
#include "iop/iop_system.h"

namespace zuno::iop {
class IopMemory;
}

namespace zuno::iop::detail {

class IopEmulator {
 public:
  explicit IopEmulator(IopHost& host);
  ~IopEmulator();
  IopEmulator(const IopEmulator&) = delete;
  IopEmulator& operator=(const IopEmulator&) = delete;

  // Runs the IOP ahead while a thread is runnable, the cycles becoming debt
  // that later EE time pays back; then the server guest IOP code registered
  // for the SID answers, if there is one.
  IopRpcReply callRpc(const IopRpcRequest& request);
  // A server with a function is registered for the SID.
  bool hasRpcServer(uint32_t sid) const;
  // Eight EE cycles make one IOP cycle; the remainder is carried.
  void advanceEeCycles(uint64_t eeCycles);
  // An IRX module from a host file or from EE memory, placed in IOP RAM,
  // started with its argument bytes and recorded under the next module id.
  IopModuleLoadResult loadModule(std::string_view path, const uint8_t* arguments, int32_t argumentLength);
  IopModuleLoadResult loadModuleFromBuffer(uint32_t eeAddress, const uint8_t* arguments, int32_t argumentLength);
  void reset();
  void saveState(std::vector<uint8_t>& out);
  // Reads the emulator block at offset and moves offset past it; false
  // leaves the emulator and offset as they were.
  bool loadState(const uint8_t* data, size_t size, size_t& offset);

  // IOP RAM through its three views; writes make the IOP look at the new
  // data at its next stepping.
  bool readMemory(uint32_t address, void* destination, size_t size);
  bool writeMemory(uint32_t address, const void* source, size_t size);
  bool zeroMemory(uint32_t address, size_t size);
  void clearIdleFastPath();
  IopMemory& memory();

  uint64_t clock() const;
  uint64_t instructionsExecuted() const;
  uint32_t moduleCount() const;
  uint32_t threadCount() const;
  uint32_t rpcServerCount() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl;
};

}  // namespace zuno::iop::detail
