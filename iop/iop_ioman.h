#pragma once
// The IOP's "ioman" library: read-only host files behind the descriptors IOP
// code opens, found through the host interface or, failing that, in the disc
// folder; and the list of device drivers IOP code registers, whose init and
// deinit functions run but which no file call ever reaches.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "iop/iop_cpu_state.h"
#include "iop/iop_guest_executor.h"
#include "iop/iop_host.h"
#include "iop/iop_memory.h"

namespace zuno::iop {

struct IopIoFile {
  uint64_t hostHandle = 0;  // 0: not open on the host, every read fails
  uint64_t position = 0;
  uint64_t size = 0;
  uint32_t flags = 0;  // as the guest passed them; kept, never interpreted
  std::string guestPath;
};

struct IopIoDriver {
  uint32_t deviceAddress = 0;
  uint32_t gp = 0;
  std::string name;
};

inline constexpr size_t kIopMaximumDrivers = 16;

class IopIoman {
 public:
  IopIoman(IopHost& host, IopMemory& memory) : host(host), memory(memory) {}
  ~IopIoman() { closeFiles(); }
  IopIoman(const IopIoman&) = delete;
  IopIoman& operator=(const IopIoman&) = delete;

  bool handleExport(uint16_t exportNumber, IopCpuState& cpu, detail::IopGuestExecutor& executor);
  // The host file of a guest path, or empty.
  std::string resolvePath(std::string_view guestPath);

  // Closes every file and forgets the drivers without calling them.
  void reset();
  void saveState(std::vector<uint8_t>& out) const;
  // Opens the saved open files again; a file that no longer opens fails the
  // load, which then changes nothing.
  bool loadState(const uint8_t* data, size_t size, size_t& cursor);

  const std::unordered_map<int32_t, IopIoFile>& openFiles() const { return files; }
  const std::vector<IopIoDriver>& registeredDrivers() const { return drivers; }

 private:
  int32_t open(uint32_t pathAddress, uint32_t flags);
  int32_t close(int32_t fd);
  int32_t read(int32_t fd, uint32_t buffer, int32_t size);
  int32_t seek(int32_t fd, int32_t offset, uint32_t whence);
  int32_t addDriver(uint32_t device, uint32_t gp, detail::IopGuestExecutor& executor);
  int32_t deleteDriver(uint32_t nameAddress, detail::IopGuestExecutor& executor);
  void deviceControl(const IopCpuState& cpu);
  void closeFiles();

  IopHost& host;
  IopMemory& memory;
  std::vector<IopIoDriver> drivers;
  std::unordered_map<int32_t, IopIoFile> files;
  int32_t nextFd = 3;
};

}  // namespace zuno::iop
