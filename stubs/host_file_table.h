#pragma once
// The table of host files behind the guest C library's file handles. Only a
// restored save state fills it; fflush is its one guest-facing operation.

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

namespace ps2_stubs {

struct HostFileInfo {
  std::string path;
  std::string mode;
};

using HostFileStreams = std::map<uint32_t, std::FILE*>;
using HostFileInfos = std::map<uint32_t, HostFileInfo>;

class HostFileTable {
 public:
  ~HostFileTable();

  // The open file of a handle; null for handle 0 and unknown handles.
  std::FILE* lookup(uint32_t handle);

  static void closeAll(HostFileStreams& streams, HostFileInfos& infos);

  std::mutex mutex;
  uint32_t nextHandle = 1;
  HostFileStreams streams;
  HostFileInfos infos;
};

// The process-wide table.
HostFileTable& hostFileTable();

}  // namespace ps2_stubs
