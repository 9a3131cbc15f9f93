/*
 * Joins the guest IOP emulator with a set of host services that stand in for IOP modules, behind
 * one interface for the EE side. Module loads are recorded in a registry, and the registry
 * together with the service list determines the SID map that tells which service owns a remote
 * procedure call. Whatever changes the registry must therefore be followed by a rebuild of that
 * map, as the load, reset and state paths do. RPCs go to the emulator first and fall back to the
 * owning service. Memory, heap and audio calls pass straight through to the emulator.
 */
#include "iop/iop_system.h"

#include <unordered_set>

#include "iop/iop_emulator.h"
#include "iop/iop_memory.h"
#include "iop/iop_module_registry.h"
#include "iop/iop_record_io.h"
#include "iop/iop_service.h"

namespace zuno::iop {
namespace {

constexpr size_t kFallbackLogLimit = 32;
// Written first in a saved payload; loadState refuses any other value before it reads further.
constexpr uint32_t kPayloadVersion = 1;

}  // namespace

struct IopSystem::Impl {
  explicit Impl(IopHost& hostRef) : host(hostRef), emulator(hostRef) {
    services.push_back(detail::makeMcservService(host));
    services.push_back(detail::makeDbcmanService(host));
    services.push_back(detail::makeLibSdService(host));
    // The map is computed from the services and the registry, so the services must exist and their
    // module names must be registered before the first rebuild.
    registerServiceModules();
    sidMap.rebuild(services, registry);
  }

  IopHost& host;
  detail::IopServiceList services;
  detail::IopSidMap sidMap;
  std::vector<std::string> fallbackLog;
  std::unordered_set<std::string> loggedModules;
  IopModuleRegistry registry;
  detail::IopEmulator emulator;

  void registerServiceModules() {
    std::vector<std::string_view> names;
    for (const std::unique_ptr<detail::IopService>& service : services) {
      const std::span<const std::string_view> own = service->moduleNames();
      names.insert(names.end(), own.begin(), own.end());
    }
    registry.setServiceModules(names);
  }

  // One line per distinct path, while the log holds fewer than 32.
  void noteFallback(std::string_view path, bool failed) {
    // The limit is tested before the path is remembered, so the set and the log grow together and
    // both stop at 32 entries. A path is remembered whether it failed or fell back, so a later
    // load of the same path with the other outcome adds no second line.
    if (fallbackLog.size() >= kFallbackLogLimit) return;
    if (!loggedModules.emplace(path).second) return;
    std::string line = failed ? "[IOP:load-failed] module='" + std::string(path) +
                                    "' no HLE provider accepted the module; physical IRX was not loaded"
                              : "[IOP:HLE] fallback module='" + std::string(path) +
                                    "' physical IRX unavailable; using registered HLE provider";
    host.log(failed ? 2 : 1, line);
    fallbackLog.push_back(std::move(line));
  }
};

IopSystem::IopSystem(IopHost& host) : impl(std::make_unique<Impl>(host)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to destroy it.
IopSystem::~IopSystem() = default;

void IopSystem::callRpc(IopRpcReply& reply, const IopRpcRequest& request) {
  const auto owner = impl->sidMap.owners.find(request.sid);
  reply = impl->emulator.callRpc(request);
  // With no owning service, the emulator's unhandled reply goes back as it is. Otherwise the
  // service's reply replaces it whole, and no field of the first one survives.
  if (reply.handled != 0 || owner == impl->sidMap.owners.end()) return;
  reply = owner->second->handleRpc(request);
}

int32_t IopSystem::selectRpcArgLayout(const RpcArgLayoutProbe& probe) {
  // Active services are asked in registration order and the first nonzero answer wins, so 0 means
  // that a service has no opinion.
  for (const std::unique_ptr<detail::IopService>& service : impl->services) {
    if (!detail::isServiceActive(*service, impl->registry)) continue;
    if (const int32_t answer = service->selectRpcArgLayout(probe); answer != 0) return answer;
  }
  return 0;
}

bool IopSystem::hasRpcServer(uint32_t sid) const {
  return impl->sidMap.owners.contains(sid) || impl->emulator.hasRpcServer(sid);
}

void IopSystem::loadModule(IopModuleLoadResult& result, std::string_view path, const uint8_t* arguments,
                           int32_t argumentLength) {
  // The defaults hold ok set but moduleId -1, so a path with no recognised device returns a result
  // that does not count as a successful load.
  result = IopModuleLoadResult{};
  const IopPath parsed = parseIopPath(path);
  if (parsed.device == IopDevice::none) return;
  // ROM paths never reach the emulator and go straight to the high-level registry. For other
  // devices a physical load is tried first, and its result is dropped if the module ID is not
  // above 0.
  if (parsed.device != IopDevice::rom) {
    result = impl->emulator.loadModule(path, arguments, argumentLength);
    if (result.moduleId > 0) {
      impl->registry.notePhysicalLoad(result.moduleId, path);
      // The newly loaded module may change which services are active, so SID ownership is worked
      // out again before any further RPC.
      impl->sidMap.rebuild(impl->services, impl->registry);
      return;
    }
  }
  result = impl->registry.loadHighLevel(path);
  if (result.moduleId < 1) {
    impl->noteFallback(path, true);
    return;
  }
  impl->sidMap.rebuild(impl->services, impl->registry);
  // For a ROM module the high-level provider is the normal route, not a fallback, so success is
  // not logged. A failed ROM load is still logged above.
  if (parsed.device != IopDevice::rom) impl->noteFallback(path, false);
}

void IopSystem::loadModuleFromBuffer(IopModuleLoadResult& result, uint32_t eeAddress, const uint8_t* arguments,
                                     int32_t argumentLength) {
  result = impl->emulator.loadModuleFromBuffer(eeAddress, arguments, argumentLength);
}

void IopSystem::notifySifDma(const SifDmaEvent& event) {
  for (const std::unique_ptr<detail::IopService>& service : impl->services) {
    // Only active services hear of the transfer, in either direction and before or after the copy;
    // the event's phase tells them which. The emulator's idle fast path is cleared for every
    // event, even when no service is active.
    if (detail::isServiceActive(*service, impl->registry)) service->onSifDma(event);
  }
  impl->emulator.clearIdleFastPath();
}

void IopSystem::advanceEeCycles(uint64_t eeCycles) { impl->emulator.advanceEeCycles(eeCycles); }

void IopSystem::reset() {
  impl->registry.reset();
  impl->fallbackLog.clear();
  // Cleared together with the log; otherwise paths seen before the reset would never be reported
  // again.
  impl->loggedModules.clear();
  for (const std::unique_ptr<detail::IopService>& service : impl->services) service->reset();
  impl->emulator.reset();
  impl->registerServiceModules();
  // Comes last because it reads the services and the registry, which must already be in their
  // reset state with the module names registered.
  impl->sidMap.rebuild(impl->services, impl->registry);
}

void IopSystem::saveState(std::vector<uint8_t>& out) {
  // The order of version, registry, emulator is the payload format, and loadState must read the
  // blocks in the same order.
  IopRecordWriter(out).field(kPayloadVersion);
  impl->registry.saveState(out);
  impl->emulator.saveState(out);
}

// The registry is read into a copy and the emulator into a fresh machine;
// both take effect only once the emulator block has read whole.
bool IopSystem::loadState(const uint8_t* data, size_t size, size_t& offset) {
  IopRecordReader io(data, size, offset);
  uint32_t version = 0;
  if (!io.field(version) || version != kPayloadVersion) return false;
  // Reading goes on with a local cursor, and the caller's offset is written only at the very end,
  // so a failed load leaves it alone.
  size_t cursor = io.position();
  IopModuleRegistry registry = impl->registry;
  // The registry copy is read first, and a failure there stops the test before the emulator is
  // touched. The emulator comes last because its success is what commits the load.
  if (!registry.loadState(data, size, cursor) || !impl->emulator.loadState(data, size, cursor)) return false;
  impl->registry = std::move(registry);
  impl->fallbackLog.clear();
  impl->loggedModules.clear();
  // The names come from the services of this process and are set on the loaded registry before the
  // map is rebuilt from it.
  impl->registerServiceModules();
  impl->sidMap.rebuild(impl->services, impl->registry);
  offset = cursor;
  return true;
}

void IopSystem::debugSnapshot(IopDebugSnapshot& snapshot) const {
  snapshot = IopDebugSnapshot{};
  snapshot.clock = impl->emulator.clock();
  snapshot.instructionsExecuted = impl->emulator.instructionsExecuted();
  snapshot.moduleCount = impl->emulator.moduleCount();
  snapshot.threadCount = impl->emulator.threadCount();
  snapshot.rpcServerCount = impl->emulator.rpcServerCount();
  snapshot.messages = impl->fallbackLog;
  if (!impl->sidMap.conflict.empty()) snapshot.messages.push_back(impl->sidMap.conflict);
  for (const std::unique_ptr<detail::IopService>& service : impl->services) {
    IopServiceSnapshot info;
    info.name = service->name();
    const std::span<const uint32_t> sids = service->sids();
    info.sids.assign(sids.begin(), sids.end());
    info.active = detail::isServiceActive(*service, impl->registry);
    service->appendCounters(info.counters);
    snapshot.services.push_back(std::move(info));
  }
}

// The namespace qualifier is needed: inside the class the plain name finds this method, which
// would then call itself without end.
bool IopSystem::isIopRamRange(uint32_t address, size_t size) const { return zuno::iop::isIopRamRange(address, size); }

bool IopSystem::readIopMemory(uint32_t address, void* destination, size_t size) const {
  return impl->emulator.readMemory(address, destination, size);
}

bool IopSystem::writeIopMemory(uint32_t address, const void* source, size_t size) {
  return impl->emulator.writeMemory(address, source, size);
}

bool IopSystem::zeroIopMemory(uint32_t address, size_t size) { return impl->emulator.zeroMemory(address, size); }

uint32_t IopSystem::allocIopHeap(uint32_t size, uint32_t alignment) {
  return impl->emulator.memory().allocate(size, alignment);
}

bool IopSystem::freeIopHeap(uint32_t address) { return impl->emulator.memory().free(address); }

uint64_t IopSystem::pullAudioFrames(Spu2StereoFrame* frames, uint64_t count) {
  return impl->emulator.memory().spu2.pullFrames(frames, count);
}

uint64_t IopSystem::bufferedAudioFrames() { return impl->emulator.memory().spu2.bufferedFrames(); }

void IopSystem::finishAudioDumps() { impl->emulator.memory().spu2.closeWavDumps(); }

uint64_t IopSystem::dropBufferedAudioFrames(uint64_t maxDrop, uint64_t fade) {
  return impl->emulator.memory().spu2.dropBufferedFrames(maxDrop, fade);
}

uint64_t IopSystem::dropSilentAudioFrames(uint64_t maxDrop) {
  return impl->emulator.memory().spu2.dropSilentFrames(maxDrop);
}

IopAudioStats IopSystem::audioStats() {
  // One snapshot supplies all the fields. Because taking it clears the peaks, a second reader
  // would see only the peaks reached since this call.
  const Spu2Status status = impl->emulator.memory().spu2.takeStatusSnapshot();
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
