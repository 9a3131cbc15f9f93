/*
 * Keeps one process-wide state and logs events in a ring where each newcomer overwrites the oldest
 * slot.
 */
#include "iop/sif_rpc_state.h"

SifRpcState& sifRpcState() {
  static SifRpcState state;
  return state;
}

namespace ps2_syscalls {

void recordSifRpcEvent(SifRpcEvent event) {
  SifRpcState& state = sifRpcState();
  std::lock_guard<std::mutex> guard(state.mutex);
  event.seq = ++state.nextSeq;
  state.events[event.seq % kSifRpcEventSlots] = event;
}

}  // namespace ps2_syscalls
