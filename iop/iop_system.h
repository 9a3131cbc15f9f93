#pragma once
// The IOP as the EE side sees it: remote procedure calls, module loading,
// SIF transfer notices, IOP RAM and its heap, clocking and reset, and the
// SPU2's output for the host audio thread.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "iop/iop_host.h"
#include "iop/iop_path.h"

struct Spu2StereoFrame;

namespace zuno::iop {

struct IopRpcRequest {
  uint64_t generation = 0;  // stamped by the runtime from the guest binding
  uint32_t clientAddress = 0;
  uint32_t serverAddress = 0;
  uint32_t serverFunction = 0;
  uint32_t serverBuffer = 0;
  uint32_t sid = 0;
  uint32_t rpc = 0;
  uint32_t mode = 0;
  uint32_t sendAddress = 0;
  uint32_t sendSize = 0;
  uint32_t receiveAddress = 0;
  uint32_t receiveSize = 0;
  uint32_t endFunction = 0;
  uint32_t endArgument = 0;
};

struct IopRpcReply {
  uint8_t handled = 0;
  uint32_t receiveAddress = 0;
  uint8_t signalIfNoWait = 0;
  uint8_t signalSema = 0;
  uint32_t endFunctionDone = 0;
  uint32_t guestServerRan = 0;
  uint32_t followUpFunction = 0;
  uint32_t followUpArgs[4] = {};
  uint32_t followUpResultFallback = 0;
};

struct SifDmaEvent {
  uint32_t direction = 0;  // 0 EE to IOP, 1 IOP to EE
  uint32_t phase = 0;      // 0 before the copy, 1 after it
  uint32_t source = 0;
  uint32_t destination = 0;
  uint32_t size = 0;
};

struct RpcArgLayoutProbe {
  uint32_t sid = 0;
  uint32_t rpc = 0;
  uint32_t registerForm[5] = {};
  uint8_t registerFormValid = 0;
  uint32_t stackForm[5] = {};
  uint8_t stackFormValid = 0;
};

// A load counts as successful when ok is set and moduleId is above 0.
struct IopModuleLoadResult {
  uint8_t ok = 1;
  int32_t moduleId = -1;
  int32_t startResult = -1;
};

struct IopServiceCounter {
  std::string name;
  uint64_t value = 0;
  bool hexadecimal = false;  // shown as 0x... rather than in decimal
};

// One registered high-level service; active while one of its modules is loaded.
struct IopServiceSnapshot {
  std::string name;
  std::vector<uint32_t> sids;
  bool active = false;
  std::vector<IopServiceCounter> counters;
};

struct IopDebugSnapshot {
  // In registration order.
  std::vector<IopServiceSnapshot> services;
  uint64_t clock = 0;  // IOP cycles
  uint64_t instructionsExecuted = 0;
  uint32_t moduleCount = 0;
  uint32_t threadCount = 0;
  uint32_t rpcServerCount = 0;  // servers registered by guest IOP code
  // The module-load fallback lines, then a SID conflict when there is one.
  std::vector<std::string> messages;
};

// The SPU2's status snapshot; each read clears the peaks it reports.
struct IopAudioStats {
  uint32_t activeVoices = 0;
  uint64_t keyOnCount = 0;
  uint64_t dmaBytes = 0;
  uint64_t autoDmaBytes = 0;
  uint32_t peakLeft = 0;
  uint32_t peakRight = 0;
  uint8_t reverbMask = 0;
  uint32_t reverbPeakLeft = 0;
  uint32_t reverbPeakRight = 0;
};

class IopSystem {
 public:
  explicit IopSystem(IopHost& host);
  ~IopSystem();
  IopSystem(const IopSystem&) = delete;
  IopSystem& operator=(const IopSystem&) = delete;

  // A server guest IOP code registered answers first, then the host
  // service that owns the SID, once one of its modules is loaded.
  void callRpc(IopRpcReply& reply, const IopRpcRequest& request);
  int32_t selectRpcArgLayout(const RpcArgLayoutProbe& probe);
  bool hasRpcServer(uint32_t sid) const;

  void loadModule(IopModuleLoadResult& result, std::string_view path, const uint8_t* arguments, int32_t argumentLength);
  void loadModuleFromBuffer(IopModuleLoadResult& result, uint32_t eeAddress, const uint8_t* arguments,
                            int32_t argumentLength);
  void notifySifDma(const SifDmaEvent& event);

  // One IOP cycle per 8 EE cycles; the remainder is carried.
  void advanceEeCycles(uint64_t eeCycles);
  void reset();
  // The IOP0 payload. A load reads the registry, the emulator and every
  // record inside it before anything changes: false leaves the IOP and the
  // offset as they were.
  void saveState(std::vector<uint8_t>& out);
  bool loadState(const uint8_t* data, size_t size, size_t& offset);
  void debugSnapshot(IopDebugSnapshot& snapshot) const;

  bool isIopRamRange(uint32_t address, size_t size) const;
  bool readIopMemory(uint32_t address, void* destination, size_t size) const;
  bool writeIopMemory(uint32_t address, const void* source, size_t size);
  bool zeroIopMemory(uint32_t address, size_t size);
  uint32_t allocIopHeap(uint32_t size, uint32_t alignment);
  bool freeIopHeap(uint32_t address);

  // The audio thread's entry points: they touch only the SPU2, under its own
  // mutex, and never step the IOP.
  uint64_t pullAudioFrames(Spu2StereoFrame* frames, uint64_t count);
  uint64_t bufferedAudioFrames();
  uint64_t dropBufferedAudioFrames(uint64_t maxDrop, uint64_t fade);
  uint64_t dropSilentAudioFrames(uint64_t maxDrop);
  IopAudioStats audioStats();
  // The SPU2's WAV dumps get their final headers and are closed; called once
  // the game thread has ended, as the process ends without destructors.
  void finishAudioDumps();


 private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

}  // namespace zuno::iop
