#pragma once
// Which IOP modules the guest loaded, and the high-level loads of modules
// whose images are not available (every "rom0:" module among them).

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "iop/iop_system.h"

namespace zuno::iop {

inline constexpr int32_t kFirstHighLevelModuleId = 0x40000000;

struct IopModuleRecordEntry {
  std::string name;
  uint32_t loadCount = 0;
  bool physical = false;
};

class IopModuleRegistry {
 public:
  IopModuleRegistry();

  // Accepts a known module name; a name loaded again keeps its id.
  IopModuleLoadResult loadHighLevel(std::string_view path);
  // A module the emulator placed from its image.
  void notePhysicalLoad(int32_t id, std::string_view path);
  void reset();

 private:
  void countLoad(const std::string& name) { ++loadCounts[name]; }

  std::unordered_set<std::string> knownModules;
  std::unordered_map<int32_t, IopModuleRecordEntry> recordsById;
  std::unordered_map<std::string, int32_t> ids;
  std::unordered_map<std::string, uint32_t> loadCounts;
  int32_t nextHighLevelId = kFirstHighLevelModuleId;
};

}  // namespace zuno::iop
