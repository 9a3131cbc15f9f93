#pragma once
// The one interface through which the IOP side reaches the rest of the
// system. The runtime implements it (PS2IopHostAdapter).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuno::iop {

enum class IopHostPathKind : uint32_t { elfDirectory = 0, cdRoot = 1, cdImage = 2, hostRoot = 3, mcRoot = 4 };

// One EE memory-card call: operations 0..14 are sceMcInit, GetInfo, Open,
// Close, Seek, Read, Write, Flush, Chdir, GetDir, SetFileInfo, Delete,
// Format, Unformat and Mkdir; the arguments go to a0-a3 and t0.
struct MemoryCardRequest {
  uint32_t operation = 0;
  uint32_t arguments[5] = {};
};

// An EE range handed across as one word: the address low, the length high.
constexpr uint64_t packEeRange(uint32_t address, uint32_t length) { return uint64_t{length} << 32 | address; }

class IopHost {
 public:
  virtual ~IopHost() = default;

  // EE memory of the current binding; false for a range that leaves the
  // region it starts in.
  virtual bool readEeMemory(uint32_t address, void* destination, size_t length) = 0;
  virtual bool writeEeMemory(uint32_t address, const void* source, size_t length) = 0;
  virtual bool zeroEeMemory(uint32_t address, size_t length) = 0;
  // The main-RAM offset of an EE address; false for the scratchpad.
  virtual bool translateEeAddress(uint32_t address, uint32_t* offset) = 0;

  // IOP RAM through the front, in its three views.
  virtual bool readIopMemory(uint32_t address, void* destination, size_t length) = 0;
  virtual bool writeIopMemory(uint32_t address, const void* source, size_t length) = 0;
  virtual bool zeroIopMemory(uint32_t address, size_t length) = 0;
  virtual bool translateIopAddress(uint32_t address, uint32_t* physical) = 0;

  // The next slot of an EE scratch ring (kind 1: 64-byte slots, any other
  // kind: 128-byte slots), zero-filled; 0 without EE memory.
  virtual uint32_t allocEeScratch(uint32_t kind) = 0;
  // The EE guest heap; 0 when it cannot satisfy the request.
  virtual uint32_t allocEeMemory(uint32_t size, uint32_t alignment) = 0;
  virtual void freeEeMemory(uint32_t address) = 0;
  // A sound-library call, shown to the host's sound-clip observer.
  virtual void notifyRpc(uint32_t sid, uint32_t rpc, uint64_t sendRange, uint64_t receiveRange) = 0;

  virtual std::string hostPath(IopHostPathKind kind) = 0;
  // The host file behind a guest path; empty when it has none or would leave
  // its root.
  virtual std::string resolveGuestPath(std::string_view guestPath) = 0;

  // Host files opened for reading; handle 0 means failure.
  virtual uint64_t openHostFile(std::string_view hostPath) = 0;
  virtual bool hostFileSize(uint64_t handle, uint64_t* size) = 0;
  virtual bool readHostFile(uint64_t handle, uint64_t offset, void* destination, size_t length, size_t* got) = 0;
  virtual void closeHostFile(uint64_t handle) = 0;

  // The card store's last result after the call; -1 for an unknown operation.
  virtual int32_t memoryCardCall(const MemoryCardRequest& request) = 0;

  // Whether recompiled EE code exists at the address.
  virtual bool findGuestFunction(uint32_t address) = 0;
  // Calling EE code from the IOP side is not offered.
  virtual bool callEeFunction(uint32_t address, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t gp,
                              int32_t* result) = 0;
  // A SIF command for the EE's handler of its id; false when none takes it.
  virtual bool sendSifCommand(uint32_t commandId, const void* packet, size_t length) = 0;

  // Levels 0 and 1 are verbose, 2 warning, 3 error.
  virtual void log(uint32_t level, std::string_view text) = 0;
};

}  // namespace zuno::iop
