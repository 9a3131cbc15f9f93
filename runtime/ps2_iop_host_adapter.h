#pragma once
// The runtime's side of the IOP host interface: EE memory of the current
// binding and its scratch rings, IOP memory through the front, the EE guest
// heap, the sound-clip observer, host paths and host files, the EE's
// memory-card calls and SIF commands to EE handlers as the libraries above
// the runtime hand them in, and logging.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "iop/iop_host.h"

class PS2Runtime;
struct R5900Context;
class PS2IopHostAdapter;

// The calls of the EE's libraries the IOP reaches back to: the card calls
// behind the IOP's card service, the EE handler of a SIF command the IOP
// sends, and a slot of the SIF library's scratch rings in EE memory. They
// are guest calls above the runtime, which the program hands in
// (iop/calls/ee_library_calls.h); until then the card service gets -1, a
// command finds no handler and a slot is 0.
struct EeLibraryCalls {
  int32_t (*memoryCardCall)(uint8_t* rdram, PS2Runtime* runtime, const zuno::iop::MemoryCardRequest& request) = nullptr;
  bool (*sifCommand)(uint8_t* rdram, PS2Runtime* runtime, uint32_t commandId, const uint8_t* packet,
                     size_t length) = nullptr;
  uint32_t (*scratchSlot)(uint32_t kind, uint8_t* rdram) = nullptr;
};

// Holds the adapter's binding lock while alive; its end restores the binding
// it replaced.
class GuestBindingScope {
 public:
  GuestBindingScope(PS2IopHostAdapter& adapter, R5900Context* context, uint8_t* rdram);
  ~GuestBindingScope();
  GuestBindingScope(const GuestBindingScope&) = delete;
  GuestBindingScope& operator=(const GuestBindingScope&) = delete;

  uint64_t generation() const { return bindingGeneration; }

 private:
  PS2IopHostAdapter& owner;
  std::unique_lock<std::recursive_mutex> lock;
  R5900Context* previousContext;
  uint8_t* previousRdram;
  uint64_t previousGeneration;
  uint64_t bindingGeneration;
};

class PS2IopHostAdapter final : public zuno::iop::IopHost {
 public:
  explicit PS2IopHostAdapter(PS2Runtime& runtime);
  ~PS2IopHostAdapter() override;
  PS2IopHostAdapter(const PS2IopHostAdapter&) = delete;
  PS2IopHostAdapter& operator=(const PS2IopHostAdapter&) = delete;

  // Makes (context, rdram) current until the scope ends; context may be null.
  GuestBindingScope bindGuest(R5900Context* context, uint8_t* rdram) { return {*this, context, rdram}; }
  uint64_t currentGeneration() const { return boundGeneration; }
  R5900Context* currentContext() const { return boundContext; }
  // Set before the IOP first runs.
  void setEeLibraryCalls(const EeLibraryCalls& calls) { eeLibraries = calls; }

  bool readEeMemory(uint32_t address, void* destination, size_t length) override;
  bool writeEeMemory(uint32_t address, const void* source, size_t length) override;
  bool zeroEeMemory(uint32_t address, size_t length) override;
  bool translateEeAddress(uint32_t address, uint32_t* offset) override;
  bool readIopMemory(uint32_t address, void* destination, size_t length) override;
  bool writeIopMemory(uint32_t address, const void* source, size_t length) override;
  bool zeroIopMemory(uint32_t address, size_t length) override;
  bool translateIopAddress(uint32_t address, uint32_t* physical) override;
  uint32_t allocEeScratch(uint32_t kind) override;
  uint32_t allocEeMemory(uint32_t size, uint32_t alignment) override;
  void freeEeMemory(uint32_t address) override;
  void notifyRpc(uint32_t sid, uint32_t rpc, uint64_t sendRange, uint64_t receiveRange) override;
  std::string hostPath(zuno::iop::IopHostPathKind kind) override;
  std::string resolveGuestPath(std::string_view guestPath) override;
  uint64_t openHostFile(std::string_view hostPath) override;
  bool hostFileSize(uint64_t handle, uint64_t* size) override;
  bool readHostFile(uint64_t handle, uint64_t offset, void* destination, size_t length, size_t* got) override;
  void closeHostFile(uint64_t handle) override;
  int32_t memoryCardCall(const zuno::iop::MemoryCardRequest& request) override;
  bool findGuestFunction(uint32_t address) override;
  bool callEeFunction(uint32_t address, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                      int32_t* result) override;
  bool sendSifCommand(uint32_t commandId, const void* packet, size_t length) override;
  void log(uint32_t level, std::string_view text) override;

 private:
  friend class GuestBindingScope;
  struct HostFile {
    std::FILE* file;
    uint64_t size;
  };

  // The bound RDRAM, else the runtime's main RAM.
  uint8_t* eeMemory() const;
  // The host pointer of a whole EE range, or null when it leaves its region.
  uint8_t* resolveEeRange(uint32_t address, size_t length) const;

  PS2Runtime& runtime;
  EeLibraryCalls eeLibraries;
  std::recursive_mutex bindingMutex;
  R5900Context* boundContext = nullptr;
  uint8_t* boundRdram = nullptr;
  uint64_t boundGeneration = 0;
  uint64_t nextGeneration = 1;
  std::mutex fileMutex;
  std::unordered_map<uint64_t, HostFile> hostFiles;
  uint64_t nextHandle = 1;
};
