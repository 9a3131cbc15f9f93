/*
 * Hands out zeroed scratch slots in EE memory and numbers RPC events. Both jobs work on one
 * process-wide state and take its mutex themselves, so a caller must not already hold it.
 */
#include "iop/calls/sif_rpc_state.h"

#include <cstring>

namespace {

constexpr uint32_t kScratchBase = 0x1F00000;
constexpr uint32_t kPacketSlotBytes = 64;
constexpr uint32_t kPacketSlots = 1024;
// 64 * 1024 is 0x10000, so this ring begins exactly where the packet ring ends; more packet slots
// would run into it.
constexpr uint32_t kServerRingBase = kScratchBase + 0x10000;
constexpr uint32_t kServerSlotBytes = 128;
constexpr uint32_t kServerSlots = 512;

}  // namespace

SifRpcState& sifRpcState() {
  static SifRpcState state;
  return state;
}

uint32_t takeSifScratchSlot(uint32_t kind, uint8_t* rdram) {
  uint32_t slot = 0;
  uint32_t bytes = kServerSlotBytes;
  {
    SifRpcState& state = sifRpcState();
    std::lock_guard<std::mutex> guard(state.mutex);
    if (kind == 1) {
      // The counter runs on and the modulo picks the slot: count 1025 gives slot 1, at 0x1F00040.
      slot = kScratchBase + kPacketSlotBytes * (state.packetIndex++ % kPacketSlots);
      bytes = kPacketSlotBytes;
    } else {
      slot = kServerRingBase + kServerSlotBytes * (state.serverIndex++ % kServerSlots);
    }
  }
  std::memset(rdram + slot, 0, bytes);
  return slot;
}

namespace ps2_syscalls {

void recordSifRpcEvent(SifRpcEvent event) {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> guard(state.mutex);
  event.seq = ++state.nextSeq;
  state.events[event.seq % kSifRpcEventSlots] = event;
}

}  // namespace ps2_syscalls
