#pragma once
// Which IOP modules the guest loaded, and the high-level loads of modules
// whose images are not available (every "rom0:" module among them).

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

  // Accepts a known or service module name; a name loaded again keeps its id.
  IopModuleLoadResult loadHighLevel(std::string_view path);
  // A module the emulator placed from its image.
  void notePhysicalLoad(int32_t id, std::string_view path);
  // True for an empty list, or when any entry's module name was loaded.
  bool isAnyModuleLoaded(std::span<const std::string_view> names) const;
  // The module names of the host services, which a high-level load accepts
  // beside the built-in ones.
  void setServiceModules(std::span<const std::string_view> names);
  // Forgets every load; the known and service names stay.
  void reset();
  // The registry block of the IOP0 payload. A load replaces the records only
  // when the whole block reads, and then moves offset past it.
  void saveState(std::vector<uint8_t>& out) const;
  bool loadState(const uint8_t* data, size_t size, size_t& offset);

 private:
  void countLoad(const std::string& name) { ++loadCounts[name]; }

  std::unordered_set<std::string> knownModules;
  std::unordered_set<std::string> serviceModules;
  // Ordered, so that a saved block reads back into the same bytes.
  std::map<int32_t, IopModuleRecordEntry> recordsById;
  std::map<std::string, int32_t> ids;
  std::map<std::string, uint32_t> loadCounts;
  int32_t nextHighLevelId = kFirstHighLevelModuleId;
};

}  // namespace zuno::iop
