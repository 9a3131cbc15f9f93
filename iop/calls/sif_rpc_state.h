#pragma once
// The EE side's record of SIF remote procedure calls: the servers and
// clients the guest registered and bound, the scratch-ring counters, and the
// ring of the last 256 RPC events that the debugger shows.

#include <array>
#include <cstdint>
#include <mutex>
#include <unordered_map>

struct SifRpcServerEntry {
  uint32_t sid = 0;
  uint32_t record = 0;  // EE address of the guest's sceSifServeData
};

struct SifRpcClientEntry {
  // A call on a client still busy is not refused, so several may be in
  // flight; the client is busy until the last of them finished.
  uint32_t callsInFlight = 0;
  uint32_t lastRpc = 0;
  uint32_t sid = 0;  // 0 while never bound
  bool busy() const { return callsInFlight != 0; }
};

// Event flag bits.
inline constexpr uint32_t kSifRpcNoWait = 0x1;
inline constexpr uint32_t kSifRpcHle = 0x2;
inline constexpr uint32_t kSifRpcCallback = 0x4;
inline constexpr uint32_t kSifRpcBadClient = 0x8;
inline constexpr uint32_t kSifRpcServer = 0x10;
inline constexpr uint32_t kSifRpcUnhandled = 0x40;
inline constexpr uint32_t kSifRpcFallbackCopy = 0x80;
inline constexpr uint32_t kSifRpcFallbackZero = 0x100;

inline constexpr size_t kSifRpcPreviewBytes = 16;

// One slot of the event ring; a slot is empty while seq is 0.
struct SifRpcEvent {
  uint64_t seq = 0;
  const char* kind = nullptr;  // "InitRpc", "BindRpc", "RegisterRpc" or "CallRpc"
  uint32_t pc = 0;
  uint32_t ra = 0;
  uint32_t tid = 0;
  uint32_t sid = 0;
  uint32_t rpc = 0;
  uint32_t client = 0;
  uint32_t server = 0;
  uint32_t send = 0;
  uint32_t sendSize = 0;
  uint32_t recv = 0;
  uint32_t recvSize = 0;
  uint32_t resultPtr = 0;
  uint32_t mode = 0;
  uint32_t endFunc = 0;
  uint32_t endParam = 0;
  uint32_t sema = 0;
  uint32_t flags = 0;
  uint32_t sendPreviewLength = 0;  // 0..16
  uint32_t recvPreviewLength = 0;
  std::array<uint8_t, kSifRpcPreviewBytes> sendPreview{};
  std::array<uint8_t, kSifRpcPreviewBytes> recvPreview{};
  int32_t result = 0;
};

inline constexpr size_t kSifRpcEventSlots = 256;

// Every field is guarded by mutex.
struct SifRpcState {
  std::mutex mutex;
  bool initialized = false;
  uint32_t nextId = 0;
  uint32_t packetIndex = 0;  // slot counter of the 64-byte EE scratch ring
  uint32_t serverIndex = 0;  // slot counter of the 128-byte EE scratch ring
  uint32_t activeQueue = 0;  // EE address of the first sceSifQueueData, 0 for none
  std::unordered_map<uint32_t, SifRpcServerEntry> servers;  // by sid
  std::unordered_map<uint32_t, SifRpcClientEntry> clients;  // by client-record EE address
  std::array<SifRpcEvent, kSifRpcEventSlots> events{};
  uint64_t nextSeq = 0;  // the newest event's sequence number, 0 before the first
};

SifRpcState& sifRpcState();

// The EE address of the next slot of a scratch ring, zero-filled in main RAM:
// kind 1 the 64-byte ring at 0x1F00000, any other kind the 128-byte ring
// after it. Nothing tracks whether a slot is still in use; the rings wrap.
uint32_t takeSifScratchSlot(uint32_t kind, uint8_t* rdram);

namespace ps2_syscalls {
// Numbers the event (sequence numbers run from 1) and keeps it in slot
// seq mod 256, so a full ring holds the last 256 events.
void recordSifRpcEvent(SifRpcEvent event);
}  // namespace ps2_syscalls
