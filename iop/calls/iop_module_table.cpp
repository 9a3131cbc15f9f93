// The record of the IOP modules the guest loaded, and the module-load calls
// that hand a module over in guest memory.

#include <algorithm>
#include <cstdio>

#include "common/guest_address_map.h"
#include "iop/calls/sif_elf_loading.h"
#include "iop/calls/sif_load_module.h"
#include "iop/iop_path.h"
#include "iop/iop_system.h"
#include "runtime/ps2_runtime.h"

namespace {

// The load counter stops rising once it reaches this value.
constexpr uint32_t kModuleLoadCounterLimit = 24;
constexpr uint32_t kModuleArgumentLimit = 0x10000;
constexpr uint32_t kNamedImageBytes = 2048;
constexpr uint64_t kFnvOffsetBasis = 0x14650fb0739d0383ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;

// Names an image by its first bytes, so loading one image twice gives one name.
std::string bufferImageName(const uint8_t* rdram, uint32_t address) {
  // Each byte is XORed in before the multiply, as in FNV-1a. Changing the order, the constants or
  // the byte count would change the name of every image.
  uint64_t hash = kFnvOffsetBasis;
  for (uint32_t i = 0; i < kNamedImageBytes; ++i) {
    // The mask wraps the address, so an image near the end of main RAM continues at its start
    // instead of reading past the buffer.
    hash ^= rdram[(address + i) & guest_map::kMainRamMask];
    hash *= kFnvPrime;
  }
  // The name takes 13 characters of prefix, 16 hex digits and the terminator, 30 bytes in all.
  char name[40];
  std::snprintf(name, sizeof name, "iopbuf:fnv64:%016llx", static_cast<unsigned long long>(hash));
  return name;
}

void setResult(R5900Context* ctx, int32_t value) {
  // The value is sign-extended into the low 64 bits of v0, and the upper half is cleared.
  ctx->r[2].s64[0] = value;
  ctx->r[2].u64[1] = 0;
}

}  // namespace

IopModuleTable& iopModuleTable() {
  static IopModuleTable table;
  return table;
}

// Spellings that differ only in letter case or in what the path normalisation evens out share one
// key. Only A to Z are lowered, so the locale plays no part.
std::string iopModuleKey(std::string_view name) {
  std::string key(name);
  zuno::iop::normalizeIopPath(key);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// Keeps two maps in step under the table's mutex: byId holds the records and byKey points a name
// at the id that currently owns it. Returns the id, or -1 for an empty name or key or an id below
// 1.
int32_t recordIopModuleLoad(std::string_view name, int32_t id) {
  if (name.empty() || id < 1) return -1;
  const std::string key = iopModuleKey(name);
  if (key.empty()) return -1;
  const auto moduleId = static_cast<uint32_t>(id);
  IopModuleTable& table = iopModuleTable();
  std::lock_guard<std::mutex> guard(table.mutex);
  if (const auto known = table.byId.find(moduleId); known != table.byId.end()) {
    IopModuleRecord& record = known->second;
    // The same module under the same id only raises its count.
    if (record.key == key) {
      record.loaded = 1;
      record.loadCount += 1;
      return id;
    }
    // The id now stands for another module, so its old name must stop leading to it. The entry is
    // erased only if it still points at this id, as another id may have taken the name over.
    if (const auto oldKey = table.byKey.find(record.key);
        !record.key.empty() && oldKey != table.byKey.end() && oldKey->second == moduleId) {
      table.byKey.erase(oldKey);
    }
  }
  // The name moves to a new id, and the old record stays but counts as unloaded. If a module known
  // as id 3 is recorded again as id 5, its key leads to 5 and record 3 has loaded and loadCount at
  // 0.
  if (const auto other = table.byKey.find(key); other != table.byKey.end() && other->second != moduleId) {
    if (const auto previous = table.byId.find(other->second); previous != table.byId.end()) {
      previous->second.loaded = 0;
      previous->second.loadCount = 0;
    }
  }
  table.byKey[key] = moduleId;
  // This replaces any earlier record of the id, so its count starts again at 1.
  table.byId[moduleId] = IopModuleRecord{moduleId, std::string(name), key, 1, 1};
  // The maximum keeps nextId above every id recorded here, even when a lower one arrives later.
  table.nextId = std::max(table.nextId, moduleId + 1);
  return id;
}

void countIopModuleLoad() {
  IopModuleTable& table = iopModuleTable();
  std::lock_guard<std::mutex> guard(table.mutex);
  if (table.loadCounter < kModuleLoadCounterLimit) ++table.loadCounter;
}

namespace ps2_stubs {

void sceSifLoadModule(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  ps2_syscalls::SifLoadModule(rdram, ctx, runtime);
}

void sceSifLoadModuleBuffer(uint8_t* rdram, R5900Context* ctx, PS2Runtime* runtime) {
  // a0 holds the image address, a1 the length of the arguments and a2 their address.
  const uint32_t image = ctx->r[4].u32[0];
  if (rdram == nullptr || runtime == nullptr || image == 0) {
    setResult(ctx, -1);
    return;
  }
  // The name is taken before the load, from the image bytes as the guest handed them over.
  const std::string name = bufferImageName(rdram, image);
  std::vector<uint8_t> arguments;
  if (!copyGuestBytes(rdram, ctx->r[6].u32[0], ctx->r[5].u32[0], kModuleArgumentLimit, arguments)) {
    setResult(ctx, -1);
    return;
  }
  zuno::iop::IopModuleLoadResult result;
  runtime->loadIopModuleFromBuffer(result, image, arguments.empty() ? nullptr : arguments.data(),
                                   static_cast<int32_t>(arguments.size()));
  // Both the ok flag and a positive id are needed; a failed load is neither recorded nor counted.
  if (result.ok == 0 || result.moduleId < 1) {
    setResult(ctx, -1);
    return;
  }
  recordIopModuleLoad(name, result.moduleId);
  countIopModuleLoad();
  setResult(ctx, result.moduleId);
}

}  // namespace ps2_stubs
