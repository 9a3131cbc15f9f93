#include "iop/iop_module_registry.h"

#include <array>

#include "iop/iop_path.h"

namespace zuno::iop {
namespace {

constexpr std::array<const char*, 39> kKnownModules{
    "sysmem",  "loadcore", "intrman", "sifman",  "sifcmd",   "sifinit", "ioman",  "iomanx",  "modload", "stdio",
    "sysclib", "thbase",   "thevent", "thsemap", "thmsgbx",  "timrman", "vblank", "secrman", "sio2man", "xsio2man",
    "sio2d",   "padman",   "xpadman", "mcman",   "xmcman",   "mcserv",  "libsd",  "cdvdman", "cdvdfsv", "dev9",
    "usbd",    "usbhdfsd", "udnl",    "fileio",  "poweroff", "netman",  "ps2ip",  "dbcman",  "dbcm"};

}  // namespace

IopModuleRegistry::IopModuleRegistry() : knownModules(kKnownModules.begin(), kKnownModules.end()) {}

IopModuleLoadResult IopModuleRegistry::loadHighLevel(std::string_view path) {
  IopModuleLoadResult result;
  const std::string name = moduleNameFromPath(path);
  if (name.empty() || !knownModules.contains(name)) return result;
  if (const auto known = ids.find(name); known != ids.end()) {
    IopModuleRecordEntry& record = recordsById[known->second];
    ++record.loadCount;
    countLoad(name);
    return {1, known->second, 0};
  }
  if (nextHighLevelId < 1) return result;
  const int32_t id = nextHighLevelId++;
  recordsById[id] = {name, 1, false};
  ids[name] = id;
  countLoad(name);
  return {1, id, 0};
}

void IopModuleRegistry::notePhysicalLoad(int32_t id, std::string_view path) {
  const std::string name = moduleNameFromPath(path);
  if (id < 1 || name.empty()) return;
  recordsById[id] = {name, 1, true};
  countLoad(name);
}

void IopModuleRegistry::reset() {
  recordsById.clear();
  ids.clear();
  loadCounts.clear();
  nextHighLevelId = kFirstHighLevelModuleId;
}

}  // namespace zuno::iop
