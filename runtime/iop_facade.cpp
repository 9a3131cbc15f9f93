// The runtime's operations on the IOP. The IOP runs on the game thread inside
// these calls; it has no thread of its own.

#include <chrono>

#include "common/env_flags.h"
#include "iop/iop_system.h"
#include "runtime/ps2_iop_host_adapter.h"
#include "runtime/ps2_runtime.h"

// Host time spent inside advanceEeCycles, summed only while profiling is on.
std::atomic<uint64_t> iopStepMicroseconds{0};

namespace {

bool iopProfilingEnabled() {
  static const bool enabled = envFlag("VORLANE_PROFILE") || envFlag("VORLANE_PROFILE_IOP");
  return enabled;
}

}  // namespace

void PS2Runtime::advanceIop(uint64_t eeCycles) {
  if (!iop) return;
  // Without profiling the call skips both clock reads.
  if (!iopProfilingEnabled()) {
    iop->advanceEeCycles(eeCycles);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  iop->advanceEeCycles(eeCycles);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  // Each step is cut to whole microseconds before it is added, so 1999 ns counts as 1.
  iopStepMicroseconds.fetch_add(static_cast<uint64_t>(nanoseconds) / 1000, std::memory_order_relaxed);
}

zuno::iop::IopRpcReply& PS2Runtime::callIopRpc(zuno::iop::IopRpcReply& reply, uint8_t* rdram, R5900Context* ctx,
                                               zuno::iop::IopRpcRequest request) {
  // The reply is reset before the early return, so a runtime without an IOP answers a default
  // reply and not the caller's old contents. The returned reference is the caller's own object.
  reply = zuno::iop::IopRpcReply{};
  if (!iop || !iopHostAdapter) return reply;
  // The binding is a named local so that it lasts until callRpc has returned. Its generation goes
  // into the by-value request, and the caller's request stays unchanged.
  const GuestBindingScope binding = iopHostAdapter->bindGuest(ctx, rdram);
  request.generation = binding.generation();
  iop->callRpc(reply, request);
  return reply;
}

uint32_t PS2Runtime::classifyIopRpc(const zuno::iop::RpcArgLayoutProbe& request) {
  return iop ? static_cast<uint32_t>(iop->selectRpcArgLayout(request)) : 0;
}

bool PS2Runtime::hasIopRpcServer(uint32_t sid) { return iop && iop->hasRpcServer(sid); }

zuno::iop::IopModuleLoadResult& PS2Runtime::loadIopModule(zuno::iop::IopModuleLoadResult& result, std::string_view path,
                                                          const uint8_t* arguments, int32_t argumentLength) {
  result = zuno::iop::IopModuleLoadResult{};
  if (!iop || !iopHostAdapter) return result;
  // No guest context takes part in a module load, so null is bound together with the runtime's own
  // main RAM.
  const GuestBindingScope binding = iopHostAdapter->bindGuest(nullptr, memory.rdram());
  iop->loadModule(result, path, arguments, argumentLength);
  return result;
}

zuno::iop::IopModuleLoadResult& PS2Runtime::loadIopModuleFromBuffer(zuno::iop::IopModuleLoadResult& result,
                                                                    uint32_t imageAddress, const uint8_t* arguments,
                                                                    int32_t argumentLength) {
  result = zuno::iop::IopModuleLoadResult{};
  if (!iop || !iopHostAdapter) return result;
  const GuestBindingScope binding = iopHostAdapter->bindGuest(nullptr, memory.rdram());
  iop->loadModuleFromBuffer(result, imageAddress, arguments, argumentLength);
  return result;
}

void PS2Runtime::notifyIopSifTransfer(uint8_t* rdram, const zuno::iop::SifDmaEvent& event) {
  if (!iop || !iopHostAdapter) return;
  // The transfer is bound to the RAM pointer the caller passes, not to memory.rdram(). With no IOP
  // or adapter the event has already been dropped.
  const GuestBindingScope binding = iopHostAdapter->bindGuest(nullptr, rdram);
  iop->notifySifDma(event);
}

void PS2Runtime::resetIop() {
  if (iop) iop->reset();
}

zuno::iop::IopDebugSnapshot& PS2Runtime::iopStatus(zuno::iop::IopDebugSnapshot& snapshot) {
  // Cleared first, so without an IOP the caller gets a default snapshot.
  snapshot = zuno::iop::IopDebugSnapshot{};
  if (iop) iop->debugSnapshot(snapshot);
  return snapshot;
}

// Here and in the IOP memory calls below, false can mean either that there is no IOP or that it
// refused; the short circuit keeps a null pointer from being used.
bool PS2Runtime::isIopRangeValid(uint32_t address, size_t size) { return iop && iop->isIopRamRange(address, size); }

bool PS2Runtime::readIopMemory(uint32_t address, void* destination, size_t size) {
  return iop && iop->readIopMemory(address, destination, size);
}

bool PS2Runtime::writeIopMemory(uint32_t address, const void* source, size_t size) {
  return iop && iop->writeIopMemory(address, source, size);
}

bool PS2Runtime::clearIopMemory(uint32_t address, size_t size) { return iop && iop->zeroIopMemory(address, size); }

uint32_t PS2Runtime::allocIopHeap(uint32_t size, uint32_t alignment) {
  // A missing IOP looks to the caller like an allocation that returned 0.
  return iop ? iop->allocIopHeap(size, alignment) : 0;
}

bool PS2Runtime::freeIopHeap(uint32_t address) { return iop && iop->freeIopHeap(address); }
