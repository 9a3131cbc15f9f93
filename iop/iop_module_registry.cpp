/*
 * Keeps track of loaded IOP modules by id and by name, and hands out ids for modules accepted by
 * name alone. Paths are reduced by moduleNameFromPath before every lookup, so differently written
 * paths can meet in one entry. High-level and physical loads both raise the per-name count that
 * isAnyModuleLoaded consults, but only high-level loads enter the name-to-id map. Saving and
 * loading share the same transfer helpers, which keeps both directions in one field order.
 */
#include "iop/iop_module_registry.h"

#include <array>

#include "iop/iop_path.h"
#include "iop/iop_record_io.h"

namespace zuno::iop {
namespace {

// Entries must have the form moduleNameFromPath returns, since its result is looked up here
// unchanged.
constexpr std::array<const char*, 39> kKnownModules{
    "sysmem",  "loadcore", "intrman", "sifman",  "sifcmd",   "sifinit", "ioman",  "iomanx",  "modload", "stdio",
    "sysclib", "thbase",   "thevent", "thsemap", "thmsgbx",  "timrman", "vblank", "secrman", "sio2man", "xsio2man",
    "sio2d",   "padman",   "xpadman", "mcman",   "xmcman",   "mcserv",  "libsd",  "cdvdman", "cdvdfsv", "dev9",
    "usbd",    "usbhdfsd", "udnl",    "fileio",  "poweroff", "netman",  "ps2ip",  "dbcman",  "dbcm"};

constexpr uint32_t kBlockVersion = 1;
constexpr size_t kMaximumEntries = 0x4000;
constexpr size_t kMaximumName = 4096;

// The registry's three maps and its id counter, as the block carries them.
struct RegistryRecords {
  int32_t nextHighLevelId = kFirstHighLevelModuleId;
  std::map<int32_t, IopModuleRecordEntry> records;
  std::map<std::string, int32_t> ids;
  std::map<std::string, uint32_t> loadCounts;
};

// With a writer the arguments are sent out, with a reader they are filled in; the order of the
// calls is the record's layout.
template <typename Io>
bool transferRecord(Io& io, int32_t& id, IopModuleRecordEntry& record) {
  // The flag travels as one byte, and any nonzero byte reads back as true.
  uint8_t physical = record.physical ? 1 : 0;
  if (!io.field(id) || !io.text(record.name, kMaximumName) || !io.field(record.loadCount) || !io.field(physical)) {
    return false;
  }
  record.physical = physical != 0;
  return true;
}

template <typename Io, typename Value>
bool transferNamed(Io& io, std::string& name, Value& value) {
  return io.text(name, kMaximumName) && io.field(value);
}

// A repeated key keeps its first entry.
bool readRecords(IopRecordReader& io, RegistryRecords& block) {
  uint32_t version = 0;
  uint32_t count = 0;
  // The version is checked before anything else is read. Each list is limited to 0x4000 entries,
  // so a bad count cannot drive a huge loop.
  if (!io.field(version) || version != kBlockVersion || !io.field(block.nextHighLevelId) ||
      !io.count(count, kMaximumEntries)) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    IopModuleRecordEntry record;
    if (!transferRecord(io, id, record)) return false;
    block.records.emplace(id, std::move(record));
  }
  if (!io.count(count, kMaximumEntries)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    int32_t id = 0;
    if (!transferNamed(io, name, id)) return false;
    block.ids.emplace(std::move(name), id);
  }
  if (!io.count(count, kMaximumEntries)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string name;
    uint32_t loads = 0;
    if (!transferNamed(io, name, loads)) return false;
    block.loadCounts.emplace(std::move(name), loads);
  }
  return true;
}

}  // namespace

IopModuleRegistry::IopModuleRegistry() : knownModules(kKnownModules.begin(), kKnownModules.end()) {}

IopModuleLoadResult IopModuleRegistry::loadHighLevel(std::string_view path) {
  IopModuleLoadResult result;
  const std::string name = moduleNameFromPath(path);
  // The result stays at its defaults for a name in neither set, and nothing is counted.
  if (name.empty() || (!knownModules.contains(name) && !serviceModules.contains(name))) return result;
  // A repeated load returns the first id and raises both the record's count and the count by name.
  if (const auto known = ids.find(name); known != ids.end()) {
    IopModuleRecordEntry& record = recordsById[known->second];
    ++record.loadCount;
    countLoad(name);
    return {1, known->second, 0};
  }
  // The counter may come from a loaded block, so it can be zero or negative; ids start at 1.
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
  // Noting the same id again replaces its record with a count of 1, while the count by name keeps
  // growing. ids is left alone, so a later high-level load of this name gets an id of its own.
  recordsById[id] = {name, 1, true};
  countLoad(name);
}

bool IopModuleRegistry::isAnyModuleLoaded(std::span<const std::string_view> names) const {
  if (names.empty()) return true;
  for (const std::string_view entry : names) {
    // Looks at names rather than ids, so it does not matter which kind of load came first.
    const auto loads = loadCounts.find(moduleNameFromPath(entry));
    if (loads != loadCounts.end() && loads->second != 0) return true;
  }
  return false;
}

void IopModuleRegistry::setServiceModules(std::span<const std::string_view> names) {
  // The new list replaces the old one. Modules already loaded keep their records and ids, but a
  // service name dropped from the list is refused on its next load unless it is built in.
  serviceModules.clear();
  for (const std::string_view entry : names) {
    std::string name = moduleNameFromPath(entry);
    if (!name.empty()) serviceModules.insert(std::move(name));
  }
}

void IopModuleRegistry::reset() {
  recordsById.clear();
  ids.clear();
  loadCounts.clear();
  // Ids start over, so those handed out before a reset can be handed out again.
  nextHighLevelId = kFirstHighLevelModuleId;
}

void IopModuleRegistry::saveState(std::vector<uint8_t>& out) const {
  IopRecordWriter io(out);
  io.field(kBlockVersion);
  io.field(nextHighLevelId);
  io.field(static_cast<uint32_t>(recordsById.size()));
  for (const auto& [id, record] : recordsById) {
    // The helpers take non-const references because the reader fills them, so each entry is copied
    // before it is written.
    int32_t key = id;
    IopModuleRecordEntry copy = record;
    transferRecord(io, key, copy);
  }
  io.field(static_cast<uint32_t>(ids.size()));
  for (const auto& [name, id] : ids) {
    std::string key = name;
    int32_t value = id;
    transferNamed(io, key, value);
  }
  io.field(static_cast<uint32_t>(loadCounts.size()));
  for (const auto& [name, loads] : loadCounts) {
    std::string key = name;
    uint32_t value = loads;
    transferNamed(io, key, value);
  }
}

bool IopModuleRegistry::loadState(const uint8_t* data, size_t size, size_t& offset) {
  IopRecordReader io(data, size, offset);
  RegistryRecords block;
  // Everything is read into a separate block first; a failure leaves the registry and offset as
  // they were.
  if (!readRecords(io, block)) return false;
  nextHighLevelId = block.nextHighLevelId;
  recordsById.swap(block.records);
  ids.swap(block.ids);
  loadCounts.swap(block.loadCounts);
  // Moved only now, to the first byte after the block.
  offset = io.position();
  return true;
}

}  // namespace zuno::iop
