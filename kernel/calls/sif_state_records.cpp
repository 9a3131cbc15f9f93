/*
 * Saves and restores the kernel-call globals as one versioned byte section. saveSyscallState
 * writes the version and then the RPC state, the reserved records, the OSD words, the path
 * resolver and the module table; the read functions take them back in exactly that order, so a
 * change to a writer needs the same change in its reader. Loading fills a local KernelSection
 * first and calls commit only when the last field has been read. The live state is shared, so each
 * part is copied out or replaced under its own mutex.
 */
#include "kernel/calls/sif_state_records.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "common/state_reader.h"
#include "common/state_writer.h"
#include "iop/calls/path_resolver_state.h"
#include "iop/calls/sif_elf_loading.h"
#include "iop/calls/sif_rpc_state.h"
#include "kernel/calls/osd_config.h"

namespace {

// The first word of the section; openSection refuses any other value, so a changed layout needs a
// new number.
constexpr uint32_t kSectionVersion = 1;
// Limits given to readCount and readText on loading; this one covers servers, clients, modules and
// module keys, each list on its own.
constexpr size_t kMaxEntries = 4096;
constexpr size_t kMaxText = 4096;
constexpr size_t kMaxDeviceName = 256;
// An entry key is one byte, so the map can hold at most 256 entries and a saved one fits the
// limit.
constexpr size_t kMaxReservedEntries = 256;

// Two records the section carries after the RPC state. Nothing at run time
// reads or changes them: a load puts back the bytes a save wrote.
struct ReservedFlagRecord {
  bool flag = false;
  uint32_t word = 0;
  std::map<uint8_t, uint32_t> entries;
};

struct ReservedWordRecord {
  uint32_t word = 0;
};

// Pairs a record with the mutex that must be held while the record is touched. The type does not
// enforce this, so each user locks first.
template <typename Record>
struct Guarded {
  std::mutex mutex;
  Record record;
};

Guarded<ReservedFlagRecord>& reservedFlagRecord() {
  // A local static is built once, on the first call, even when threads race to it, so all callers
  // share the same record and mutex.
  static Guarded<ReservedFlagRecord> reserved;
  return reserved;
}

Guarded<ReservedWordRecord>& reservedWordRecord() {
  static Guarded<ReservedWordRecord> reserved;
  return reserved;
}

// A section reader: data present, offset inside it and the version word.
bool openSection(StateReader& reader) {
  uint32_t version = 0;
  return !reader.failed && reader.readU32(version) && version == kSectionVersion;
}

// The parts of the kernel section, each read whole before any is committed.
struct KernelSection {
  bool rpcInitialized = false;
  uint32_t nextId = 0;
  uint32_t packetIndex = 0;
  uint32_t serverIndex = 0;
  uint32_t activeQueue = 0;
  std::unordered_map<uint32_t, SifRpcServerEntry> servers;
  std::unordered_map<uint32_t, SifRpcClientEntry> clients;
  ReservedFlagRecord reservedFlag;
  ReservedWordRecord reservedWord;
  ps2_syscalls::OsdConfigState osd;
  PathResolverState resolver;
  uint32_t nextModuleId = 1;
  std::map<uint32_t, IopModuleRecord> modules;
  std::map<std::string, uint32_t> moduleKeys;
};

void writeRpcState(StateWriter& writer) {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The event ring and nextSeq are not written; commit resets them on loading.
  writer.writeBool(state.initialized);
  writer.writeValue(state.nextId);
  writer.writeValue(state.packetIndex);
  writer.writeValue(state.serverIndex);
  writer.writeValue(state.activeQueue);
  writer.writeCount(state.servers.size());
  // The map has no fixed order, so two saves of the same state may list the servers differently;
  // readRpcState takes them in any order. The map key is stored beside server.sid, and neither is
  // derived from the other on loading.
  for (const auto& [sid, server] : state.servers) {
    writer.writeValue(sid);
    writer.writeValue(server.sid);
    writer.writeValue(server.record);
  }
  writer.writeCount(state.clients.size());
  for (const auto& [address, client] : state.clients) {
    writer.writeValue(address);
    // A call stays in flight only while its guest calls run, and no state
    // is saved then: the busy flag carries the count.
    writer.writeBool(client.busy());
    writer.writeValue(client.lastRpc);
    writer.writeValue(client.sid);
  }
}

void writeReservedRecords(StateWriter& writer) {
  {
    // The inner block drops this lock before the second record's mutex is taken, so the two are
    // not held together.
    Guarded<ReservedFlagRecord>& reserved = reservedFlagRecord();
    std::lock_guard<std::mutex> lock(reserved.mutex);
    writer.writeBool(reserved.record.flag);
    writer.writeValue(reserved.record.word);
    writer.writeCount(reserved.record.entries.size());
    for (const auto& [key, value] : reserved.record.entries) {
      writer.writeValue(key);
      writer.writeValue(value);
    }
  }
  Guarded<ReservedWordRecord>& reserved = reservedWordRecord();
  std::lock_guard<std::mutex> lock(reserved.mutex);
  writer.writeValue(reserved.record.word);
}

void writeResolver(StateWriter& writer) {
  std::lock_guard<std::mutex> lock(pathResolverMutex());
  const PathResolverState& resolver = pathResolverState();
  writer.writeBool(resolver.initialized);
  for (const std::filesystem::path* path :
       {&resolver.hostBase, &resolver.cdromBase, &resolver.hostCwd, &resolver.cdromCwd}) {
    // generic_string writes forward slashes on every platform. The four paths carry no labels, so
    // readResolver must walk them in this same order.
    writer.writeText(path->generic_string());
  }
  writer.writeText(resolver.cwdDevice);
}

void writeModules(StateWriter& writer) {
  IopModuleTable& table = iopModuleTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  writer.writeValue(table.nextId);
  writer.writeCount(table.byId.size());
  for (const auto& [id, module] : table.byId) {
    writer.writeValue(id);
    writer.writeValue(module.id);
    writer.writeText(module.path);
    writer.writeText(module.key);
    writer.writeValue(module.loadCount);
    writer.writeBool(module.loaded != 0);
  }
  // The key index is saved as its own list, and loading takes it as it is instead of rebuilding it
  // from module.key.
  writer.writeCount(table.byKey.size());
  for (const auto& [key, id] : table.byKey) {
    writer.writeText(key);
    writer.writeValue(id);
  }
}

// A repeated key keeps its first entry.
bool readRpcState(StateReader& reader, KernelSection& section) {
  uint32_t count = 0;
  // The chain reads from left to right and stops at the first failure, so the order of the
  // operands is the layout of the section.
  if (!reader.readBool(section.rpcInitialized) || !reader.readU32(section.nextId) ||
      !reader.readU32(section.packetIndex) || !reader.readU32(section.serverIndex) ||
      !reader.readU32(section.activeQueue) || !reader.readCount(count, kMaxEntries)) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t sid = 0;
    SifRpcServerEntry server;
    if (!reader.readU32(sid) || !reader.readU32(server.sid) || !reader.readU32(server.record)) return false;
    section.servers.emplace(sid, server);
  }
  if (!reader.readCount(count, kMaxEntries)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t address = 0;
    bool busy = false;
    SifRpcClientEntry client;
    if (!reader.readU32(address) || !reader.readBool(busy) || !reader.readU32(client.lastRpc) ||
        !reader.readU32(client.sid)) {
      return false;
    }
    // Only the flag was saved, so a busy client returns with one call in flight and an idle one
    // with none.
    client.callsInFlight = busy ? 1 : 0;
    section.clients.emplace(address, client);
  }
  return true;
}

bool readReservedRecords(StateReader& reader, KernelSection& section) {
  uint32_t count = 0;
  if (!reader.readBool(section.reservedFlag.flag) || !reader.readU32(section.reservedFlag.word) ||
      !reader.readCount(count, kMaxReservedEntries)) {
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t key = 0;
    uint32_t value = 0;
    if (!reader.readU8(key) || !reader.readU32(value)) return false;
    // emplace leaves an existing key alone: if key 5 is stored twice, the first value stays.
    section.reservedFlag.entries.emplace(key, value);
  }
  return reader.readU32(section.reservedWord.word);
}

bool readOsd(StateReader& reader, ps2_syscalls::OsdConfigState& osd) {
  // The field is a uint8_t while readBool fills a bool, so the value passes through a local and
  // ends as 0 or 1.
  bool initialised = false;
  if (!reader.readBool(initialised) || !reader.readU32(osd.configurationWord) || !reader.readU32(osd.extendedWord)) {
    return false;
  }
  osd.initialised = initialised ? 1 : 0;
  return true;
}

bool readResolver(StateReader& reader, PathResolverState& resolver) {
  if (!reader.readBool(resolver.initialized)) return false;
  for (std::filesystem::path* path : {&resolver.hostBase, &resolver.cdromBase, &resolver.hostCwd, &resolver.cdromCwd}) {
    std::string text;
    if (!reader.readText(text, kMaxText)) return false;
    *path = text;
  }
  return reader.readText(resolver.cwdDevice, kMaxDeviceName);
}

bool readModules(StateReader& reader, KernelSection& section) {
  uint32_t count = 0;
  if (!reader.readU32(section.nextModuleId) || !reader.readCount(count, kMaxEntries)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t id = 0;
    IopModuleRecord module;
    bool loaded = false;
    if (!reader.readU32(id) || !reader.readU32(module.id) || !reader.readText(module.path, kMaxText) ||
        !reader.readText(module.key, kMaxText) || !reader.readI32(module.loadCount) || !reader.readBool(loaded)) {
      return false;
    }
    module.loaded = loaded ? 1 : 0;
    section.modules.emplace(id, std::move(module));
  }
  if (!reader.readCount(count, kMaxEntries)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    std::string key;
    uint32_t id = 0;
    if (!reader.readText(key, kMaxText) || !reader.readU32(id)) return false;
    section.moduleKeys.emplace(std::move(key), id);
  }
  return true;
}

// Each part under its own lock; the event ring starts empty again.
void commit(KernelSection& section) {
  {
    // Each block here releases its lock before the next part begins, so this function never holds
    // two at once and the order of the parts cannot cause a deadlock. The containers are moved
    // out, so the section is spent afterwards.
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.initialized = section.rpcInitialized;
    state.nextId = section.nextId;
    state.packetIndex = section.packetIndex;
    state.serverIndex = section.serverIndex;
    state.activeQueue = section.activeQueue;
    state.servers = std::move(section.servers);
    state.clients = std::move(section.clients);
    state.events = {};
    state.nextSeq = 0;
  }
  {
    Guarded<ReservedFlagRecord>& reserved = reservedFlagRecord();
    std::lock_guard<std::mutex> lock(reserved.mutex);
    reserved.record = std::move(section.reservedFlag);
  }
  {
    Guarded<ReservedWordRecord>& reserved = reservedWordRecord();
    std::lock_guard<std::mutex> lock(reserved.mutex);
    reserved.record = section.reservedWord;
  }
  // Called while this function holds none of its locks, as the words have a lock of their own.
  ps2_syscalls::setOsdConfigState(section.osd);
  {
    std::lock_guard<std::mutex> lock(pathResolverMutex());
    pathResolverState() = std::move(section.resolver);
  }
  IopModuleTable& table = iopModuleTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.nextId = section.nextModuleId;
  table.byId = std::move(section.modules);
  table.byKey = std::move(section.moduleKeys);
  // loadCounter is not part of the section and starts again at 0.
  table.loadCounter = 0;
}

}  // namespace

namespace ps2_syscalls {

// The SIF RPC state, the two reserved records, the console configuration
// words, the guest path resolver and the IOP modules the guest loaded, each
// under its own lock.
void saveSyscallState(std::vector<uint8_t>& out) {
  StateWriter writer(out);
  writer.writeValue(kSectionVersion);
  writeRpcState(writer);
  writeReservedRecords(writer);
  // One call copies all three fields, so the values written below come from the same snapshot.
  const OsdConfigState osd = osdConfigState();
  writer.writeBool(osd.initialised != 0);
  writer.writeValue(osd.configurationWord);
  writer.writeValue(osd.extendedWord);
  writeResolver(writer);
  writeModules(writer);
}

bool loadSyscallState(const uint8_t* data, size_t size, size_t& offset) {
  StateReader reader(data, size, offset);
  KernelSection section;
  if (!openSection(reader) || !readRpcState(reader, section) || !readReservedRecords(reader, section) ||
      !readOsd(reader, section.osd) ||
      !readResolver(reader, section.resolver) || !readModules(reader, section)) {
    return false;
  }
  commit(section);
  // The caller's offset moves only now, past this section, so that whatever follows can be read
  // from there.
  offset = reader.position;
  return true;
}

}  // namespace ps2_syscalls
