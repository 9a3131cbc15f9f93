#include "iop/iop_system.h"

#include <cstdio>
#include <map>
#include <span>
#include <unordered_set>

#include "iop/iop_memory.h"
#include "iop/iop_module_registry.h"
#include "iop/irx_loader.h"

namespace zuno::iop {
namespace {

constexpr size_t kFallbackLogLimit = 32;
constexpr uint64_t kEeCyclesPerIopCycle = 8;

}  // namespace

struct IopSystem::Impl {
  explicit Impl(IopHost& hostRef) : host(hostRef) {}

  IopHost& host;
  IopMemory memory;
  IopModuleRegistry registry;
  std::vector<std::string> fallbackLog;
  std::unordered_set<std::string> loggedModules;
  std::map<int32_t, std::string> modules;  // physically loaded, by id
  int32_t nextModuleId = 1;
  uint32_t moduleLoadAddress = kModuleLoadStart;
  uint64_t clock = 0;
  uint64_t cycleRemainder = 0;

  // One line per distinct path, while the log holds fewer than 32.
  void noteFallback(std::string_view path, bool failed) {
    if (fallbackLog.size() >= kFallbackLogLimit) return;
    if (!loggedModules.emplace(path).second) return;
    std::string line = failed ? "[IOP:load-failed] module='" + std::string(path) +
                                    "' no HLE provider accepted the module; physical IRX was not loaded"
                              : "[IOP:HLE] fallback module='" + std::string(path) +
                                    "' physical IRX unavailable; using registered HLE provider";
    host.log(failed ? 2 : 1, line);
    fallbackLog.push_back(std::move(line));
  }

  // The image goes into IOP RAM; the module's own start routine is not run.
  IopModuleLoadResult place(std::span<const uint8_t> image, std::string name) {
    IopModuleLoadResult result;
    const IrxLoadResult placed = loadIrxImage(image, memory, moduleLoadAddress);
    moduleLoadAddress = placed.nextLoadAddress;
    if (placed.status == IrxLoadStatus::notMipsElf) host.log(3, "[IOP] rejected invalid/non-MIPS IRX ELF");
    if (placed.status == IrxLoadStatus::arenaExhausted) host.log(3, "[IOP] module arena exhausted");
    if (placed.status != IrxLoadStatus::loaded || nextModuleId < 1) return result;
    if (!placed.relocationsOk) host.log(2, "[IOP] one or more IRX relocations were unsupported");
    result.moduleId = nextModuleId++;
    result.startResult = 0;
    modules[result.moduleId] = std::move(name);
    return result;
  }
};

IopSystem::IopSystem(IopHost& host) : impl(std::make_unique<Impl>(host)) {}

IopSystem::~IopSystem() = default;

void IopSystem::callRpc(IopRpcReply& reply, const IopRpcRequest&) { reply = IopRpcReply{}; }

int32_t IopSystem::selectRpcArgLayout(const RpcArgLayoutProbe&) { return 0; }

bool IopSystem::hasRpcServer(uint32_t) const { return false; }

void IopSystem::loadModule(IopModuleLoadResult& result, std::string_view path, const uint8_t*, int32_t) {
  result = IopModuleLoadResult{};
  const IopPath parsed = parseIopPath(path);
  if (parsed.device == IopDevice::none) return;
  if (parsed.device != IopDevice::rom) {
    std::vector<uint8_t> image;
    if (readIrxImageFromHostFile(impl->host, path, image)) result = impl->place(image, std::string(path));
    if (result.moduleId > 0) {
      impl->registry.notePhysicalLoad(result.moduleId, path);
      return;
    }
  }
  result = impl->registry.loadHighLevel(path);
  if (result.moduleId < 1) {
    impl->noteFallback(path, true);
  } else if (parsed.device != IopDevice::rom) {
    impl->noteFallback(path, false);
  }
}

void IopSystem::loadModuleFromBuffer(IopModuleLoadResult& result, uint32_t eeAddress, const uint8_t*, int32_t) {
  result = IopModuleLoadResult{};
  std::vector<uint8_t> image;
  if (!readIrxImageFromEe(impl->host, eeAddress, image)) return;
  char name[32];
  std::snprintf(name, sizeof name, "buffer@0x%x", eeAddress);
  result = impl->place(image, name);
}

void IopSystem::notifySifDma(const SifDmaEvent&) {}

void IopSystem::advanceEeCycles(uint64_t eeCycles) {
  const uint64_t total = impl->cycleRemainder + eeCycles;
  const uint64_t iopCycles = total / kEeCyclesPerIopCycle;
  impl->clock += iopCycles;
  impl->cycleRemainder = total % kEeCyclesPerIopCycle;
  impl->memory.spu2.advanceCycles(iopCycles);
}

void IopSystem::reset() {
  impl->registry.reset();
  impl->memory.reset();
  impl->fallbackLog.clear();
  impl->loggedModules.clear();
  impl->modules.clear();
  impl->nextModuleId = 1;
  impl->moduleLoadAddress = kModuleLoadStart;
  impl->clock = 0;
  impl->cycleRemainder = 0;
}

void IopSystem::debugSnapshot(IopDebugSnapshot& snapshot) const {
  snapshot = IopDebugSnapshot{};
  snapshot.clock = impl->clock;
  snapshot.moduleCount = static_cast<uint32_t>(impl->modules.size());
  snapshot.messages = impl->fallbackLog;
}

bool IopSystem::isIopRamRange(uint32_t address, size_t size) const { return IopMemory::isRamRange(address, size); }

bool IopSystem::readIopMemory(uint32_t address, void* destination, size_t size) const {
  return impl->memory.read(address, destination, size);
}

bool IopSystem::writeIopMemory(uint32_t address, const void* source, size_t size) {
  return impl->memory.write(address, source, size);
}

bool IopSystem::zeroIopMemory(uint32_t address, size_t size) { return impl->memory.zero(address, size); }

uint32_t IopSystem::allocIopHeap(uint32_t size, uint32_t alignment) { return impl->memory.allocate(size, alignment); }

bool IopSystem::freeIopHeap(uint32_t address) { return impl->memory.free(address); }

uint64_t IopSystem::pullAudioFrames(Spu2StereoFrame* frames, uint64_t count) {
  return impl->memory.spu2.pullFrames(frames, count);
}

uint64_t IopSystem::bufferedAudioFrames() { return impl->memory.spu2.bufferedFrames(); }

uint64_t IopSystem::dropBufferedAudioFrames(uint64_t maxDrop, uint64_t fade) {
  return impl->memory.spu2.dropBufferedFrames(maxDrop, fade);
}

IopAudioStats IopSystem::audioStats() {
  const Spu2Status status = impl->memory.spu2.takeStatusSnapshot();
  IopAudioStats stats;
  stats.activeVoices = status.activeVoices;
  stats.keyOnCount = status.keyOnCount;
  stats.dmaBytes = status.dmaBytes;
  stats.autoDmaBytes = status.autoDmaBytes;
  stats.peakLeft = status.peakLeft;
  stats.peakRight = status.peakRight;
  stats.reverbMask = status.reverbMask;
  stats.reverbPeakLeft = status.reverbPeakLeft;
  stats.reverbPeakRight = status.reverbPeakRight;
  return stats;
}

}  // namespace zuno::iop
